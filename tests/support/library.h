// Loading CHKPK2.dll the way a host does: by name, from the program's own folder.
#ifndef CHKPK2_TEST_LIBRARY_H
#define CHKPK2_TEST_LIBRARY_H

#include "host/chkpk2.h"

typedef CHKPK2_EXPORT ExportFunction;

// The loaded library; loaded on first use and kept for the program's life.
HMODULE Chkpk2();

// The export of that name, or NULL.
ExportFunction Chkpk2Export(const char *name);

#endif
