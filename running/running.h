// The running-copy dialog and the window placement it uses, shared by the check that shows it.
#ifndef CHKPK2_RUNNING_H
#define CHKPK2_RUNNING_H

#include <windows.h>

// Dialog procedure of the running-copy dialog (template IDD_RUNNING): ends with 1 after OK and
// with 0 after Exit, Esc or the caption's close.
INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves a window, keeping its size, so that it stands in the middle of the desktop.
void CenterWindow(HWND window);

#endif
