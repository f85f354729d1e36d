// The running-copy check: when a copy of Pakrel2 is running, asks the person whether to close every
// copy and, after OK, closes them one at a time, front to back, while the dialog shows what the
// closing waits for. Answers 0 when no copy is left running and 1 when copies are left running.
//
// The call runs on the host's thread, which may be an installer's own or a worker thread of it
// (NSIS runs its sections on one). The dialog belongs to the installer's window, never to a
// copy: a window owned by another program's window would tie this call to that program, which
// may hang. The installer's window is disabled from the moment the dialog opens until the call
// returns, and every wait of the call goes on handling the host's messages and the dialog's
// keys, so that the installer neither takes a click nor stops answering.
//
// Nothing of the call outlives it: it starts no thread, its one timer belongs to the dialog, and
// every message to a copy is sent with a bound and no callback, so a reply that comes after its
// bound is discarded.
#include "running/running_check.h"
#include "host/module.h"
#include "resources/resource.h"
#include "running/close_copy.h"
#include "running/find_copies.h"
#include "running/host_messages.h"
#include "running/running_dialog.h"

// Copies one call closes or leaves running. A copy that comes back each time it is closed (a
// new main window, a watchdog that starts it again) cannot keep the call going past this.
#define MAX_COPIES_PER_CALL 32

// How long another thread of the host may take to answer before its window is passed over as
// the dialog's owner: the dialog manager disables and enables an owner by messages to its
// thread, which wait for an answer.
#define OWNER_ANSWER_MS 500

// Set while a call is under way. The call dispatches the host's messages while it waits, and a
// message may lead the host to call again: that call shows no second dialog.
static BOOL CallUnderway = FALSE;

// Closes every copy, one at a time, front to back, until none is left or the person stops
// waiting. The next copy is found afresh once the one before has closed or is left running, so
// that copies started meanwhile are closed too.
static void CloseEveryCopy(RunningCheck *check)
{
    HWND leftRunning[MAX_COPIES_PER_CALL];
    int leftCount = 0;
    HWND copy;
    for (int dealtWith = 0; dealtWith < MAX_COPIES_PER_CALL && check->choice != CHOSEN_STOP &&
         (copy = FindCopyWindow(leftRunning, leftCount)) != NULL; ++dealtWith) {
        if (!CloseCopy(copy, check))
            leftRunning[leftCount++] = copy; // leftCount <= dealtWith < MAX_COPIES_PER_CALL
    }
}

struct FrontWindowSearch {
    DWORD process;
    HWND found;
};

// The first window, front to back, of this process that a person works in: shown, taking input
// and owned by no other.
static BOOL CALLBACK FindFrontWindow(HWND window, LPARAM context)
{
    FrontWindowSearch *search = (FrontWindowSearch *)context;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || !IsWindowEnabled(window) ||
        GetWindow(window, GW_OWNER) != NULL)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The installer's window, which owns the dialog: the one the caller names, else the calling
// thread's active window when it takes input, else the front-most window of the calling
// process (its own while another program is in front, or the installer's main window while a
// worker thread calls). Another thread's window is taken only while its thread answers. NULL
// when there is none: the dialog then stands alone.
static HWND InstallerWindow(HWND named)
{
    HWND window = named;
    if (window == NULL) {
        // A thread that shares its input with another may see that one's window as active.
        HWND active = GetActiveWindow();
        if (active != NULL && GetWindowThreadProcessId(active, NULL) == GetCurrentThreadId() && IsWindowEnabled(active))
            return active;
        FrontWindowSearch search = { GetCurrentProcessId(), NULL };
        EnumWindows(FindFrontWindow, (LPARAM)&search);
        window = search.found;
    }
    // A window the host has disabled itself is left as it is: the dialog would enable it as it
    // ends.
    if (window == NULL || !IsWindow(window) || !IsWindowEnabled(window))
        return NULL;
    if (GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
        return window;
    DWORD_PTR reply = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, OWNER_ANSWER_MS, &reply) ? window : NULL;
}

int CheckRunningCopies(HWND installerWindow)
{
    if (!CopiesRunning())
        return 0;
    if (CallUnderway)
        return 1; // the call under way asks the person and settles the copies
    CallUnderway = TRUE;

    // The dialog disables its owner while it is open, through the closing, and enables it as it
    // ends; a dialog that cannot be shown leaves the copies as they are.
    HWND owner = InstallerWindow(installerWindow);
    HostQueue queue = { NULL, FALSE, 0 };
    RunningCheck check;
    check.choice = CHOSEN_NOTHING;
    check.closingRan = FALSE;
    check.host = &queue;
    check.closeCopies = CloseEveryCopy;
    check.dialog.headingFont = NULL; // the rest of the dialog's record is set as it opens
    DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_RUNNING), owner, RunningDlgProc, (LPARAM)&check);
    if (owner != NULL) {
        EnableWindow(owner, TRUE); // on every way out, however the dialog ended
        // Each copy was brought to the front, and with it the activation: it comes back to the
        // window the person was using.
        if (check.closingRan)
            SetForegroundWindow(owner);
    }
    GiveBackQuit(&queue);
    CallUnderway = FALSE;
    // Copies the person closed meanwhile count as closed, however the dialog ended.
    return CopiesRunning() ? 1 : 0;
}
