// Whose the dialog is: the installer's window owns it however the installer calls, from its own
// thread while it is in front or while another program is, or from a worker thread while its
// window lives on its main thread (NSIS runs its sections on one). That window takes no click
// from the moment the dialog opens until the call returns. A window whose thread has stopped
// answering is passed over, so that it cannot hold the call.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

class RunningOwner : public StandInTest {};

// Waits until the host's window has taken at least `clicks` clicks, or ms have passed.
bool WaitForClicks(const RunningCall &call, int clicks, DWORD ms)
{
    DWORD start = GetTickCount();
    while (call.ClicksTaken() < clicks && GetTickCount() - start < ms)
        Sleep(20);
    return call.ClicksTaken() >= clicks;
}

struct Installer {
    const char *title;
    RunningCall::Caller caller;
};

const Installer INSTALLERS[] = {
    { "from the installer's thread, its window in front", RunningCall::HOST_WINDOW },
    { "from the installer's thread, another program in front", RunningCall::HOST_WINDOW_BEHIND },
    { "from a worker thread, the window on the installer's main thread", RunningCall::HOST_WINDOW_ON_MAIN },
};

TEST_F(RunningOwner, InstallersWindowOwnsTheDialogAndTakesNoClickUntilTheCallReturns)
{
    for (const Installer &installer : INSTALLERS) {
        SCOPED_TRACE(installer.title);
        std::unique_ptr<StandIn> copy = Start("slow", "copy", "--busy-ms 2000");
        RunningCall call(NULL, installer.caller, copy->Window());
        ASSERT_NE(call.HostWindow(), (HWND)NULL);
        if (installer.caller == RunningCall::HOST_WINDOW_BEHIND) {
            ASSERT_FALSE(call.HostWasActive()) << "the test could not put another program in front";
        }
        HWND dialog = call.WaitForDialog();
        ASSERT_NE(dialog, (HWND)NULL);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), call.HostWindow());
        EXPECT_FALSE(IsWindowEnabled(call.HostWindow()));
        // A click on the installer's window while the dialog asks, and another while the copy
        // closes, go nowhere.
        call.ClickHost();
        Sleep(500);
        ASSERT_FALSE(call.Wait(0)) << "the call ended without an answer";
        call.PressKey(VK_RETURN);
        Sleep(500);
        if (!call.Wait(0)) {
            EXPECT_FALSE(IsWindowEnabled(call.HostWindow())) << "the installer's window was given back while copies close";
            call.ClickHost();
        }
        ASSERT_TRUE(call.Wait(10000));
        EXPECT_EQ(call.Result(), 0) << copy->Log();
        EXPECT_TRUE(call.HostEnabledAfter());
        EXPECT_EQ(call.ClicksTaken(), 0) << "the installer's window took a click under the dialog";
        // Its own window on its own thread outlives the call: the same click now reaches it.
        if (installer.caller == RunningCall::HOST_WINDOW_ON_MAIN) {
            call.ClickHost();
            EXPECT_TRUE(WaitForClicks(call, 1, 3000)) << "the test's click does not reach the window at all";
        }
        EndStrayStandIns();
    }
}

TEST_F(RunningOwner, WindowWhoseThreadHasStoppedAnsweringIsPassedOver)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    RunningCall call(NULL, RunningCall::HOST_WINDOW_HUNG);
    ASSERT_NE(call.HostWindow(), (HWND)NULL);
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL) << "the window of a thread that does not answer held the dialog";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), (HWND)NULL);
    EXPECT_TRUE(IsWindowEnabled(call.HostWindow()));
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000)) << "Exit was held by the window of a thread that does not answer";
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(call.HostEnabledAfter());
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// The installer's own thread goes busy while a worker thread's call shows the dialog: the
// person's answer reaches the copy at once, the dialog stays in the person's hands, and the
// call gives the installer's window back once its thread answers again.
TEST_F(RunningOwner, InstallersBusyThreadHoldsNeitherTheDialogNorTheClosing)
{
    const DWORD BUSY_MS = 8000;
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    RunningCall call(NULL, RunningCall::HOST_WINDOW_ON_MAIN);
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    ASSERT_EQ(GetWindow(dialog, GW_OWNER), call.HostWindow());
    ASSERT_TRUE(call.KeepHostBusy(BUSY_MS));
    DWORD busySince = GetTickCount();
    // The dialog's loop goes idle meanwhile: nothing of it may wait on the busy thread.
    Sleep(500);
    call.PressKey(VK_RETURN);
    DWORD pressed = GetTickCount();
    ASSERT_TRUE(copy->WaitForExit(BUSY_MS + 5000));
    EXPECT_LE(GetTickCount() - pressed, 3 * PROMPTLY_MS) << "the person's OK waited on the installer's busy thread";
    ASSERT_TRUE(call.Wait(BUSY_MS + 30000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_GE(GetTickCount() - busySince + 500, BUSY_MS) << "the window was given back while its thread was busy";
    EXPECT_TRUE(call.HostEnabledAfter());
}

// Two threads of one host call at the same moment while a copy runs: one call asks, the other
// answers at once as a call made while one is under way does, and no second dialog opens.
struct SimultaneousCall {
    HANDLE go;
    volatile LONG result;
    volatile LONG returned;
};

DWORD WINAPI CallWhenToldToGo(LPVOID context)
{
    SimultaneousCall *call = static_cast<SimultaneousCall *>(context);
    WaitForSingleObject(call->go, INFINITE);
    call->result = Chkpk2Export("CheckPakrel2Loaded")(NULL);
    InterlockedExchange(&call->returned, 1);
    return 0;
}

// The two calls meet at the library's first look at a window and go on from there together,
// released at one moment, as two threads that call at once do; and dialogs that stand in for
// the real one count how many are open at once.
volatile LONG arrived = 0;
HANDLE released = NULL;
ImportPatch *ancestorPatch = NULL;
volatile LONG dialogsOpen = 0;
volatile LONG mostDialogsOpen = 0;

HWND WINAPI AncestorOnceBothHaveArrived(HWND window, UINT flags)
{
    InterlockedIncrement(&arrived);
    WaitForSingleObject(released, 2000);
    return ancestorPatch->Original<decltype(&GetAncestor)>()(window, flags);
}

INT_PTR WINAPI DialogThatCounts(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM)
{
    LONG open = InterlockedIncrement(&dialogsOpen);
    for (LONG most = mostDialogsOpen; open > most; most = mostDialogsOpen)
        InterlockedCompareExchange(&mostDialogsOpen, open, most);
    Sleep(20);
    InterlockedDecrement(&dialogsOpen);
    return 0; // Exit
}

TEST_F(RunningOwner, CallsFromTwoThreadsAtOneMomentNeverOpenTwoDialogs)
{
    const int ROUNDS = 150;
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    released = CreateEventA(NULL, TRUE, FALSE, NULL);
    ImportPatch ancestor(Chkpk2(), "USER32.dll", "GetAncestor", (const void *)AncestorOnceBothHaveArrived);
    ImportPatch dialog(Chkpk2(), "USER32.dll", "DialogBoxParamW", (const void *)DialogThatCounts);
    ASSERT_TRUE(ancestor.Applied() && dialog.Applied());
    ancestorPatch = &ancestor;
    mostDialogsOpen = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        ResetEvent(released);
        arrived = 0;
        SimultaneousCall calls[2] = { { NULL, -99, 0 }, { NULL, -99, 0 } };
        HANDLE go = CreateEventA(NULL, TRUE, TRUE, NULL);
        calls[0].go = calls[1].go = go;
        HANDLE threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = CreateThread(NULL, 0, CallWhenToldToGo, &calls[i], 0, NULL);
        WaitUntil([] { return arrived >= 2; }, 2000);
        SetEvent(released);
        ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(calls[0].result, 1);
        EXPECT_EQ(calls[1].result, 1);
        for (HANDLE thread : threads)
            CloseHandle(thread);
        CloseHandle(go);
    }
    CloseHandle(released);
    EXPECT_EQ(mostDialogsOpen, 1) << "two calls at one moment opened two dialogs";
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

TEST_F(RunningOwner, TwoThreadsCallingAtOnceShowOneDialog)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
    SimultaneousCall calls[2] = { { go, -99, 0 }, { go, -99, 0 } };
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(NULL, 0, CallWhenToldToGo, &calls[i], 0, NULL);
    Sleep(200); // both wait at the start line
    SetEvent(go);
    ASSERT_TRUE(WaitUntil([&] { return calls[0].returned + calls[1].returned == 1; }, 5000))
        << "neither call answered at once";
    int answered = calls[0].returned ? 0 : 1;
    EXPECT_EQ(calls[answered].result, 1) << "the second call must answer that a copy runs";
    ASSERT_TRUE(WaitUntil([] { return CheckerDialogsShown(0, NULL) > 0; }, 5000));
    Sleep(500);
    HWND shown = NULL;
    EXPECT_EQ(CheckerDialogsShown(0, &shown), 1) << "two dialogs opened";
    // The person chooses Exit in the one dialog: its call ends too.
    ASSERT_NE(shown, (HWND)NULL);
    PostMessageA(GetDlgItem(shown, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(calls[1 - answered].result, 1);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    CloseHandle(go);
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

} // namespace
