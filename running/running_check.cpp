// CheckPakrel2Loaded: when a copy of Pakrel2 is running, asks the person whether to close every
// copy and, after OK, closes them one at a time, front to back. Answers 0 when no copy is left
// running and 1 when copies are left running.
//
// The call runs on the host's thread, which may own a window of its own (an installer's). The
// dialog belongs to that window, never to a copy: a window owned by another program's window
// would tie this call to that program, which may hang. The host's window is disabled from the
// moment the dialog opens until the call returns, and every wait of the call goes on handling
// the host's messages, so that the host neither takes a second click nor stops answering.
//
// Nothing of the call outlives it: it starts no thread or timer, and every message to a copy is
// sent with a bound and no callback, so a reply that comes after its bound is discarded.
#include "../host/chkpk2.h"
#include "../host/module.h"
#include "../resources/resource.h"
#include "close_copy.h"
#include "copy_windows.h"
#include "find_copies.h"
#include "host_messages.h"
#include "running.h"
#include "running_check.h"

// Copies one call closes or leaves running. A copy that comes back each time it is closed (a
// new main window, a watchdog that starts it again) cannot keep the call going past this.
#define MAX_COPIES_PER_CALL 32

// Set while a call is under way. The call dispatches the host's messages while it waits, and a
// message may lead the host to call again: that call shows no second dialog.
static BOOL CallUnderway = FALSE;

// Closes every copy, one at a time, front to back. The next copy is found afresh once the one
// before has closed or is left running, so that copies started meanwhile are closed too. TRUE
// when no copy is left.
static BOOL CloseEveryCopy(HostQueue *host)
{
    HWND leftRunning[MAX_COPIES_PER_CALL];
    int leftCount = 0;
    HWND copy;
    for (int dealtWith = 0; dealtWith < MAX_COPIES_PER_CALL && (copy = FindCopyWindow(leftRunning, leftCount)) != NULL;
         ++dealtWith) {
        if (!CloseCopy(copy, host))
            leftRunning[leftCount++] = copy; // leftCount <= dealtWith < MAX_COPIES_PER_CALL
    }
    return FindCopyWindow(NULL, 0) == NULL;
}

// The window of the calling thread that is active, the host's own, when it takes input; NULL
// when it has none. A window the host has disabled itself is left as it is: the dialog would
// enable it as it ends.
static HWND HostWindow(void)
{
    HWND active = GetActiveWindow();
    if (active == NULL || GetWindowThreadProcessId(active, NULL) != GetCurrentThreadId() || !IsWindowEnabled(active))
        return NULL; // a thread that shares its input with another may see that one's window
    return active;
}

int CheckRunningCopies(HWND installerWindow)
{
    if (FindCopyWindow(NULL, 0) == NULL)
        return 0;
    if (CallUnderway)
        return 1; // the call under way asks the person and settles the copies
    CallUnderway = TRUE;

    // The dialog disables its owner while it is open and enables it as it ends.
    HWND host = installerWindow != NULL && IsWindow(installerWindow) && IsWindowEnabled(installerWindow)
        ? installerWindow : HostWindow();
    HostQueue queue = { FALSE, 0 };
    int result = 1;
    BOOL closing = DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_RUNNING), host, RunningDlgProc, 0) == 1;
    if (closing) {
        // No message is handled between the dialog's end and this, so the host's window takes
        // no input until the copies are settled.
        if (host != NULL)
            EnableWindow(host, FALSE);
        result = CloseEveryCopy(&queue) ? 0 : 1;
    }
    if (host != NULL) {
        EnableWindow(host, TRUE); // on every way out, however the dialog ended
        // Each copy was brought to the front, and with it the activation: it comes back to the
        // window the person was using.
        if (closing)
            SetForegroundWindow(host);
    }
    GiveBackQuit(&queue);
    CallUnderway = FALSE;
    return result;
}

extern "C" int WINAPI CheckPakrel2Loaded(CallParams *params)
{
    (void)params; // the block is not used; any value, null included, will do
    return CheckRunningCopies(NULL);
}
