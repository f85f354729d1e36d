// The texts of the running-copy dialog's faces, in the language the dialog speaks: English, as
// the template has the asking face's, or one of the languages whose texts the library's
// resources hold (resources/texts), each set in UTF-8, converted to UTF-16 as a text is shown.
#ifndef CHKPK2_DIALOG_TEXTS_H
#define CHKPK2_DIALOG_TEXTS_H

#include <windows.h>

// Every text the dialog shows, in the order each set holds them.
enum DialogText {
    TEXT_HEADING_RUNNING,    // the asking face's heading, as the template has it
    TEXT_SENTENCE_ASK,       // the asking face's sentence, as the template has it
    TEXT_BUTTON_OK,
    TEXT_BUTTON_EXIT,
    TEXT_HEADING_CLOSING,
    TEXT_SENTENCE_CLOSING,
    TEXT_BUTTON_STOP,
    TEXT_HEADING_STILL_RUNNING,
    // Where copies out of the library's reach run, and what this installer can do about them.
    TEXT_PLACE_SESSION,
    TEXT_PLACE_DESKTOP,
    TEXT_PLACE_NO_WINDOW,
    TEXT_CANNOT_CLOSE_THERE,
    TEXT_CANNOT_CLOSE,
    // What the closing waits for, in the order of the steps of ClosingStep (running/closing.h);
    // each names the copy with one %s.
    TEXT_STEP_CLOSING,
    TEXT_STEP_BOX_OPEN,
    TEXT_STEP_QUESTION,
    TEXT_STEP_SAVING,
    TEXT_STEP_NOT_RESPONDING,
    // Why a copy the closing could not close is still running; each names it with one %s.
    TEXT_LEFT_REFUSES_HOST,
    TEXT_LEFT_NOT_RESPONDING,
    TEXT_LEFT_NO_WINDOW,
    TEXT_LEFT_STAYS_OPEN,
    TEXT_LEFT_CANNOT_COME_BACK, // for an update: it could not be recorded, so it was not closed
    // What the person can do about a copy this installer cannot close.
    TEXT_WHAT_TO_DO,
    // The last line of a list of what is left that does not fit whole: %d is how many more.
    TEXT_AND_MORE,
    TEXT_COUNT
};

// The resource of each set of texts, one of each language.
#define IDR_DIALOG_TEXTS 200

// The name a copy without a title of its own is given.
#define UNTITLED_COPY L"Pakrel2"

// One language's texts, unpacked from the library's resources.
struct DialogTexts {
    LANGID language; // the set's language; 0 when no set could be loaded
    char *lines;     // TEXT_COUNT lines of UTF-8, each ended by a line feed, from the process heap
    DWORD size;      // bytes at lines
};

// The language the dialog speaks, as Windows picks a program's: the first of `asked` (a language
// id; 0 or LANG_USER_DEFAULT for none), the calling thread's UI language and the user's for
// which the library holds a set, that language's own or its primary language's (Austrian German
// is given German), else English. The library picks the set itself, so that the choice does not
// depend on the resource loader's.
LANGID ChooseDialogLanguage(LANGID asked);

// Loads the set of texts for the language ChooseDialogLanguage answers for `asked`, or the
// English set when that one cannot be had. FALSE, with no texts, when neither can.
BOOL LoadDialogTexts(LANGID asked, DialogTexts *texts);

// Gives the texts' block back to the heap; texts never loaded are left alone.
void FreeDialogTexts(DialogTexts *texts);

// The text in UTF-16, terminated, in out (outChars characters, at least 1): the empty string
// when the set holds no such text or it does not fit whole. The characters written.
int DialogTextOf(const DialogTexts *texts, DialogText text, WCHAR *out, int outChars);

// A font for the language's characters: the face and character set a dialog of that language
// shows its texts in, or FALSE when the template's font has them.
BOOL DialogFontFor(LANGID language, const WCHAR **faceName, BYTE *charSet);

#endif
