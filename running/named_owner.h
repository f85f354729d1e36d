// Whether a window an installer names may own the running-copy dialog of a program it started.
#ifndef CHKPK2_NAMED_OWNER_H
#define CHKPK2_NAMED_OWNER_H

#include <windows.h>

// How a window named as the dialog's owner was found.
enum NamedOwner {
    NAMED_OWNER_TAKEN,         // it owns the dialog
    NAMED_OWNER_NO_WINDOW,     // no window has that handle
    NAMED_OWNER_NOT_TOP_LEVEL, // a child window, a message-only one, or one of another desktop
    NAMED_OWNER_DISABLED,      // disabled, and not by a process that waits on this one
    NAMED_OWNER_NOT_ANSWERING  // its thread does not answer
};

// Judges the window an installer named for the owner of the dialog of this process. It must be
// a top-level window of this thread's desktop whose thread answers. An enabled one is taken. A
// disabled one is taken only when its process started this one and is still the process that
// did (older than this one): an installer that runs a program and waits for it (Inno Setup's
// Exec, NSIS's ExecWait) disables its own windows while it waits, so that the person cannot go
// on meanwhile, and the dialog is then what it waits for. A window some other program disabled
// (one with a box of its own open) is refused: the dialog would enable it as it ends.
NamedOwner JudgeNamedOwner(HWND window);

#endif
