// The closing for an update: the running copies closed as CloseRunningCopies closes them, each
// copy closed recorded so that it can be started again afterwards, and the record bound to this
// call (running/restart_binding.h). The front ends (the exports, chkpk2.exe, the MSI actions)
// only read their inputs, call this and write what it answers.
#ifndef CHKPK2_CLOSE_FOR_UPDATE_H
#define CHKPK2_CLOSE_FOR_UPDATE_H

#include <windows.h>

#include "running/restart_binding.h"

struct UpdateCloseRequest {
    // Nothing shown and nobody asked, as CloseRequest's unattended.
    BOOL unattended;
    // The language the dialog is to speak, as CheckRunningCopies takes it.
    LANGID language;
    // The installer's window that owns the dialog, as CloseRunningCopies takes it; NULL for the
    // calling program's own.
    HWND installerWindow;
    // Where the record goes, recordSize bytes (the record is never longer, terminator included);
    // NULL for nowhere: the copies are closed all the same, and none can come back.
    char *record;
    size_t recordSize;
    // A record an earlier closing of the same installation wrote, whose copies are to stay
    // recorded (an installer that closes twice: its dialog's closing, then its own); NULL or
    // empty for none. It is believed only when it is bound to its writer, and used up then: a
    // value from anywhere else is passed over, and what it names is never recorded.
    const char *earlier;
    // Where else the earlier record's binding may be kept (running/restart_binding.h); NULL for
    // the caller's own side alone.
    PersonBindingKey personSide;
    // installerWindow was judged by JudgeNamedOwner and taken, as CloseRequest's ownerJudged.
    BOOL ownerJudged;
};

// What became of the earlier record.
enum EarlierUse {
    EARLIER_NONE,     // none was given
    EARLIER_KEPT,     // its copies are recorded again, first
    EARLIER_REFUSED,  // it is no record this library wrote for this side: passed over
    EARLIER_NO_ROOM   // bound, but it does not fit the record: its copies cannot come back
};

struct UpdateCloseReport {
    int recorded;    // copies closed in this call and recorded
    int carried;     // copies of the earlier record recorded again
    int unreadable;  // copies left running, not closed: their processes could not be read
    int leftOut;     // copies left running, not closed: their entries did not fit the record
    EarlierUse earlier;
    // FALSE when a record was asked for and could not be bound: then nothing was closed, or
    // (the digest could not be kept at the end) the record is written empty.
    BOOL bound;
    int asked = 0; // copies asked to close in this call and left running, recorded as asked
};

// Closes the copies for an update as the request says, writing the record (the empty string
// when no copy was recorded) and the report. Returns 0 when no copy is left running, 1 when
// copies are.
int CloseForUpdate(const UpdateCloseRequest *request, UpdateCloseReport *report);

#endif
