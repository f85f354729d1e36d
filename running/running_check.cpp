// CheckPakrel2Loaded: when a copy of Pakrel2 is running, asks the person whether to close every
// copy and, after OK, closes them one at a time, front to back. Answers 0 when no copy is left
// running and 1 when copies are left running.
//
// The copies are other programs, and this call runs on the host's thread, whose script waits
// for it. So no step waits on a copy without a bound, and whether a copy answers is decided by
// a probe of the library's own, never by the platform's idea of a hung window: a copy that has
// merely been idle for a while is a copy to close. A copy that asks its own question before it
// closes is waited for as long as the person takes to answer it, as this call's own dialog is,
// and is never sent a second WM_CLOSE.
//
// Nothing of the call outlives it: every message is sent with a bound and no callback, so a
// reply that comes after its bound is discarded by the platform.
#include "../host/chkpk2.h"
#include "../host/footprint.h"
#include "../host/module.h"
#include "../resources/resource.h"
#include "running.h"

// How long a copy's thread may take to answer an empty message. One that answers does so
// within milliseconds; one that does not is hung (or busy with something it does not interrupt).
static const UINT PROBE_ANSWER_MS = 500;

// How long one WM_CLOSE may take to be handled before the copy counts as busy with it: asking
// its person or saving its work. A copy that closes plainly, or refuses, answers within
// milliseconds. A busy copy is never sent another WM_CLOSE.
static const UINT CLOSE_ANSWER_MS = 250;

// A copy that handles WM_CLOSE and keeps its window, or does not answer the probe, is asked
// again after this pause, until it has stayed this long since it was first asked.
static const DWORD RETRY_PAUSE_MS = 100;
static const DWORD REFUSING_GIVE_UP_MS = 4000;

// How long a copy busy with its WM_CLOSE, not asking a question, may take before it is left
// running: long enough for a copy that saves its work first. The clock starts again whenever
// the copy is seen asking its person, who may take as long as they like.
static const DWORD BUSY_GIVE_UP_MS = 30000;

// Looks in a row, RETRY_PAUSE_MS apart, at which a busy copy answers the probe with its window
// enabled before it counts as having handled its WM_CLOSE and kept its window (its person said
// No). Two looks keep the moment in which a question box opens or closes from deciding.
static const int KEPT_OPEN_LOOKS = 2;

// Copies that can be left running in one call; any more than that ends the closing early.
#define MAX_LEFT_RUNNING 16

enum SendOutcome {
    SENT_ANSWERED, // the copy's thread handled the message within the bound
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

static BOOL Contains(const HWND *windows, int count, HWND window)
{
    for (int i = 0; i < count; ++i)
        if (windows[i] == window)
            return TRUE;
    return FALSE;
}

// A copy's main window stands on the desktop. Wine's search also delivers message-only windows
// of the class, which belong to no copy that a person could be asked about.
static BOOL IsMainWindow(HWND window)
{
    return GetAncestor(window, GA_PARENT) == GetDesktopWindow();
}

// The first main window of a copy in front-to-back order that is not among those left running.
static HWND NextCopy(const HWND *leftRunning, int leftCount)
{
    HWND copy = FindWindowExA(NULL, NULL, PK2_WINDOW_CLASS, NULL);
    while (copy != NULL && (!IsMainWindow(copy) || Contains(leftRunning, leftCount, copy)))
        copy = FindWindowExA(NULL, copy, PK2_WINDOW_CLASS, NULL);
    return copy;
}

// Waits for a copy whose WM_CLOSE was not handled within its bound. TRUE when it has closed,
// FALSE when it is left running.
static BOOL WaitForClosing(HWND copy)
{
    DWORD since = GetTickCount();
    int keptOpen = 0;
    for (;;) {
        Sleep(RETRY_PAUSE_MS);
        SendOutcome probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
        if (probe == SENT_GONE)
            return TRUE;
        if (probe == SENT_DENIED)
            return FALSE;
        if (probe == SENT_ANSWERED && !IsWindowEnabled(copy)) {
            // Asking its person (its window disabled by the question, its thread answering):
            // the person decides, however long that takes.
            since = GetTickCount();
            keptOpen = 0;
        } else if (probe == SENT_ANSWERED) {
            // Answering and enabled: the WM_CLOSE has been handled and the window kept.
            if (++keptOpen >= KEPT_OPEN_LOOKS)
                return FALSE;
        } else {
            // Saving its work, or hung inside its WM_CLOSE: the two look the same.
            keptOpen = 0;
            if (GetTickCount() - since >= BUSY_GIVE_UP_MS)
                return FALSE;
        }
    }
}

// Closes one copy: probes it, brings it to the front and sends it WM_CLOSE, again while it
// handles the message and stays. TRUE when it has closed, FALSE when it is left running.
static BOOL CloseCopy(HWND copy)
{
    DWORD start = GetTickCount();
    for (;;) {
        SendOutcome probe = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS);
        if (probe == SENT_GONE)
            return TRUE;
        if (probe == SENT_DENIED)
            return FALSE;
        if (probe == SENT_ANSWERED) {
            RaiseWindow(copy);
            SendOutcome close = SendBounded(copy, WM_CLOSE, CLOSE_ANSWER_MS);
            if (close == SENT_GONE)
                return TRUE;
            if (close == SENT_DENIED)
                return FALSE;
            if (close == SENT_NO_ANSWER)
                return WaitForClosing(copy);
            if (!IsWindow(copy))
                return TRUE; // it handled WM_CLOSE and is gone
        }
        // It refused (handled WM_CLOSE and stayed), or did not answer the probe. A window that
        // goes during the pause is found gone by the next probe.
        if (GetTickCount() - start >= REFUSING_GIVE_UP_MS)
            return !IsWindow(copy);
        Sleep(RETRY_PAUSE_MS);
    }
}

// Closes every copy, one at a time, front to back. The next copy is found afresh once the one
// before has closed or is left running, so that copies started meanwhile are closed too. TRUE
// when no copy is left.
static BOOL CloseEveryCopy(void)
{
    HWND leftRunning[MAX_LEFT_RUNNING];
    int leftCount = 0;
    HWND copy;
    while (leftCount < MAX_LEFT_RUNNING && (copy = NextCopy(leftRunning, leftCount)) != NULL) {
        if (!CloseCopy(copy))
            leftRunning[leftCount++] = copy; // bounded by the loop's condition
    }
    return NextCopy(NULL, 0) == NULL;
}

extern "C" int WINAPI CheckPakrel2Loaded(CallParams *params)
{
    (void)params; // the block is not used; any value, null included, will do

    HWND copy = NextCopy(NULL, 0);
    if (copy == NULL)
        return 0;

    // The dialog is owned by the copy's window, which it disables while it is open, unless
    // that window does not answer: disabling it would then wait on it without end.
    HWND owner = SendBounded(copy, WM_NULL, PROBE_ANSWER_MS) == SENT_ANSWERED ? copy : NULL;
    INT_PTR answer = DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_RUNNING), owner,
                                     RunningDlgProc, 0);
    if (answer != 1)
        return 1;
    return CloseEveryCopy() ? 0 : 1;
}
