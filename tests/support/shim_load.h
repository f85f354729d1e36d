// A test's shim loaded into a process started suspended, before its first instruction runs: for
// the tests' own hosts (support/program_run.cpp) and the installers of the shell tests
// (shims/run_shimmed.cpp).
#ifndef CHKPK2_TEST_SHIM_LOAD_H
#define CHKPK2_TEST_SHIM_LOAD_H

#include <windows.h>

// Loads the DLL (its full path) into the process on a thread of its own there, waiting up to
// waitMs for the load; false when it did not load.
bool LoadShimInto(HANDLE process, const WCHAR *dll, DWORD waitMs);

#endif
