// The running-copy dialog and the check it serves: what the person has chosen, what the closing
// waits for, and what the dialog keeps while it is open.
#ifndef CHKPK2_RUNNING_DIALOG_H
#define CHKPK2_RUNNING_DIALOG_H

#include <windows.h>

struct HostQueue;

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

// The most of a copy's title the closing face shows, with its terminator.
#define SHOWN_TITLE_SIZE 48

// What the dialog keeps while it is open: one record in the check it serves, so that nothing of
// it outlives the call.
struct RunningDialog {
    HFONT headingFont;   // the heading's enlarged font; NULL when it could not be made
    int outOfReachLooks; // looks in a row, while it asks, that found only copies out of reach
    ClosingStep shownStep; // what the closing face shows now, so that it is not drawn again
    HWND shownCopy;
    char shownTitle[SHOWN_TITLE_SIZE];
};

// A running-copy check under way, as its dialog serves it. The dialog asks; after OK it shows
// its closing face and runs closeCopies, whose waits hand the dialog its keys through host and
// which looks at choice to see whether the person stopped waiting.
struct RunningCheck {
    RunningChoice choice; // written by the dialog's procedure
    BOOL closingRan;
    HostQueue *host;
    void (*closeCopies)(RunningCheck *check);
    RunningDialog dialog;
};

// Dialog procedure of the running-copy dialog (template IDD_RUNNING), given the RunningCheck as
// its initial parameter. Ends with 0 after Exit, Esc or the caption's close, or once no copy is
// left while it asks; with 1 after OK, once the closing is over and the person has read what is
// left where the library cannot reach.
INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Tells the person, in the check's closing face, what the closing of the copy whose main window
// this is waits for.
void ShowClosingStep(RunningCheck *check, ClosingStep step, HWND copy);

#endif
