// The look at what a running copy shows: whether it is busy with its person, asking a question
// or showing a box of its own, which the library must not close under them.
#ifndef CHKPK2_COPY_WINDOWS_H
#define CHKPK2_COPY_WINDOWS_H

#include <windows.h>

// The most windows of each kind that a note holds.
#define MAX_NOTED_WINDOWS 16

// Some windows a copy showed.
struct WindowList {
    HWND windows[MAX_NOTED_WINDOWS];
    int count;
    BOOL full; // it showed more than the list holds: the list tells nothing
};

// What a copy showed when the note was taken: the visible top-level windows of its process, on
// any of its threads, besides its main window; the visible windows inside its main window (a
// question may be a line and two buttons there); and whether its main window took input.
struct CopyWindows {
    WindowList around;
    WindowList inside;
    BOOL mainEnabled;
};

// Whether a copy asks its person, judged against what it shows when it is not asking: windows
// it always shows (a palette, a tool window) are no sign of a question, and once a question
// ends, whatever stays on the screen (a palette that came back when the copy was restored to
// ask) is its normal state. Three notes take turns, so that no note is ever copied.
struct PersonWatch {
    CopyWindows notes[3];
    int normal;  // the note of what it shows when it is not asking
    int last;    // the note of what it showed at the last look
    BOOL asking; // what the last look found
};

// Takes what the copy shows now as its normal state.
void StartPersonWatch(PersonWatch *watch, HWND copy);

// Looks at the copy again. TRUE while it is busy with its person: its main window is disabled
// (a box it owns is open), or it shows a visible window, on any of its threads or inside its main
// window, that it does not show in its normal state (a question with or without an owner, a
// progress window). A question ends when the main window takes input again or a window of it
// goes.
BOOL CopyAsksItsPerson(PersonWatch *watch, HWND copy);

#endif
