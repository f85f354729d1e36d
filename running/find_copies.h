// Finding the running copies of Pakrel2 that the library can reach: the main windows of the
// application's class on the calling thread's desktop.
#ifndef CHKPK2_FIND_COPIES_H
#define CHKPK2_FIND_COPIES_H

#include <windows.h>

// The first main window of a copy in front-to-back order that is not one of the passedCount
// windows at passedOver (which may be NULL when passedCount is 0); NULL when there is none.
HWND FindCopyWindow(const HWND *passedOver, int passedCount);

// TRUE when a copy runs.
BOOL CopiesRunning(void);

#endif
