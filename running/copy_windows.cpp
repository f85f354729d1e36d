// What a copy's process shows besides its main window, looked at without sending it anything:
// the window list and each window's state belong to the window manager, so a copy that hangs
// cannot hold the look. A question may come from any thread of the copy, so every top-level
// window is looked at and those of the copy's process are kept.
#include "running/copy_windows.h"
#include "base/listed.h"

// A look through the top-level windows for those of one copy's process.
struct CopyWindowSearch {
    HWND main;
    DWORD process;
    WindowList *list;
};

static void ListWindow(WindowList *list, HWND window)
{
    if (list->count == MAX_NOTED_WINDOWS)
        list->full = TRUE;
    else
        list->windows[list->count++] = window; // bounded by the test above
}

static BOOL CALLBACK NoteTopLevelWindow(HWND window, LPARAM context)
{
    CopyWindowSearch *search = (CopyWindowSearch *)context;
    DWORD process = 0;
    if (window == search->main || !IsWindowVisible(window))
        return TRUE;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process)
        ListWindow(search->list, window);
    return !search->list->full;
}

static void NoteCopyWindows(CopyWindows *note, HWND copy)
{
    note->around.count = 0;
    note->around.full = FALSE;
    note->inside.count = 0;
    note->inside.full = FALSE;
    note->mainEnabled = IsWindowEnabled(copy);
    CopyWindowSearch search = { copy, 0, &note->around };
    if (GetWindowThreadProcessId(copy, &search.process) != 0)
        EnumWindows(NoteTopLevelWindow, (LPARAM)&search);
    // The windows directly inside the main window, as the window manager keeps them.
    for (HWND child = GetWindow(copy, GW_CHILD); child != NULL && !note->inside.full;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child))
            ListWindow(&note->inside, child);
    }
}

// TRUE when some window of `of` is not in `in`; FALSE when either list tells nothing.
static BOOL SomeWindowNotIn(const WindowList *of, const WindowList *in)
{
    if (of->full || in->full)
        return FALSE;
    for (int i = 0; i < of->count; ++i)
        if (!Listed(in->windows, in->count, of->windows[i]))
            return TRUE;
    return FALSE;
}

// TRUE when `of` shows a window that `in` does not.
static BOOL ShowsMore(const CopyWindows *of, const CopyWindows *in)
{
    return SomeWindowNotIn(&of->around, &in->around) || SomeWindowNotIn(&of->inside, &in->inside);
}

void StartPersonWatch(PersonWatch *watch, HWND copy)
{
    NoteCopyWindows(&watch->notes[0], copy);
    watch->normal = 0;
    watch->last = 0;
    watch->asking = FALSE;
}

BOOL CopyAsksItsPerson(PersonWatch *watch, HWND copy)
{
    // The note that is neither the normal one nor the last one takes this look.
    int look = 0;
    while (look == watch->normal || look == watch->last)
        ++look; // at most 2: two notes are taken
    CopyWindows *now = &watch->notes[look];
    const CopyWindows *last = &watch->notes[watch->last];
    NoteCopyWindows(now, copy);
    // A question has ended: what is on the screen now is how the copy looks when it is not
    // asking, whatever came back with the question.
    if (watch->asking && ((now->mainEnabled && !last->mainEnabled) || ShowsMore(last, now)))
        watch->normal = look;
    watch->asking = !now->mainEnabled || ShowsMore(now, &watch->notes[watch->normal]);
    watch->last = look;
    return watch->asking;
}
