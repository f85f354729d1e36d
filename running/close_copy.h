// Closing one running copy of Pakrel2, as a person would: never under its person's hands, never
// waiting on it without a bound, and never while the host stops answering.
#ifndef CHKPK2_CLOSE_COPY_H
#define CHKPK2_CLOSE_COPY_H

#include <windows.h>

#include "running/closing.h"

// Closes the copy whose main window this is, showing each step in the check's dialog, and tells
// how it went: COPY_CLOSED once its window has gone and its process has ended, or why it is
// left running, which it is at once when the person has stopped waiting. process is the copy's
// process, opened for SYNCHRONIZE while its window was there, or NULL when it cannot be (a
// window of the host's own process, or a process the library may not open): the window alone
// then tells. Every wait dispatches the host's messages.
CopyOutcome CloseCopy(HWND copy, DWORD processId, HANDLE process, RunningCheck *check);

#endif
