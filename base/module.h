// State kept for the life of the loaded library.
#ifndef CHKPK2_MODULE_H
#define CHKPK2_MODULE_H

#include <windows.h>

// The library's own module instance, recorded by the entry function; the dialog template is
// loaded from it.
extern HINSTANCE ModuleInstance;

#endif
