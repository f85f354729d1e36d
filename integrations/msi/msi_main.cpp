// The custom actions' entry function: like the library's own, it only remembers the module
// instance, from which the running-copy dialog's template and texts are loaded.
#include "base/module.h"

HINSTANCE ModuleInstance = NULL;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    ModuleInstance = instance;
    return TRUE;
}
