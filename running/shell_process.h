// The desktop shell's process: the person's, whose rights and session a copy of Pakrel2 is
// started again with when the caller runs elevated.
#ifndef CHKPK2_SHELL_PROCESS_H
#define CHKPK2_SHELL_PROCESS_H

#include <windows.h>

// Opens the desktop shell's process with the access given; NULL when no shell runs (a session
// without one, as the system account's) or it cannot be opened.
HANDLE OpenShellProcess(DWORD access);

#endif
