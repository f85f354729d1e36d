// What a copy's thread shows besides its main window, looked at without sending it anything:
// the window list and each window's state belong to the window manager, so a copy that hangs
// cannot hold the look.
#include "copy_windows.h"

struct WindowSearch {
    HWND main;
    CopyWindows *note;       // when noting
    const CopyWindows *than; // when looking for a window shown since the note
    BOOL found;
};

static BOOL CALLBACK VisitWindow(HWND window, LPARAM context)
{
    WindowSearch *search = (WindowSearch *)context;
    if (window == search->main || !IsWindowVisible(window))
        return TRUE;
    if (search->note != NULL) {
        if (search->note->count == MAX_NOTED_WINDOWS) {
            search->note->full = TRUE;
            return FALSE;
        }
        search->note->shown[search->note->count++] = window; // bounded by the test above
        return TRUE;
    }
    if (WindowListed(search->than->shown, search->than->count, window))
        return TRUE;
    search->found = TRUE;
    return FALSE;
}

static void VisitCopyWindows(HWND copy, WindowSearch *search)
{
    DWORD thread = GetWindowThreadProcessId(copy, NULL);
    if (thread != 0)
        EnumThreadWindows(thread, VisitWindow, (LPARAM)search);
}

void NoteCopyWindows(CopyWindows *note, HWND copy)
{
    note->count = 0;
    note->full = FALSE;
    WindowSearch search = { copy, note, NULL, FALSE };
    VisitCopyWindows(copy, &search);
}

BOOL CopyIsWithItsPerson(HWND copy, const CopyWindows *note)
{
    if (!IsWindowEnabled(copy))
        return TRUE;
    if (note->full)
        return FALSE;
    WindowSearch search = { copy, NULL, note, FALSE };
    VisitCopyWindows(copy, &search);
    return search.found;
}
