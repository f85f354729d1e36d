// WaitWithHostMessages: the pause between two looks at a copy. The host's thread is the caller's,
// and a thread that fetches no message for a few seconds is painted "not responding" and offered
// to be ended; so the pause is spent fetching and dispatching whatever arrives for the host.
#include "host_messages.h"

void WaitWithHostMessages(HostQueue *queue, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // A host that keeps posting to itself cannot hold the wait past its time.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The host is to end: the message is its own, so it is kept for it.
                queue->quitTaken = TRUE;
                queue->quitCode = message.wParam;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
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

void GiveBackQuit(const HostQueue *queue)
{
    if (queue->quitTaken)
        PostQuitMessage((int)queue->quitCode);
}
