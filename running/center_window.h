// Placing the running-copy dialog.
#ifndef CHKPK2_CENTER_WINDOW_H
#define CHKPK2_CENTER_WINDOW_H

#include <windows.h>

// Moves a window, keeping its size, so that it stands in the middle of the desktop.
void CenterWindow(HWND window);

#endif
