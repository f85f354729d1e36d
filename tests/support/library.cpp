/*
 * Loads CHKPK2.dll once and finds its exports; a failed load is kept, never retried.
 */
#include "support/library.h"

HMODULE Chkpk2()
{
    static HMODULE library = LoadLibraryA("CHKPK2.dll");
    return library;
}

ExportFunction Chkpk2Export(const char *name)
{
    HMODULE library = Chkpk2();
    return library == NULL ? NULL : (ExportFunction)(void *)GetProcAddress(library, name);
}
