// The running-copy dialog and the check it serves: what the person has chosen, what the closing
// waits for, and what the dialog keeps while it is open.
#ifndef CHKPK2_RUNNING_DIALOG_H
#define CHKPK2_RUNNING_DIALOG_H

#include <windows.h>

#include "running/dialog_texts.h"

struct HostQueue;
struct RestartRecord;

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
    COPY_WITH_ITS_PERSON // unattended: a box or a question of its own is open, for nobody to answer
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

// The most of a copy's title the dialog shows, with its terminator: a longer title is cut and
// ends in an ellipsis.
#define SHOWN_TITLE_CHARS 41

// The faces of the dialog.
enum DialogFace {
    FACE_ASKING,       // the template's: Pakrel2 is running, OK closes every copy
    FACE_OUT_OF_REACH, // only copies the library cannot close run: where, and Exit alone
    FACE_CLOSING,      // after OK: the copy being closed and what the closing waits for
    FACE_TOLD          // after the closing: a copy still running, why, and what to do
};

// What the dialog keeps while it is open: one record in the check it serves, so that nothing of
// it outlives the call.
struct RunningDialog {
    DialogFace face;
    DialogTexts texts;   // the texts of the language it speaks
    HFONT languageFont;  // a font with the language's characters; NULL: the template's has them
    HFONT headingFont;   // the heading's enlarged font; NULL when it could not be made
    HFONT fittedHeading; // smaller forms of the fonts, for texts that do not fit at full size;
    HFONT fittedSentence; // NULL while the full size fits
    int outOfReachLooks; // looks in a row, while it asks, that found only copies out of reach
    ClosingStep shownStep; // what the closing face shows now, so that it is not drawn again
    HWND shownCopy;
    WCHAR shownTitle[SHOWN_TITLE_CHARS];
    HWND toldCopy;       // the left copy the told face names now; NULL for copies out of reach
    int toldText;        // the sentence a face that tells of copies out of reach shows now
    BOOL endPending;     // the dialog is to end once its owner answers
    INT_PTR endResult;
    DWORD endAskedSince;
};

// A running-copy check under way, as its dialog serves it. The dialog asks; after OK it shows
// its closing face and runs closeCopies, whose waits hand the dialog its keys through host and
// which looks at choice to see whether the person stopped waiting.
struct RunningCheck {
    LANGID language;      // the language asked for the dialog's texts; 0 for none
    RunningChoice choice; // written by the dialog's procedure
    BOOL closingRan;
    HostQueue *host;
    void (*closeCopies)(RunningCheck *check);
    RunningDialog dialog;
    LeftCopy left[MAX_COPIES_PER_CALL]; // the copies to tell of, in the order they were left
    int leftCount;
    BOOL unattended;       // no dialog, nobody at the screen: a copy busy with its person is left
    RestartRecord *record; // where each copy closed is recorded; NULL for nowhere
};

// TRUE while the copy is still running: its process has not ended, or (when its process could
// not be opened) its window is still there.
BOOL LeftCopyRuns(const LeftCopy *copy);

// Dialog procedure of the running-copy dialog (template IDD_RUNNING), given the RunningCheck as
// its initial parameter. Ends with 0 after Exit, Esc or the caption's close, or once no copy is
// left while it asks; with 1 after OK, once the closing is over and nothing it tells of is left
// running, or the person has chosen Exit while it told.
INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Tells the person, in the check's closing face, what the closing of the copy whose main window
// this is waits for.
void ShowClosingStep(RunningCheck *check, ClosingStep step, HWND copy);

#endif
