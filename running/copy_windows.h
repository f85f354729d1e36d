// The look at what a running copy shows: whether it is busy with its person, asking a question
// or showing a box of its own, which the library must not close under them.
#ifndef CHKPK2_COPY_WINDOWS_H
#define CHKPK2_COPY_WINDOWS_H

#include <windows.h>

// The most windows of a copy's thread, besides its main window, that a note holds.
#define MAX_NOTED_WINDOWS 8

// The visible top-level windows that a copy's thread showed, besides its main window, when the
// note was taken: windows that it shows all the time (a palette, a tool window) are no sign of
// a person being asked.
struct CopyWindows {
    HWND shown[MAX_NOTED_WINDOWS];
    int count;
    BOOL full; // it showed more than the note holds: only its main window's state is looked at
};

// TRUE when window is one of the count windows listed. Defined here, so that each caller's
// loop is compiled in place as it would be written there.
inline BOOL WindowListed(const HWND *windows, int count, HWND window)
{
    for (int i = 0; i < count; ++i)
        if (windows[i] == window)
            return TRUE;
    return FALSE;
}

// Notes what the copy shows now.
void NoteCopyWindows(CopyWindows *note, HWND copy);

// TRUE when the copy is busy with its person: its main window is disabled (a box it owns is
// open), or its thread shows a visible top-level window that the note does not hold (a
// question with or without an owner, a progress window).
BOOL CopyIsWithItsPerson(HWND copy, const CopyWindows *note);

#endif
