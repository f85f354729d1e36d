// The running-copy check as the exports and the library's companions call it.
#ifndef CHKPK2_RUNNING_CHECK_H
#define CHKPK2_RUNNING_CHECK_H

#include <windows.h>

// Asks the person whether to close every running copy and closes them after OK. installerWindow, when not NULL, is the installer's window that owns
// the dialog (it may belong to another thread or process, as an MSI installer's does); NULL
// lets the check find the calling program's own window. language is the language the dialog is
// to speak (0: the calling thread's UI language, as ChooseDialogLanguage takes it). Returns 0
// when no copy is left running, 1 when copies are left running.
int CheckRunningCopies(HWND installerWindow, LANGID language);

struct CopyRecording;

// How the copies are closed for an update: asking the person first, or unattended.
struct CloseRequest {
    // Nothing shown and nobody asked: each copy here is sent one WM_CLOSE, and one that asks its
    // person, has a box of its own open, does not answer or keeps its window is left as it is.
    BOOL unattended;
    // Where each copy closed is recorded, taken just before it is asked to close; NULL for
    // nowhere. A copy that cannot be recorded is then left running, never asked to close. The
    // caller starts and ends the record.
    CopyRecording *record;
    // The language the dialog is to speak, as CheckRunningCopies takes it.
    LANGID language;
    // The installer's window was judged by JudgeNamedOwner (running/named_owner.h) and taken:
    // it owns the dialog as it is, disabled by its process's wait on this one included.
    BOOL ownerJudged;
};

// The running-copy check as the request says: as CheckRunningCopies, or unattended. Returns 0
// when no copy is left running, 1 when copies are left running.
int CloseRunningCopies(HWND installerWindow, const CloseRequest *request);

#endif
