// CenterWindow: places a window in the middle of the work area of the monitor its owner is on
// (the installer's window), or of the primary monitor when it has none; without the monitor's
// work area, in the middle of the desktop. Halves are taken with integer division, so odd sizes
// round toward the top left.
#include "running/center_window.h"

// The rectangle to centre in, in screen coordinates.
static BOOL CentringArea(HWND window, RECT *area)
{
    HWND owner = GetWindow(window, GW_OWNER);
    POINT origin = { 0, 0 };
    HMONITOR monitor = owner != NULL ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                     : MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (monitor != NULL && GetMonitorInfoW(monitor, &info)) {
        *area = info.rcWork;
        return TRUE;
    }
    HWND desktop = GetDesktopWindow();
    if (!GetClientRect(desktop, area))
        return FALSE;
    POINT topLeft = { area->left, area->top };
    ClientToScreen(desktop, &topLeft);
    area->right += topLeft.x - area->left;
    area->bottom += topLeft.y - area->top;
    area->left = topLeft.x;
    area->top = topLeft.y;
    return TRUE;
}

void CenterWindow(HWND window)
{
    RECT windowRect;
    RECT area;
    if (!GetWindowRect(window, &windowRect) || !CentringArea(window, &area))
        return;
    POINT centre;
    centre.x = area.left + (area.right - area.left) / 2;
    centre.y = area.top + (area.bottom - area.top) / 2;
    int width = windowRect.right - windowRect.left;
    int height = windowRect.bottom - windowRect.top;
    MoveWindow(window, centre.x - width / 2, centre.y - height / 2, width, height, FALSE);
}
