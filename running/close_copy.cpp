// CloseCopy: stays with one copy until it has closed or is left running. The copy is another
// program, so every message to it is sent with a bound, and whether it answers is decided by a
// probe of the library's own, never by the platform's idea of a hung window: a copy that has
// merely been idle for a while is a copy to close.
//
// A copy is sent one WM_CLOSE, never a second: a program may take a second close during its
// question about the first as the answer "discard". A copy busy with its person (a box of its
// own open, a question about closing on any of its threads) is waited for as long as the person
// takes, and the person sees it: a minimised copy is restored, and before its WM_CLOSE it may
// take the foreground, so that its question comes up in front. Every step is shown in the
// dialog, and every wait ends within a second once the person stops waiting.
#include "running/close_copy.h"
#include "running/copy_windows.h"
#include "running/find_copies.h"
#include "running/host_messages.h"
#include "running/copy_entry.h"

// How long a copy's thread may take to answer an empty message. One that answers does so
// within milliseconds; one that does not is hung (or busy with something it does not interrupt).
static const UINT PROBE_ANSWER_MS = 500;

// How long the WM_CLOSE may take to be handled before the copy counts as busy with it: asking
// its person or saving its work. A copy that closes plainly, or refuses, answers within
// milliseconds.
static const UINT CLOSE_ANSWER_MS = 250;

// The pause between two looks at a copy.
static const DWORD RETRY_PAUSE_MS = 100;

// A copy that does not answer before it is asked, or that handled its WM_CLOSE, kept its
// window and asks nothing (a question may still come a moment later), is left running after
// this. The clock starts again while its person is busy with it.
static const DWORD REFUSING_GIVE_UP_MS = 4000;

// How long a closing copy, not asking a question, may take before it is left running: long
// enough for a copy that saves its work first. The clock starts again whenever the copy is seen
// asking its person, who may take as long as they like.
static const DWORD BUSY_GIVE_UP_MS = 30000;

// Looks in a row, RETRY_PAUSE_MS apart, at which a copy answers the probe and is not with its
// person before that counts: before it is sent its WM_CLOSE, or, after a question, as the
// answer that keeps it open. Two looks keep the moment in which a box opens or closes from
// deciding.
static const int QUIET_LOOKS = 2;

// Looks, RETRY_PAUSE_MS apart, for which a minimised copy is given to come back before it is
// asked all the same.
static const int RESTORE_LOOKS = 10;

// Shows the step in the dialog that shows the closing, if there is one.
static void ShowStep(RunningCheck *check, ClosingStep step, HWND copy)
{
    if (check->showStep != NULL)
        check->showStep(check, step, copy);
}

BOOL LeftCopyRuns(const LeftCopy *copy)
{
    if (copy->process != NULL)
        return WaitForSingleObject(copy->process, 0) == WAIT_TIMEOUT;
    return IsWindow(copy->window);
}

enum SendOutcome {
    SENT_ANSWERED,  // the copy's thread handled the message within the bound
    SENT_NO_ANSWER, // not within the bound: hung, or busy with an earlier message
    SENT_DENIED,    // the platform refuses messages from this process to the copy
    SENT_GONE       // the window no longer exists
};

static SendOutcome SendBounded(HWND window, UINT message, UINT timeoutMs)
{
    DWORD_PTR reply = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutA(window, message, 0, 0, SMTO_NORMAL, timeoutMs, &reply))
        return SENT_ANSWERED;
    DWORD error = GetLastError();
    if (!IsWindow(window))
        return SENT_GONE;
    // A copy running with higher rights than the host refuses every message from it at once.
    return error == ERROR_ACCESS_DENIED ? SENT_DENIED : SENT_NO_ANSWER;
}

// Brings the copy's window up to just under the dialog that shows the closing, without waiting
// for its thread and without taking the activation: the person sees the copy, and the dialog
// with its Stop waiting button stays in front. A question the copy asks comes up in front of
// both, as its own new window. Without a dialog the window stays where it is.
static void BringUnderDialog(HWND copy, const RunningCheck *check)
{
    HWND dialog = check->host->dialog;
    if (dialog != NULL)
        SetWindowPos(copy, dialog, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

// Restores a minimised copy, once, without waiting for its thread: its box or question (which
// Windows hides with a minimised owner) comes back where the person sees it. TRUE when it was
// minimised.
static BOOL RestoreMinimised(HWND copy, BOOL *restored)
{
    if (*restored || !IsIconic(copy))
        return FALSE;
    *restored = TRUE;
    ShowWindowAsync(copy, SW_RESTORE);
    return TRUE;
}

// The pause between two looks at a copy. TRUE when the person has stopped waiting meanwhile.
static BOOL PauseShowsStop(RunningCheck *check)
{
    WaitWithHostMessages(check->host, RETRY_PAUSE_MS);
    return check->choice == CHOSEN_STOP;
}

// A probe of the copy whose answer settles it: its window has gone (COPY_CLOSED, so far), or it
// refuses every message from this process (COPY_REFUSES_HOST). FALSE when the copy still answers
// or hangs, and *probe tells which.
static BOOL ProbeSettles(HWND copy, SendOutcome *probe, CopyOutcome *outcome)
{
    *probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
    *outcome = *probe == SENT_GONE ? COPY_CLOSED : COPY_REFUSES_HOST;
    return *probe == SENT_GONE || *probe == SENT_DENIED;
}

// A copy that handled its WM_CLOSE and kept its window, asking nothing: a window it hid (to
// the notification area) leaves it running without one.
static CopyOutcome KeptItsWindow(HWND copy)
{
    return IsWindowVisible(copy) ? COPY_STAYS_OPEN : COPY_NO_WINDOW;
}

// Waits for a copy that has its WM_CLOSE: busy with it, asking its person about it, or gone
// quiet after handling it, until its window has gone or it is left running.
static CopyOutcome WaitForClosing(HWND copy, PersonWatch *watch, RunningCheck *check)
{
    DWORD since = GetTickCount(); // since the WM_CLOSE, or since the person was last seen asked
    BOOL asked = FALSE;
    BOOL restored = FALSE;
    int keptOpen = 0;
    while (!PauseShowsStop(check)) {
        SendOutcome probe;
        CopyOutcome settled;
        if (ProbeSettles(copy, &probe, &settled))
            return settled;
        if (probe == SENT_NO_ANSWER) {
            // Saving its work, or hung while closing: the two look the same.
            ShowStep(check, STEP_SAVING, copy);
            keptOpen = 0;
            if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
                return COPY_NOT_RESPONDING;
        } else if (CopyAsksItsPerson(watch, copy)) {
            if (check->unattended)
                return COPY_WITH_ITS_PERSON; // its question stays for whoever comes
            // The person decides, however long that takes.
            ShowStep(check, STEP_QUESTION, copy);
            RestoreMinimised(copy, &restored);
            asked = TRUE;
            since = GetTickCount();
            keptOpen = 0;
        } else if (asked) {
            // The question is over and the window stays: the answer kept the copy open.
            if (++keptOpen >= QUIET_LOOKS)
                return COPY_KEPT_BY_PERSON;
        } else {
            // It handled WM_CLOSE and kept its window: it refuses, or asks in a moment. Nobody
            // is there to answer it, so unattended it is left at once.
            ShowStep(check, STEP_CLOSING, copy);
            if ((check->unattended && ++keptOpen >= QUIET_LOOKS) || GetTickCount() - since >= REFUSING_GIVE_UP_MS)
                return KeptItsWindow(copy);
        }
    }
    return COPY_STOPPED;
}

// A copy whose window has gone is closed once its process has ended: on its way out it may
// still save its work, which it is given the busy bound for. A process that shows a main
// window again is a copy of its own, found afresh.
static CopyOutcome WaitForProcessEnd(HANDLE process, DWORD processId, HWND copy, RunningCheck *check)
{
    DWORD since = GetTickCount();
    for (;;) {
        if (process == NULL || WaitForSingleObject(process, 0) != WAIT_TIMEOUT || ProcessShowsCopyWindow(processId))
            return COPY_CLOSED;
        if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
            return COPY_NO_WINDOW;
        ShowStep(check, STEP_SAVING, copy);
        if (PauseShowsStop(check))
            return COPY_STOPPED;
    }
}

// Sends the copy its one WM_CLOSE and waits for what follows, until its window has gone
// (COPY_CLOSED) or it is left running. Just before, the copy is recorded as it is, shown as it
// was before the closing touched it; a copy that cannot be recorded (its process cannot be read,
// or its entry does not fit the record) could not come back, and is left running without being
// asked.
static CopyOutcome AskToClose(HWND copy, DWORD processId, ShownAs shown, RunningCheck *check)
{
    if (check->record != NULL && !TakeCopyEntry(check->record, processId, shown))
        return COPY_CANNOT_COME_BACK;
    // Windows lets a program take the foreground only when the foreground program allows it:
    // the copy's question is to come up in front of the installer, not flash behind it.
    AllowSetForegroundWindow(processId);
    // What it shows just before its WM_CLOSE is its normal state.
    PersonWatch watch;
    StartPersonWatch(&watch, copy);
    BringUnderDialog(copy, check);
    ShowStep(check, STEP_CLOSING, copy);
    SendOutcome close = SendBounded(copy, WM_CLOSE, CLOSE_ANSWER_MS);
    if (close == SENT_GONE)
        return COPY_CLOSED;
    if (close == SENT_DENIED)
        return COPY_REFUSES_HOST;
    if (close == SENT_ANSWERED && !IsWindow(copy))
        return COPY_CLOSED; // it handled WM_CLOSE and is gone
    return WaitForClosing(copy, &watch, check);
}

// Stays with the copy until its window has gone (COPY_CLOSED) or it is left running.
static CopyOutcome CloseCopyWindow(HWND copy, DWORD processId, RunningCheck *check)
{
    // How the person left it, before a minimised copy is restored to ask.
    ShownAs shown = IsIconic(copy) ? SHOWN_MINIMISED : IsZoomed(copy) ? SHOWN_MAXIMISED : SHOWN_NORMAL;
    // Windows it shows before it is asked are its own affair (and a minimised copy shows more
    // once it is restored): only its main window's state tells whether a person is busy with it.
    DWORD since = GetTickCount();
    BOOL restored = FALSE;
    int restoreLooks = 0;
    int quiet = QUIET_LOOKS - 1; // the first look that finds it free is enough to ask it
    for (;;) {
        SendOutcome probe;
        CopyOutcome settled;
        if (ProbeSettles(copy, &probe, &settled))
            return settled;
        if (probe == SENT_NO_ANSWER) {
            if (check->unattended)
                return COPY_NOT_RESPONDING;
            ShowStep(check, STEP_NOT_RESPONDING, copy);
            quiet = 0;
        } else if (!IsWindowEnabled(copy)) {
            if (check->unattended)
                return COPY_WITH_ITS_PERSON;
            // A box of its own is open; the person finishes with it first.
            ShowStep(check, STEP_BOX_OPEN, copy);
            RestoreMinimised(copy, &restored);
            since = GetTickCount();
            quiet = 0;
        } else if (!check->unattended &&
                   (RestoreMinimised(copy, &restored) || (IsIconic(copy) && ++restoreLooks < RESTORE_LOOKS))) {
            // Asked while minimised, its question would stay out of sight. What comes back with
            // it is part of its normal state, so the asking waits until it is back.
            quiet = 0;
        } else if (++quiet >= QUIET_LOOKS) {
            return AskToClose(copy, processId, shown, check);
        }
        // It does not answer before it is asked, or is still coming back from the task bar. A
        // window that goes during the pause is found gone by the next probe.
        if (GetTickCount() - since >= REFUSING_GIVE_UP_MS)
            return IsWindow(copy) ? COPY_NOT_RESPONDING : COPY_CLOSED;
        if (PauseShowsStop(check))
            return COPY_STOPPED;
    }
}

CopyOutcome CloseCopy(HWND copy, DWORD processId, HANDLE process, RunningCheck *check)
{
    CopyOutcome outcome = CloseCopyWindow(copy, processId, check);
    if (outcome == COPY_CLOSED)
        outcome = WaitForProcessEnd(process, processId, copy, check);
    // Recorded once its process has ended: a process that shows a new main window is closed
    // again, and recorded then. A copy asked to close that runs on with its own question or box,
    // does not answer, or was left when the person stopped waiting, may still close after the
    // call: it is recorded as asked, to be started again once it has gone.
    if (check->record != NULL)
        SettleCopyEntry(check->record,
                        outcome == COPY_CLOSED && process != NULL && WaitForSingleObject(process, 0) == WAIT_OBJECT_0,
                        outcome == COPY_WITH_ITS_PERSON || outcome == COPY_STOPPED || outcome == COPY_NOT_RESPONDING);
    return outcome;
}
