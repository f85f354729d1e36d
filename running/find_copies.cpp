// FindCopyWindow: the main windows of running copies, front to back. Only the window manager is
// asked, never a copy, so a copy that hangs cannot hold the search.
#include "find_copies.h"
#include "../host/footprint.h"

// A copy's main window stands on the desktop. Wine's search also delivers message-only windows
// of the class, which belong to no copy that a person could be asked about.
static BOOL IsMainWindow(HWND window)
{
    return GetAncestor(window, GA_PARENT) == GetDesktopWindow();
}

static BOOL PassedOver(const HWND *passedOver, int passedCount, HWND window)
{
    for (int i = 0; i < passedCount; ++i)
        if (passedOver[i] == window)
            return TRUE;
    return FALSE;
}

HWND FindCopyWindow(const HWND *passedOver, int passedCount)
{
    HWND copy = FindWindowExA(NULL, NULL, PK2_WINDOW_CLASS, NULL);
    while (copy != NULL && (!IsMainWindow(copy) || PassedOver(passedOver, passedCount, copy)))
        copy = FindWindowExA(NULL, copy, PK2_WINDOW_CLASS, NULL);
    return copy;
}

BOOL CopiesRunning(void)
{
    return FindCopyWindow(NULL, 0) != NULL;
}
