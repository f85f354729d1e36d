// Closing one running copy of Pakrel2, as a person would: never under its person's hands, never
// waiting on it without a bound, and never while the host stops answering.
#ifndef CHKPK2_CLOSE_COPY_H
#define CHKPK2_CLOSE_COPY_H

#include <windows.h>

#include "running/running_dialog.h"

// Closes the copy whose main window this is, showing each step in the check's dialog. TRUE when
// it has closed, FALSE when it is left running, which it is at once when the person has
// stopped waiting. Every wait dispatches the host's messages.
BOOL CloseCopy(HWND copy, RunningCheck *check);

#endif
