// Closing one running copy of Pakrel2, as a person would: never under its person's hands, never
// waiting on it without a bound, and never while the host stops answering.
#ifndef CHKPK2_CLOSE_COPY_H
#define CHKPK2_CLOSE_COPY_H

#include <windows.h>

#include "host_messages.h"

// Closes the copy whose main window this is. TRUE when it has closed, FALSE when it is left
// running. Every wait dispatches the host's messages.
BOOL CloseCopy(HWND copy, HostQueue *host);

#endif
