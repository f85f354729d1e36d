// The process that started another, as the platform's list of processes tells it.
#ifndef CHKPK2_PARENT_PROCESS_H
#define CHKPK2_PARENT_PROCESS_H

#include <windows.h>

// The id of the process that started the process given, or 0 when it cannot be told. The id
// may have been given again since to a process started later: a caller that must know checks
// that the process with it is older.
DWORD ParentProcess(DWORD process);

#endif
