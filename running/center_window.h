// Placing the running-copy dialog.
#ifndef CHKPK2_CENTER_WINDOW_H
#define CHKPK2_CENTER_WINDOW_H

#include <windows.h>

// Moves a window, keeping its size, so that it stands in the middle of the work area of its
// owner's monitor, or of the primary monitor when it has no owner.
void CenterWindow(HWND window);

#endif
