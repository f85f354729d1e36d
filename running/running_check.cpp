// The running-copy check: when a copy of Pakrel2 is running, asks the person whether to close every
// copy and, after OK, closes them one at a time, front to back, while the dialog shows what the
// closing waits for. Answers 0 when no copy is left running and 1 when copies are left running.
// Unattended, the same closing runs without the dialog, and a copy busy with its person is left
// as it is; either way each copy closed can be recorded for a restart.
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
#include "base/module.h"
#include "resources/resource.h"
#include "running/close_copy.h"
#include "running/find_copies.h"
#include "running/host_messages.h"
#include "running/running_dialog.h"

// How long the installer's window may go without answering while the call waits to give it
// back; past that it is given back all the same, which waits on its thread.
#define OWNER_PATIENCE_MS 30000

// Not 0 while a call is under way, on any thread. The call dispatches the host's messages while
// it waits, and a message may lead the host to call again, as may another thread of the host:
// that call shows no second dialog.
static volatile LONG CallUnderway = 0;

// Closes every copy, one at a time, front to back, until none is left or the person stops
// waiting. The next copy is found afresh once the one before has closed or is left running, so
// that copies started meanwhile are closed too. The copies left running for a reason of their
// program's are kept, with their processes, for the dialog to tell of.
static void CloseEveryCopy(RunningCheck *check)
{
    HWND passedOver[MAX_COPIES_PER_CALL];
    int passedCount = 0;
    HWND copy;
    while (passedCount < MAX_COPIES_PER_CALL && check->choice != CHOSEN_STOP &&
           (copy = FindCopyWindow(passedOver, passedCount)) != NULL) {
        // Its process is opened while its window is there, so that its end can be seen however
        // soon it comes. A window of the host's own process, which does not end here, is closed
        // with its window.
        DWORD processId = 0;
        GetWindowThreadProcessId(copy, &processId);
        HANDLE process = processId != 0 && processId != GetCurrentProcessId()
            ? OpenProcess(SYNCHRONIZE, FALSE, processId) : NULL;
        CopyOutcome outcome = CloseCopy(copy, processId, process, check);
        passedOver[passedCount++] = copy; // below MAX_COPIES_PER_CALL: the loop's test
        if (outcome == COPY_CLOSED || outcome == COPY_KEPT_BY_PERSON || outcome == COPY_STOPPED) {
            if (process != NULL)
                CloseHandle(process);
            continue;
        }
        LeftCopy *left = &check->left[check->leftCount++]; // leftCount <= passedCount
        left->window = copy;
        left->process = process;
        left->why = outcome;
    }
}

// Waits, dispatching the host's messages, until the installer's window answers, so that giving
// it back does not stop the call on a thread that is busy; FALSE when it has not answered within
// OWNER_PATIENCE_MS.
static BOOL WaitForOwnerAnswer(HWND owner, HostQueue *queue)
{
    DWORD since = GetTickCount();
    while (!WindowAnswers(owner)) {
        if (GetTickCount() - since >= OWNER_PATIENCE_MS)
            return FALSE;
        WaitWithHostMessages(queue, 100);
    }
    return TRUE;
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
    return WindowAnswers(window) ? window : NULL;
}

// Asks the person in the dialog, which runs the closing after OK. The dialog's record lives only
// while the dialog does.
static void AskAndClose(RunningCheck *check, HWND owner, LANGID language)
{
    RunningDialog dialog;
    dialog.language = language;
    dialog.headingFont = NULL; // the rest of the record is set as the dialog opens
    check->dialog = &dialog;
    check->showStep = ShowClosingStep;
    DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(IDD_RUNNING), owner, RunningDlgProc, (LPARAM)check);
    check->dialog = NULL;
    check->showStep = NULL;
}

// TRUE while a copy the closing left running still runs.
static BOOL LeftCopiesRun(const RunningCheck *check)
{
    for (int i = 0; i < check->leftCount; ++i)
        if (LeftCopyRuns(&check->left[i]))
            return TRUE;
    return FALSE;
}

int CheckRunningCopies(HWND installerWindow, LANGID language)
{
    CloseRequest request = { FALSE, NULL, language };
    return CloseRunningCopies(installerWindow, &request);
}

int CloseRunningCopies(HWND installerWindow, const CloseRequest *request)
{
    if (!CopiesRunning())
        return 0;
    if (InterlockedCompareExchange(&CallUnderway, 1, 0) != 0)
        return 1; // the call under way asks the person and settles the copies

    HostQueue queue = { NULL, FALSE, 0 };
    RunningCheck check;
    check.choice = CHOSEN_NOTHING;
    check.closingRan = FALSE;
    check.host = &queue;
    check.closeCopies = CloseEveryCopy;
    check.dialog = NULL;
    check.showStep = NULL;
    check.leftCount = 0;
    check.unattended = request->unattended;
    check.record = request->record;
    HWND owner = NULL;
    if (check.unattended) {
        // Nobody to ask: the copies are closed at once, with no dialog and no owner to give back.
        CloseEveryCopy(&check);
    } else {
        // The dialog disables its owner while it is open, through the closing, and enables it as
        // it ends; a dialog that cannot be shown leaves the copies as they are.
        owner = InstallerWindow(installerWindow);
        AskAndClose(&check, owner, request->language);
    }
    if (owner != NULL && IsWindow(owner)) {
        // On every way out, however the dialog ended; a thread that is busy is waited for, with
        // the host's messages flowing, before the window is given back.
        if (!IsWindowEnabled(owner)) {
            WaitForOwnerAnswer(owner, &queue);
            EnableWindow(owner, TRUE);
        }
        // The activation comes back to the window the person was using.
        if (check.closingRan)
            SetForegroundWindow(owner);
    }
    GiveBackQuit(&queue);
    // Copies the person closed meanwhile count as closed, however the dialog ended.
    int result = CopiesRunning() || LeftCopiesRun(&check) ? 1 : 0;
    for (int i = 0; i < check.leftCount; ++i)
        if (check.left[i].process != NULL)
            CloseHandle(check.left[i].process);
    InterlockedExchange(&CallUnderway, 0);
    return result;
}
