// The closing of the running copies, as one call runs it: what the person has chosen, what the
// closing waits for, how each copy went, and the copies it left running. The dialog, when there
// is one, reads and steers it; the unattended closing runs it with no dialog at all.
#ifndef CHKPK2_CLOSING_H
#define CHKPK2_CLOSING_H

#include <windows.h>

struct HostQueue;
struct CopyRecording;
struct RunningDialog;

// What the person has chosen in the dialog so far.
enum RunningChoice {
    CHOSEN_NOTHING, // the dialog asks
    CHOSEN_CLOSING, // OK: the copies are being closed
    CHOSEN_TOLD,    // the closing is over, and the dialog tells what is left where it cannot reach
    CHOSEN_STOP     // Exit before OK, or Stop waiting after it
};

// What the closing waits for, as the dialog's closing face tells the person.
enum ClosingStep {
    STEP_NONE,          // nothing shown yet
    STEP_CLOSING,       // the copy is asked to close
    STEP_BOX_OPEN,      // a window of its own is open, which the person finishes with first
    STEP_QUESTION,      // it asks its person about closing
    STEP_SAVING,        // it is busy closing, saving its work
    STEP_NOT_RESPONDING // it does not answer
};

// How the closing of one copy went: closed, or why it is left running.
enum CopyOutcome {
    COPY_CLOSED,         // its window has gone and its process has ended
    COPY_KEPT_BY_PERSON, // the person answered its own question so that it stays open
    COPY_STOPPED,        // the person stopped waiting first
    COPY_REFUSES_HOST,   // it refuses every message from this process: it runs with higher rights
    COPY_NOT_RESPONDING, // it did not answer, before it was asked or while it closed
    COPY_NO_WINDOW,      // its window went or was hidden, and its process goes on
    COPY_STAYS_OPEN,     // it handled its WM_CLOSE, kept its window and asked nothing
    COPY_WITH_ITS_PERSON, // unattended: a box or a question of its own is open, for nobody to answer
    COPY_CANNOT_COME_BACK // for an update: it cannot be recorded (its process cannot be read, or its entry
                          // does not fit the record), so it could not be started again: not closed
};

// The most copies one call closes or leaves running. A copy that comes back each time it is
// closed (a new main window, a watchdog that starts it again) cannot keep the call going past
// this.
#define MAX_COPIES_PER_CALL 32

// A copy the closing left running for a reason of its program's, which the person is told of
// and which the dialog watches until it ends.
struct LeftCopy {
    HWND window;
    HANDLE process; // opened for SYNCHRONIZE; NULL when it could not be, and the window tells
    CopyOutcome why;
};

// A closing under way. With a dialog, the dialog asks; after OK it shows its closing face and
// runs closeCopies, whose waits hand the dialog its keys through host and which looks at choice
// to see whether the person stopped waiting. Unattended, closeCopies runs at once.
struct RunningCheck {
    RunningChoice choice; // written by the dialog's procedure
    BOOL closingRan;
    HostQueue *host;
    void (*closeCopies)(RunningCheck *check);
    // The dialog that shows the closing, and shows each step through showStep; both NULL when
    // nothing is shown.
    RunningDialog *dialog;
    void (*showStep)(RunningCheck *check, ClosingStep step, HWND copy);
    LeftCopy left[MAX_COPIES_PER_CALL]; // the copies to tell of, in the order they were left
    int leftCount;
    BOOL unattended;       // no dialog, nobody at the screen: a copy busy with its person is left
    CopyRecording *record; // where each copy closed is recorded; NULL for nowhere
};

// TRUE while the copy is still running: its process has not ended, or (when its process could
// not be opened) its window is still there.
BOOL LeftCopyRuns(const LeftCopy *copy);

#endif
