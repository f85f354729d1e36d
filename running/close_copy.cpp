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

// Brings the window to the front, as BringWindowToTop does, but without waiting for its thread
// to carry it out.
static void RaiseWindow(HWND window)
{
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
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

// A probe of the copy whose answer settles it: its window has gone (*closed TRUE), or it refuses
// every message from this process (*closed FALSE). FALSE when the copy still answers or hangs,
// and *probe tells which.
static BOOL ProbeSettles(HWND copy, SendOutcome *probe, BOOL *closed)
{
    *probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
    *closed = *probe == SENT_GONE;
    return *probe == SENT_GONE || *probe == SENT_DENIED;
}

// Waits for a copy that has its WM_CLOSE: busy with it, asking its person about it, or gone
// quiet after handling it. TRUE when it has closed, FALSE when it is left running.
static BOOL WaitForClosing(HWND copy, PersonWatch *watch, RunningCheck *check)
{
    DWORD since = GetTickCount(); // since the WM_CLOSE, or since the person was last seen asked
    BOOL asked = FALSE;
    BOOL restored = FALSE;
    int keptOpen = 0;
    while (!PauseShowsStop(check)) {
        SendOutcome probe;
        BOOL closed;
        if (ProbeSettles(copy, &probe, &closed))
            return closed;
        if (probe == SENT_NO_ANSWER) {
            // Saving its work, or hung while closing: the two look the same.
            ShowClosingStep(check, STEP_SAVING, copy);
            keptOpen = 0;
            if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
                return FALSE;
        } else if (CopyAsksItsPerson(watch, copy)) {
            // The person decides, however long that takes.
            ShowClosingStep(check, STEP_QUESTION, copy);
            RestoreMinimised(copy, &restored);
            asked = TRUE;
            since = GetTickCount();
            keptOpen = 0;
        } else if (asked) {
            // The question is over and the window stays: the answer kept the copy open.
            if (++keptOpen >= QUIET_LOOKS)
                return FALSE;
        } else {
            // It handled WM_CLOSE and kept its window: it refuses, or asks in a moment.
            ShowClosingStep(check, STEP_CLOSING, copy);
            if (GetTickCount() - since >= REFUSING_GIVE_UP_MS)
                return FALSE;
        }
    }
    return FALSE;
}

// A copy whose window has gone is closed once its process has ended: on its way out it may
// still save its work, which it is given the busy bound for. A process that shows a main
// window again is a copy of its own, found afresh. TRUE when it has ended.
static BOOL WaitForProcessEnd(HANDLE process, DWORD processId, HWND copy, RunningCheck *check)
{
    DWORD since = GetTickCount();
    for (;;) {
        if (process == NULL || WaitForSingleObject(process, 0) != WAIT_TIMEOUT || ProcessShowsCopyWindow(processId))
            return TRUE;
        if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
            return FALSE;
        ShowClosingStep(check, STEP_SAVING, copy);
        if (PauseShowsStop(check))
            return FALSE;
    }
}

// Sends the copy its one WM_CLOSE and waits for what follows. TRUE when its window has gone.
static BOOL AskToClose(HWND copy, DWORD processId, RunningCheck *check)
{
    // Windows lets a program take the foreground only when the foreground program allows it:
    // the copy's question is to come up in front of the installer, not flash behind it.
    AllowSetForegroundWindow(processId);
    // What it shows just before its WM_CLOSE is its normal state.
    PersonWatch watch;
    StartPersonWatch(&watch, copy);
    RaiseWindow(copy);
    ShowClosingStep(check, STEP_CLOSING, copy);
    SendOutcome close = SendBounded(copy, WM_CLOSE, CLOSE_ANSWER_MS);
    if (close == SENT_GONE)
        return TRUE;
    if (close == SENT_DENIED)
        return FALSE;
    if (close == SENT_ANSWERED && !IsWindow(copy))
        return TRUE; // it handled WM_CLOSE and is gone
    return WaitForClosing(copy, &watch, check);
}

// Stays with the copy until its window has gone (TRUE) or it is left running (FALSE).
static BOOL CloseCopyWindow(HWND copy, DWORD processId, RunningCheck *check)
{
    // Windows it shows before it is asked are its own affair (and a minimised copy shows more
    // once it is restored): only its main window's state tells whether a person is busy with it.
    DWORD since = GetTickCount();
    BOOL restored = FALSE;
    int restoreLooks = 0;
    int quiet = QUIET_LOOKS - 1; // the first look that finds it free is enough to ask it
    for (;;) {
        SendOutcome probe;
        BOOL closed;
        if (ProbeSettles(copy, &probe, &closed))
            return closed;
        if (probe == SENT_NO_ANSWER) {
            ShowClosingStep(check, STEP_NOT_RESPONDING, copy);
            quiet = 0;
        } else if (!IsWindowEnabled(copy)) {
            // A box of its own is open; the person finishes with it first.
            ShowClosingStep(check, STEP_BOX_OPEN, copy);
            RestoreMinimised(copy, &restored);
            since = GetTickCount();
            quiet = 0;
        } else if (RestoreMinimised(copy, &restored) || (IsIconic(copy) && ++restoreLooks < RESTORE_LOOKS)) {
            // Asked while minimised, its question would stay out of sight. What comes back with
            // it is part of its normal state, so the asking waits until it is back.
            quiet = 0;
        } else if (++quiet >= QUIET_LOOKS) {
            return AskToClose(copy, processId, check);
        }
        // It does not answer before it is asked, or is still coming back from the task bar. A
        // window that goes during the pause is found gone by the next probe.
        if (GetTickCount() - since >= REFUSING_GIVE_UP_MS)
            return !IsWindow(copy);
        if (PauseShowsStop(check))
            return FALSE;
    }
}

BOOL CloseCopy(HWND copy, RunningCheck *check)
{
    // Its process is opened while its window is there, so that its end can be seen however soon
    // it comes. A process the library may not open (one with higher rights) is closed with its
    // window, and so is a window of the host's own process, which does not end here.
    DWORD processId = 0;
    GetWindowThreadProcessId(copy, &processId);
    HANDLE process = processId != 0 && processId != GetCurrentProcessId()
        ? OpenProcess(SYNCHRONIZE, FALSE, processId) : NULL;
    BOOL closed = CloseCopyWindow(copy, processId, check) && WaitForProcessEnd(process, processId, copy, check);
    if (process != NULL)
        CloseHandle(process);
    return closed;
}
