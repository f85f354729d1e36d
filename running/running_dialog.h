// The running-copy dialog: what it keeps while it is open, its procedure, and how it shows the
// closing it serves.
#ifndef CHKPK2_RUNNING_DIALOG_H
#define CHKPK2_RUNNING_DIALOG_H

#include <windows.h>

#include "running/closing.h"
#include "running/dialog_texts.h"

// The most of a copy's title the dialog shows, with its terminator: a longer title is cut and
// ends in an ellipsis.
#define SHOWN_TITLE_CHARS 41

// The faces of the dialog.
enum DialogFace {
    FACE_ASKING,       // the template's: Pakrel2 is running, OK closes every copy
    FACE_OUT_OF_REACH, // only copies the library cannot close run: where, and Exit alone
    FACE_CLOSING,      // after OK: the copy being closed and what the closing waits for
    FACE_TOLD          // after the closing: the copies still running, why, and what to do
};

// What the dialog keeps while it is open: one record in the frame of the call it serves, so that
// nothing of it outlives the call.
struct RunningDialog {
    LANGID language;     // the language asked for the dialog's texts; 0 for none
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
    DWORD toldCopies;    // the left copies the told face lists now, a bit each, and the places
    DWORD toldPlaces;    // out of reach (1 << CopyPlace); read only while it shows
    int toldText;        // the sentence a face that tells of copies out of reach shows now
    BOOL endPending;     // the dialog is to end once its owner answers
    INT_PTR endResult;
    DWORD endAskedSince;
};

// Dialog procedure of the running-copy dialog (template IDD_RUNNING), given the RunningCheck,
// whose dialog is this dialog's record, as its initial parameter. Ends with 0 after Exit, Esc or
// the caption's close, or once no copy is left while it asks; with 1 after OK, once the closing
// is over and nothing it tells of is left running, or the person has chosen Exit while it told.
INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Tells the person, in the check's closing face, what the closing of the copy whose main window
// this is waits for: the check's showStep while the dialog is open.
void ShowClosingStep(RunningCheck *check, ClosingStep step, HWND copy);

#endif
