// Whose the dialog is: the installer's window owns it however the installer calls, from its own
// thread while it is in front or while another program is, or from a worker thread while its
// window lives on its main thread (NSIS runs its sections on one). That window takes no click
// from the moment the dialog opens until the call returns. A window whose thread has stopped
// answering is passed over, so that it cannot hold the call.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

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

} // namespace
