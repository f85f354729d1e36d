#include "running/dialog_texts.h"

static const char *const TEXTS[TEXT_COUNT] = {
    "Pakrel2 Is Running",
    "Select OK To Close Down All Copies Of Pakrel2",
    "OK",
    "Exit",
    "Closing Pakrel2",
    "Closing the copies of Pakrel2.",
    "Stop waiting",
    "Pakrel2 Is Still Running",
    "Pakrel2 is open for another user of this computer, where this installer cannot close it. It must be closed there.",
    "Pakrel2 is open on another desktop, where this installer cannot close it. It must be closed there.",
    "Pakrel2 is running without a window, so this installer cannot close it. Close it yourself; this window then goes on by itself.",
    "Closing \"%s\".",
    "\"%s\" has a window open. Close it in Pakrel2 to go on.",
    "\"%s\" is asking you a question. Answer it in Pakrel2.",
    "\"%s\" is saving its work before it closes.",
    "\"%s\" is not responding. Waiting for it to answer.",
    "\"%s\" runs with administrator rights. Close it yourself, then this window goes on by itself.",
    "\"%s\" is not responding. Close it yourself, then this window goes on by itself.",
    "\"%s\" is still running without a window. Close it yourself, then this window goes on by itself.",
    "\"%s\" stayed open when asked to close. Close it yourself, then this window goes on by itself.",
};

const char *DialogTextOf(DialogText text)
{
    return text >= 0 && text < TEXT_COUNT ? TEXTS[text] : "";
}
