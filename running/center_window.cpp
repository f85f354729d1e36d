// CenterWindow: places a window in the middle of the desktop's client area. Halves are taken
// with integer division, so odd sizes round toward the top left.
#include "running/center_window.h"

void CenterWindow(HWND window)
{
    HWND desktop = GetDesktopWindow();
    RECT windowRect;
    RECT desktopRect;
    if (!GetWindowRect(window, &windowRect) || !GetClientRect(desktop, &desktopRect))
        return;

    POINT centre;
    centre.x = (desktopRect.right - desktopRect.left) / 2;
    centre.y = (desktopRect.bottom - desktopRect.top) / 2;
    ClientToScreen(desktop, &centre);

    int width = windowRect.right - windowRect.left;
    int height = windowRect.bottom - windowRect.top;
    MoveWindow(window, centre.x - width / 2, centre.y - height / 2, width, height, FALSE);
}
