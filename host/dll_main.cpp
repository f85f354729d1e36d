// The entry function. The library needs no start-up of its own: it only remembers its module
// instance, for every notification alike, so that resources can be loaded from it later.
#include "base/module.h"

HINSTANCE ModuleInstance = NULL;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    ModuleInstance = instance;
    return TRUE;
}
