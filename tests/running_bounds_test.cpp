// Copies that do not simply close: one that refuses WM_CLOSE, one that has stopped responding,
// one that asks its own question first. The call must come back within its bounds with 1 while
// copies are left running, and must not press a copy that is still asking.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"

namespace {

// The library gives up on a copy after a few seconds; a call that takes longer than this after
// OK has not kept to its bound.
const DWORD CLOSING_BOUND_MS = 9000;

// Longer than the library's whole give-up time for a copy, and a little more.
const DWORD PAST_GIVING_UP_MS = 6000;

class RunningBounds : public ::testing::Test {
protected:
    void SetUp() override { EndStrayStandIns(); }
    void TearDown() override { EndStrayStandIns(); }

    std::unique_ptr<StandIn> Start(const char *mode, const char *name)
    {
        std::unique_ptr<StandIn> copy(new StandIn(mode, folder_.Path() + "\\" + name + ".log"));
        EXPECT_NE(copy->Window(), (HWND)NULL) << "the stand-in copy did not come up";
        return copy;
    }

    // Opens the dialog, presses Enter on OK and waits for the call; the time from the key to
    // the call's return.
    DWORD ConfirmAndWait(RunningCall &call, DWORD waitMs = 20000)
    {
        EXPECT_NE(call.WaitForDialog(), (HWND)NULL);
        DWORD pressed = GetTickCount();
        call.PressKey(VK_RETURN);
        EXPECT_TRUE(call.Wait(waitMs)) << "the call did not come back";
        return GetTickCount() - pressed;
    }

    ScratchFolder folder_;
};

HWND FindQuestion(HWND owner, DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        HWND box = FindWindowA("#32770", "pk2app question");
        if (box != NULL && GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box))
            return box;
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return NULL;
}

TEST_F(RunningBounds, RefusingCopyIsLeftRunningWithinTheBound)
{
    std::unique_ptr<StandIn> copy = Start("refuse", "refusing");
    RunningCall call;
    DWORD took = ConfirmAndWait(call);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_LT(took, CLOSING_BOUND_MS);
    EXPECT_TRUE(copy->Running());
    EXPECT_GE(copy->ClosesReceived(), 2) << "a refusing copy is asked again";
    EXPECT_LT(copy->ClosesReceived(), 100) << "asked again without a pause";
}

TEST_F(RunningBounds, OtherCopiesAreClosedPastARefusingOne)
{
    std::unique_ptr<StandIn> refusing = Start("refuse", "refusing");
    std::unique_ptr<StandIn> closing = Start("close", "closing");
    RunningCall call;
    DWORD took = ConfirmAndWait(call);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_LT(took, CLOSING_BOUND_MS);
    EXPECT_TRUE(closing->WaitForExit(3000)) << closing->Log();
    EXPECT_EQ(closing->ClosesReceived(), 1);
    EXPECT_TRUE(refusing->Running());
}

TEST_F(RunningBounds, HungCopyBlocksNeitherTheDialogNorTheClosing)
{
    std::unique_ptr<StandIn> copy = Start("hang", "hung");
    RunningCall call;
    HWND dialog = call.WaitForDialog(5000);
    ASSERT_NE(dialog, (HWND)NULL) << "the dialog did not open beside a hung copy";
    DWORD pressed = GetTickCount();
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(call.Wait(20000)) << "the call is held by the hung copy";
    EXPECT_LT(GetTickCount() - pressed, CLOSING_BOUND_MS);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(copy->Running());
}

TEST_F(RunningBounds, CopyAskingItsQuestionIsWaitedForAndNotAskedTwice)
{
    std::unique_ptr<StandIn> copy = Start("ask", "asking");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    HWND question = FindQuestion(copy->Window(), 5000);
    ASSERT_NE(question, (HWND)NULL) << copy->Log();
    // The person takes longer than the library would wait for a copy that refuses.
    Sleep(PAST_GIVING_UP_MS);
    EXPECT_FALSE(call.Wait(0)) << "the call gave up while the copy's question was open";
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    EXPECT_EQ(copy->Count("question open"), 1);
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(copy->WaitForExit(3000));
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

TEST_F(RunningBounds, CopyWhosePersonSaysNoIsNotAskedAgain)
{
    std::unique_ptr<StandIn> copy = Start("ask", "asking");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    HWND question = FindQuestion(copy->Window(), 5000);
    ASSERT_NE(question, (HWND)NULL) << copy->Log();
    Sleep(1000); // the person reads the question
    DWORD answered = GetTickCount();
    PostMessageA(question, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(call.Wait(20000)) << copy->Log();
    EXPECT_LT(GetTickCount() - answered, CLOSING_BOUND_MS);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(copy->Running());
    EXPECT_EQ(copy->Count("question no"), 1);
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

} // namespace
