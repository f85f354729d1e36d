// The check called from a host with a window of its own, as an installer calls it from its page:
// the dialog belongs to the host's window, which stays disabled and goes on handling its messages
// until the call returns, whatever the copies do meanwhile; and a copy that stops answering while
// the dialog is open holds neither answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

// How soon a message posted to the host's window must be handled: well before the platform
// takes a thread that fetches none for hung.
const DWORD HOST_ANSWERS_MS = 1000;

class RunningHost : public StandInTest {
protected:
    // Starts a call from a host window and waits for its dialog, owned by that window.
    HWND OpenFromHost(RunningCall &call)
    {
        EXPECT_NE(call.HostWindow(), (HWND)NULL);
        EXPECT_TRUE(call.HostWasActive()) << "the test could not make its host window active";
        HWND dialog = call.WaitForDialog();
        EXPECT_NE(dialog, (HWND)NULL);
        if (dialog != NULL) {
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), call.HostWindow());
            EXPECT_FALSE(IsWindowEnabled(call.HostWindow())) << "the host's window takes clicks under the dialog";
        }
        return dialog;
    }

    // While the call goes on: every message posted to the host's window is handled within
    // HOST_ANSWERS_MS and finds the window disabled. The window's state is taken as the host
    // handles the message, on the call's own thread and so within the call; from the test's
    // thread a look could come just after the call has rightly given the window back. The test
    // asks first whether the call is still under way, since once it has returned nothing
    // handles the host's messages. Returns the looks made.
    int LookWhileTheCallGoesOn(RunningCall &call, DWORD untilMs)
    {
        DWORD start = GetTickCount();
        int looks = 0;
        while (GetTickCount() - start < untilMs && looks < RunningCall::MAX_POSTS) {
            if (call.Wait(0))
                break; // the call is over, and the window is the host's again
            call.PostToHost(looks);
            bool over = call.Wait(HOST_ANSWERS_MS);
            if (call.HandledAfterMs(looks) != INFINITE) {
                EXPECT_FALSE(call.HostEnabledAtHandling(looks)) << "look " << looks
                    << ": the host's window takes clicks while the call goes on";
            }
            if (over)
                break; // the message may have come after the call's end, and go unhandled
            EXPECT_LT(call.HandledAfterMs(looks), HOST_ANSWERS_MS) << "look " << looks << ": the host stopped answering";
            ++looks;
        }
        return looks;
    }
};

TEST_F(RunningHost, HostsWindowOwnsTheDialogAndStaysDisabledAndAnsweringWhileACopySaves)
{
    const DWORD SAVING_MS = 7000;
    std::unique_ptr<StandIn> copy = Start("slow", "saving", "--busy-ms " + std::to_string(SAVING_MS));
    RunningCall call(NULL, RunningCall::HOST_WINDOW);
    ASSERT_NE(OpenFromHost(call), (HWND)NULL);
    EXPECT_TRUE(IsWindowEnabled(copy->Window())) << "the dialog disabled the copy's window";
    call.PressKey(VK_RETURN);
    int looks = LookWhileTheCallGoesOn(call, SAVING_MS + 5000);
    EXPECT_GE(looks, 5) << "the copy did not keep the call waiting";
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 0) << copy->Log();
    EXPECT_TRUE(call.HostEnabledAfter());
    EXPECT_TRUE(call.HostActiveAfter()) << "the host's window did not get the activation back";
    EXPECT_TRUE(copy->WaitForExit(3000));
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

TEST_F(RunningHost, SecondCallAndQuitFromTheHostsMessagesWhileTheCallWaits)
{
    // The copy saves for longer than the test needs: it ends the copy once it has done its part,
    // so that no step of the test races the copy's end.
    std::unique_ptr<StandIn> copy = Start("slow", "saving", "--busy-ms 25000");
    RunningCall call(NULL, RunningCall::HOST_WINDOW);
    ASSERT_NE(OpenFromHost(call), (HWND)NULL);
    call.PressKey(VK_RETURN);
    WaitUntil([&] { return copy->ClosesReceived() != 0; });
    ASSERT_EQ(copy->ClosesReceived(), 1) << "the copy was not asked to close:\n" << copy->Log();
    ASSERT_FALSE(call.Wait(0)) << "the call did not wait for the copy that saves";
    // The host's window takes a message that makes it call again, as a second click on its
    // button would: that call opens no dialog of its own and answers at once.
    call.CallAgainFromHost();
    WaitUntil([&] { return call.NestedResult() != -99 || call.Wait(0); });
    EXPECT_EQ(call.NestedResult(), 1) << "the second call did not answer at once";
    // Only the first call's dialog is up, showing the closing.
    int dialogs = 0;
    for (HWND window = FindWindowA("#32770", "Pakrel2 Checker"); window != NULL;
         window = FindWindowExA(NULL, window, "#32770", "Pakrel2 Checker"))
        dialogs += IsWindowVisible(window) ? 1 : 0;
    EXPECT_EQ(dialogs, 1) << "a second dialog opened";
    // The host is told to end: the call finishes its work and leaves the message for the host.
    // Messages posted after the quit are taken after it, so once the one posted next has been
    // handled the call has taken the quit from the queue.
    call.PostQuit(42);
    call.PostToHost(0);
    WaitUntil([&] { return call.HandledAfterMs(0) != INFINITE || call.Wait(0); });
    ASSERT_NE(call.HandledAfterMs(0), INFINITE) << "the host's messages were not handled while the call waited";
    EXPECT_FALSE(call.HostEnabledAtHandling(0)) << "the host's window takes clicks while the call waits";
    copy->End(); // the copy has saved and ended
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0) << copy->Log();
    EXPECT_TRUE(call.QuitAfter()) << "the WM_QUIT taken from the host's queue was not posted again";
    EXPECT_EQ(call.QuitCodeAfter(), 42u);
    EXPECT_TRUE(call.HostEnabledAfter());
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

// However the call ends, the host's window is enabled and active again.
struct Ending {
    const char *title;
    const char *mode;
    WORD key;
    int result;
    bool told; // the closing leaves the copy running and tells of it; the person then chooses Exit
};

const Ending ENDINGS[] = {
    { "Esc", "close", VK_ESCAPE, 1, false },
    { "OK, the copy closes", "close", VK_RETURN, 0, false },
    { "OK, the copy refuses", "refuse", VK_RETURN, 1, true },
};

TEST_F(RunningHost, HostsWindowIsGivenBackOnEveryWayOut)
{
    for (const Ending &ending : ENDINGS) {
        SCOPED_TRACE(ending.title);
        std::unique_ptr<StandIn> copy = Start(ending.mode, ending.mode);
        RunningCall call(NULL, RunningCall::HOST_WINDOW);
        ASSERT_NE(OpenFromHost(call), (HWND)NULL);
        call.PressKey(ending.key);
        if (ending.told) {
            LookWhileTheCallGoesOn(call, 1000);
            ASSERT_TRUE(ExitOnceTold(call, CLOSING_BOUND_MS));
        }
        LookWhileTheCallGoesOn(call, CLOSING_BOUND_MS);
        ASSERT_TRUE(call.Wait(CLOSING_BOUND_MS));
        EXPECT_EQ(call.Result(), ending.result);
        EXPECT_TRUE(call.HostEnabledAfter());
        EXPECT_TRUE(call.HostActiveAfter());
        EndStrayStandIns();
    }
}

// The dialog cannot be shown: the host's window is enabled again all the same.
INT_PTR WINAPI FailingDialogBox(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
}

TEST_F(RunningHost, DialogThatCannotBeShownGivesTheHostsWindowBack)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    ImportPatch patch(Chkpk2(), "USER32.dll", "DialogBoxParamA", (const void *)FailingDialogBox);
    ASSERT_TRUE(patch.Applied());
    RunningCall call(NULL, RunningCall::HOST_WINDOW);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(call.HostEnabledAfter());
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// A copy that stops answering while the dialog is open, called with and without a window of the
// host's: the dialog was never the copy's, so neither answer waits on it.
TEST_F(RunningHost, CopyThatHangsWhileTheDialogIsOpenHoldsNeitherAnswer)
{
    const RunningCall::Caller callers[] = { RunningCall::HOST_WINDOW, RunningCall::NO_HOST_WINDOW };
    for (RunningCall::Caller caller : callers) {
        SCOPED_TRACE(caller == RunningCall::HOST_WINDOW ? "host window" : "no host window");
        std::unique_ptr<StandIn> copy = Start("close", "hanging", "--hang-after 2500");
        {
            RunningCall call(NULL, caller);
            HWND dialog = call.WaitForDialog();
            ASSERT_NE(dialog, (HWND)NULL);
            EXPECT_NE(GetWindow(dialog, GW_OWNER), copy->Window()) << "the dialog belongs to the copy";
            EXPECT_TRUE(IsWindowEnabled(copy->Window()));
            WaitUntil([&] { return copy->Count("hung") != 0; });
            ASSERT_EQ(copy->Count("hung"), 1) << copy->Log();
            Sleep(2000); // the person reads the dialog while the copy hangs
            call.PressKey(VK_ESCAPE);
            ASSERT_TRUE(call.Wait(2000)) << "Exit was held by the hung copy";
            EXPECT_EQ(call.Result(), 1);
            if (caller == RunningCall::HOST_WINDOW) {
                EXPECT_TRUE(call.HostEnabledAfter());
            }
        }
        {
            RunningCall call(NULL, caller);
            HWND dialog = call.WaitForDialog();
            ASSERT_NE(dialog, (HWND)NULL);
            EXPECT_NE(GetWindow(dialog, GW_OWNER), copy->Window()) << "the dialog belongs to the copy";
            DWORD pressed = GetTickCount();
            call.PressKey(VK_RETURN);
            ASSERT_TRUE(ExitOnceTold(call, CLOSING_BOUND_MS + 2000)) << "OK was held by the hung copy";
            EXPECT_LT(GetTickCount() - pressed, CLOSING_BOUND_MS);
            ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5));
            EXPECT_EQ(call.Result(), 1);
        }
        EXPECT_TRUE(copy->Running());
        EXPECT_EQ(copy->ClosesReceived(), 0) << copy->Log();
        EndStrayStandIns();
    }
}

} // namespace
