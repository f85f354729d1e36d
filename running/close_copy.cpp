// CloseCopy: stays with one copy until it has closed or is left running. The copy is another
// program, so every message to it is sent with a bound, and whether it answers is decided by a
// probe of the library's own, never by the platform's idea of a hung window: a copy that has
// merely been idle for a while is a copy to close.
//
// A copy busy with its person (a box of its own open, a question about closing) is never sent
// WM_CLOSE and is waited for as long as the person takes. A copy that has handled a WM_CLOSE and
// then goes quiet is closing: it is waited for, and never sent another.
#include "close_copy.h"
#include "copy_windows.h"

// How long a copy's thread may take to answer an empty message. One that answers does so
// within milliseconds; one that does not is hung (or busy with something it does not interrupt).
static const UINT PROBE_ANSWER_MS = 500;

// How long one WM_CLOSE may take to be handled before the copy counts as busy with it: asking
// its person or saving its work. A copy that closes plainly, or refuses, answers within
// milliseconds.
static const UINT CLOSE_ANSWER_MS = 250;

// A copy that handles WM_CLOSE and keeps its window, or does not answer the probe before it is
// asked, is looked at again after this pause, until it has stayed this long since it was first
// looked at. The clock starts again while its person is busy with it.
static const DWORD RETRY_PAUSE_MS = 100;
static const DWORD REFUSING_GIVE_UP_MS = 4000;

// How long a closing copy, not asking a question, may take before it is left running: long
// enough for a copy that saves its work first. The clock starts again whenever the copy is seen
// asking its person, who may take as long as they like.
static const DWORD BUSY_GIVE_UP_MS = 30000;

// Looks in a row, RETRY_PAUSE_MS apart, at which a copy answers the probe and is not with its
// person before that counts: before it is sent WM_CLOSE again, or, while it is closing, as the
// answer that keeps it open. Two looks keep the moment in which a box opens or closes from
// deciding.
static const int QUIET_LOOKS = 2;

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

// Waits for a copy that is closing: busy with a WM_CLOSE of ours, asking its person about it, or
// gone quiet after handling it. TRUE when it has closed, FALSE when it is left running.
static BOOL WaitForClosing(HWND copy, const CopyWindows *note, HostQueue *host)
{
    DWORD since = GetTickCount();
    int keptOpen = 0;
    for (;;) {
        WaitWithHostMessages(host, RETRY_PAUSE_MS);
        SendOutcome probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
        if (probe == SENT_GONE)
            return TRUE;
        if (probe == SENT_DENIED)
            return FALSE;
        if (probe == SENT_ANSWERED && CopyIsWithItsPerson(copy, note)) {
            // The person decides, however long that takes.
            since = GetTickCount();
            keptOpen = 0;
        } else if (probe == SENT_ANSWERED) {
            // Answering, and nobody is being asked: the WM_CLOSE was handled and the window kept.
            if (++keptOpen >= QUIET_LOOKS)
                return FALSE;
        } else {
            // Saving its work, or hung while closing: the two look the same.
            keptOpen = 0;
            if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
                return FALSE;
        }
    }
}

BOOL CloseCopy(HWND copy, HostQueue *host)
{
    // Windows it shows when the library comes to it are its own affair: only its main window's
    // state tells whether a person is busy with it before it is first asked.
    CopyWindows note;
    NoteCopyWindows(&note, copy);
    DWORD since = GetTickCount();
    BOOL handledClose = FALSE; // it has handled a WM_CLOSE of ours and kept its window
    int quiet = QUIET_LOOKS - 1; // the first look that finds it free is enough to ask it
    for (;;) {
        SendOutcome probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
        if (probe == SENT_GONE)
            return TRUE;
        if (probe == SENT_DENIED)
            return FALSE;
        if (probe == SENT_NO_ANSWER) {
            // After it handled WM_CLOSE: it has left its work to close down. Before: it is hung.
            if (handledClose)
                return WaitForClosing(copy, &note, host);
            quiet = 0;
        } else if (CopyIsWithItsPerson(copy, &note)) {
            // After WM_CLOSE: its question about closing, opened once the message returned.
            if (handledClose)
                return WaitForClosing(copy, &note, host);
            // Before: a box of its own is open; the person finishes with it first.
            since = GetTickCount();
            quiet = 0;
        } else if (++quiet >= QUIET_LOOKS) {
            NoteCopyWindows(&note, copy);
            RaiseWindow(copy);
            SendOutcome close = SendBounded(copy, WM_CLOSE, CLOSE_ANSWER_MS);
            if (close == SENT_GONE)
                return TRUE;
            if (close == SENT_DENIED)
                return FALSE;
            if (close == SENT_NO_ANSWER)
                return WaitForClosing(copy, &note, host);
            if (!IsWindow(copy))
                return TRUE; // it handled WM_CLOSE and is gone
            handledClose = TRUE;
            quiet = 0;
        }
        // It refused (handled WM_CLOSE and stayed), or does not answer before it is asked. A
        // window that goes during the pause is found gone by the next probe.
        if (GetTickCount() - since >= REFUSING_GIVE_UP_MS)
            return !IsWindow(copy);
        WaitWithHostMessages(host, RETRY_PAUSE_MS);
    }
}
