// CheckPakrel2Loaded: when a copy of Pakrel2 is running, asks the person whether to close every
// copy and, after OK, closes them one after another. Answers 0 when no copy is left running and
// 1 when copies are left running.
//
// The copies are other programs, and this call runs on the host's thread, whose script waits
// for it. So no step waits on a copy without a bound: a copy that has stopped fetching messages
// is raised without waiting and sent WM_CLOSE with a time limit, and one that will not close is
// left running after a while. A copy that asks its own question before it closes is waited for
// as long as the person takes to answer it, as this call's own dialog is.
#include "../host/chkpk2.h"
#include "../host/footprint.h"
#include "../host/module.h"
#include "../resources/resource.h"
#include "running.h"

// How long one WM_CLOSE may take to be handled before the copy counts as busy with it. A copy
// that closes plainly, or refuses, answers within milliseconds, and one that refuses is sent
// WM_CLOSE again. One that takes longer is asking its person or saving its work: it is watched
// from then on and never sent another WM_CLOSE, so that a person who has answered its question
// is not asked again. No person answers a question this quickly.
static const UINT CLOSE_ANSWER_MS = 250;

// How long a copy may stay without closing, outside the time its own question is open, before
// it is left running. Long enough for a copy that saves its work first, short enough that a
// script waiting on a copy that refuses or hangs goes on within seconds.
static const DWORD GIVE_UP_MS = 4000;

// Pause between two WM_CLOSE to a copy that answered the first without closing, and between
// two looks at a copy that is busy with one.
static const DWORD RETRY_PAUSE_MS = 100;

// How long the copy's window may take to answer an empty message before the dialog is shown;
// one that does not answer is taken for hung, and the dialog is then shown without an owner,
// since disabling a hung window would wait on it.
static const UINT OWNER_ANSWER_MS = 500;

// Copies that can be left running in one call; any more than that ends the closing early.
#define MAX_LEFT_RUNNING 16

static BOOL IsAnswering(HWND window, UINT timeoutMs)
{
    DWORD_PTR reply = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &reply) != 0;
}

// Brings the window to the front, as BringWindowToTop does, but without waiting for its thread
// to carry it out: a copy that has stopped fetching messages would hold the call for ever.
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

// Closes every copy, found afresh after each attempt so that copies started meanwhile are
// closed too. TRUE when no copy is left.
static BOOL CloseEveryCopy(void)
{
    HWND leftRunning[MAX_LEFT_RUNNING];
    int leftCount = 0;
    HWND current = NULL;    // the copy being closed
    DWORD since = 0;        // when the time it may take to close began
    BOOL unanswered = FALSE; // a WM_CLOSE to it has not been handled yet, as far as is known

    for (;;) {
        HWND copy = NextCopy(leftRunning, leftCount);
        if (copy == NULL)
            break;
        DWORD now = GetTickCount();
        if (copy != current) {
            current = copy;
            since = now;
            unanswered = FALSE;
        }

        if (unanswered) {
            // Its WM_CLOSE is still being handled. While the copy asks its own question (its
            // window disabled by the question, its thread still fetching messages) the person
            // decides, however long that takes; it is sent nothing more meanwhile.
            if (!IsWindowEnabled(copy) && IsAnswering(copy, CLOSE_ANSWER_MS))
                since = GetTickCount();
            else if (now - since >= GIVE_UP_MS)
                leftRunning[leftCount++] = copy;
            Sleep(RETRY_PAUSE_MS);
        } else if (now - since >= GIVE_UP_MS) {
            leftRunning[leftCount++] = copy; // it keeps refusing
        } else {
            RaiseWindow(copy);
            DWORD_PTR reply = 0;
            if (!SendMessageTimeoutA(copy, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, CLOSE_ANSWER_MS, &reply))
                unanswered = TRUE;
            else if (IsWindow(copy))
                Sleep(RETRY_PAUSE_MS); // handled, and still there: it refused
        }
        if (leftCount == MAX_LEFT_RUNNING)
            break;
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
    // that window no longer answers: disabling it would then wait on it without end.
    HWND owner = IsAnswering(copy, OWNER_ANSWER_MS) ? copy : NULL;
    INT_PTR answer = DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_RUNNING), owner,
                                     RunningDlgProc, 0);
    if (answer != 1)
        return 1;
    return CloseEveryCopy() ? 0 : 1;
}
