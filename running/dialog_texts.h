// The texts of the running-copy dialog's faces, beyond those its template carries.
#ifndef CHKPK2_DIALOG_TEXTS_H
#define CHKPK2_DIALOG_TEXTS_H

enum DialogText {
    TEXT_HEADING_RUNNING,       // the asking face's heading, as the template has it
    TEXT_SENTENCE_ASK,          // the asking face's sentence, as the template has it
    TEXT_BUTTON_OK,
    TEXT_BUTTON_EXIT,
    TEXT_HEADING_CLOSING,
    TEXT_SENTENCE_CLOSING,
    TEXT_BUTTON_STOP,
    TEXT_HEADING_STILL_RUNNING,
    TEXT_OUT_OF_REACH_SESSION,  // copies out of reach: another user's
    TEXT_OUT_OF_REACH_DESKTOP,  // on another desktop
    TEXT_OUT_OF_REACH_NO_WINDOW, // running without a window
    // What the closing waits for; each names the copy with one %s.
    TEXT_STEP_CLOSING,
    TEXT_STEP_BOX_OPEN,
    TEXT_STEP_QUESTION,
    TEXT_STEP_SAVING,
    TEXT_STEP_NOT_RESPONDING,
    // A copy the closing left running: why, and what to do; each names it with one %s.
    TEXT_LEFT_REFUSES_HOST,
    TEXT_LEFT_NOT_RESPONDING,
    TEXT_LEFT_NO_WINDOW,
    TEXT_LEFT_STAYS_OPEN,
    TEXT_COUNT
};

// The name a copy without a title of its own is given.
#define UNTITLED_COPY "Pakrel2"

// The text, in ANSI.
const char *DialogTextOf(DialogText text);

#endif
