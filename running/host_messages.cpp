// WaitWithHostMessages: the pause between two looks at a copy. The host's thread is the caller's,
// and a thread that fetches no message for a few seconds is painted "not responding" and offered
// to be ended; so the pause is spent fetching and dispatching whatever arrives for the host,
// with the dialog's keys (Tab, Enter, Esc) handed to the dialog manager as its own loop would.
#include "running/host_messages.h"

// A key held down repeats: the Enter that chose OK must not also press the button that takes
// the focus after it.
static BOOL IsHeldEnter(const MSG *message)
{
    return message->message == WM_KEYDOWN && message->wParam == VK_RETURN && (message->lParam & (1L << 30)) != 0;
}

void WaitWithHostMessages(HostQueue *queue, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // A host that keeps posting to itself cannot hold the wait past its time.
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The host is to end: the message is its own, so it is kept for it.
                queue->quitTaken = TRUE;
                queue->quitCode = message.wParam;
            } else if (queue->dialog != NULL && IsHeldEnter(&message)) {
                // dropped
            } else if (queue->dialog == NULL || !IsDialogMessageW(queue->dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (GetTickCount() - start >= ms)
                return;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}

// How long another thread's window may take to answer an empty message.
#define WINDOW_ANSWER_MS 500

BOOL WindowAnswers(HWND window)
{
    if (GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
        return TRUE;
    DWORD_PTR reply = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, WINDOW_ANSWER_MS, &reply) != 0;
}

void GiveBackQuit(const HostQueue *queue)
{
    if (queue->quitTaken)
        PostQuitMessage((int)queue->quitCode);
}
