// CheckPakrel2Loaded against stand-in copies in other processes, with the test as the person at
// the screen: what each answer gives, which copies are closed, and the owner's state.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

class RunningCheck : public StandInTest {};

TEST_F(RunningCheck, NoCopyRunningGivesZeroAndNoDialog)
{
    // The block is not used: a null pointer and a stray value do as well as a real block.
    CallBlock block("anything");
    void *blocks[] = { NULL, block.Params(), reinterpret_cast<void *>(0x1) };
    for (void *argument : blocks) {
        RunningCall call(argument);
        // Waits until the call has returned, or a dialog is up.
        EXPECT_EQ(call.WaitForDialog(), (HWND)NULL) << "a dialog was shown with no copy running";
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_EQ(call.Result(), 0);
    }
    EXPECT_TRUE(block.Intact());
}

// Every way of leaving the dialog other than OK leaves the copy running and untouched.
struct LeaveCase {
    const char *title;
    void (*leave)(const RunningCall &);
};

const LeaveCase LEAVE_CASES[] = {
    { "Exit clicked", [](const RunningCall &call) { call.ClickButton(IDCANCEL); } },
    { "Esc pressed", [](const RunningCall &call) { call.PressKey(VK_ESCAPE); } },
    { "caption's close", [](const RunningCall &call) { call.CloseFromCaption(); } },
    { "Tab to Exit, Enter", [](const RunningCall &call) {
          call.PressKey(VK_TAB);
          // Enter goes where the focus is once Tab has moved it to Exit.
          EXPECT_TRUE(WaitUntil([&] { return GetDlgCtrlID(call.Focus()) == IDCANCEL; }))
              << "Tab did not move the focus to Exit";
          call.PressKey(VK_RETURN);
      } },
};

TEST_F(RunningCheck, LeavingWithoutOkGivesOneAndSendsNoClose)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    for (const LeaveCase &leave : LEAVE_CASES) {
        SCOPED_TRACE(leave.title);
        RunningCall call;
        ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
        leave.leave(call);
        ASSERT_TRUE(call.Wait(5000)) << "the dialog did not end";
        EXPECT_EQ(call.Result(), 1);
        EXPECT_EQ(copy->ClosesReceived(), 0);
        EXPECT_TRUE(copy->Running());
    }
}

TEST_F(RunningCheck, EnterAtOpenClosesEveryCopy)
{
    std::vector<std::unique_ptr<StandIn>> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back(Start("close", "copy" + std::to_string(i)));
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(call.Focus(), GetDlgItem(dialog, IDOK)) << "the focus must start on OK";
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    for (auto &copy : copies) {
        EXPECT_TRUE(copy->WaitForExit(5000));
        EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
        std::string log = copy->Log();
        size_t raised = log.find("raised");
        EXPECT_NE(raised, std::string::npos) << "not brought to the front:\n" << log;
        EXPECT_LT(raised, log.find("close 1")) << log;
    }
    EXPECT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL);
}

TEST_F(RunningCheck, OkAfterTheCopyEndedByItselfGivesZero)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    copy->End();
    call.ClickButton(IDOK);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// The check that asks nobody: 1 while a copy runs, 0 once none does, and the copy sees nothing
// of it, whatever the block.
TEST_F(RunningCheck, IsRunningAnswersWithoutAskingOrSending)
{
    CallBlock block("anything");
    void *blocks[] = { NULL, block.Params(), reinterpret_cast<void *>(0x1) };
    for (void *argument : blocks)
        EXPECT_EQ(Chkpk2Export("IsPakrel2Running")(static_cast<CallParams *>(argument)), 0);
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    for (void *argument : blocks)
        EXPECT_EQ(Chkpk2Export("IsPakrel2Running")(static_cast<CallParams *>(argument)), 1);
    EXPECT_EQ(FindWindowA("#32770", "Pakrel2 Checker"), (HWND)NULL) << "a dialog was shown";
    std::string log = copy->Log();
    EXPECT_EQ(log.find("raised"), std::string::npos) << log;
    EXPECT_EQ(copy->ClosesReceived(), 0) << log;
    EXPECT_TRUE(block.Intact());
    copy->End();
    EXPECT_EQ(Chkpk2Export("IsPakrel2Running")(NULL), 0);
}

TEST_F(RunningCheck, DialogIsNeverTheCopysAndLeavesItsWindowEnabled)
{
    // Called from a thread with no window of its own, the dialog has no owner: a copy's window
    // would tie the call to that copy.
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    ASSERT_TRUE(IsWindowEnabled(copy->Window()));
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), (HWND)NULL);
    EXPECT_TRUE(IsWindowEnabled(copy->Window()));
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(IsWindowEnabled(copy->Window()));
}

} // namespace
