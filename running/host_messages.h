// The wait of a call that must not stop the host: while the library waits on a copy, the host's
// thread goes on fetching and dispatching its messages, as a modal loop does, and the call's
// dialog goes on taking its keys.
#ifndef CHKPK2_HOST_MESSAGES_H
#define CHKPK2_HOST_MESSAGES_H

#include <windows.h>

// What the waits of one call share with it: the dialog whose keys they hand to the dialog
// manager (NULL when none is open), and a WM_QUIT they took from the host thread's queue,
// which is the host's to see and is posted again before the call returns.
struct HostQueue {
    HWND dialog;
    BOOL quitTaken;
    WPARAM quitCode;
};

// Waits ms milliseconds, dispatching every message the host's thread receives meanwhile. No
// platform call of the wait blocks for longer than ms.
void WaitWithHostMessages(HostQueue *queue, DWORD ms);

// TRUE when the window's thread handles an empty message within half a second, or is the
// calling thread: the dialog manager disables and enables a dialog's owner by messages to its
// thread, which wait for an answer, so an owner is given those only when it answers.
BOOL WindowAnswers(HWND window);

// Posts again the WM_QUIT that a wait took, if one did.
void GiveBackQuit(const HostQueue *queue);

#endif
