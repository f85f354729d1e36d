// Several copies at once, started in the orders and at the moments a person meets them: a copy
// left idle behind one that will not close, a copy started while another asks its question,
// copies of different kinds side by side in either order. After OK every copy that can close is
// closed, and no copy is sent WM_CLOSE twice.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

// Long enough for Wine to take a copy that waits for messages for hung.
const DWORD IDLE_MS = 6000;

// The longest the call may take after OK for these copies: the bound for a copy busy with its
// WM_CLOSE, and some seconds.
const DWORD CALL_BOUND_MS = 45000;

// Long enough for a copy to outlive the longest test below.
const DWORD COPY_LIFETIME_MS = 120000;

class RunningOrders : public StandInTest {
protected:
    std::unique_ptr<StandIn> Start(const std::string &mode, const std::string &name, const std::string &options = "")
    {
        return StandInTest::Start(mode, name, options, COPY_LIFETIME_MS);
    }
};

// A copy that will not close stands in front of one that would, which has been idle for a while.
const char *const BLOCKERS[] = { "refuse", "hang-on-close" };

TEST_F(RunningOrders, IdleCopyBehindOneThatWillNotCloseIsClosed)
{
    for (const char *blocker : BLOCKERS) {
        SCOPED_TRACE(blocker);
        std::unique_ptr<StandIn> idle = Start("close", "idle");
        Sleep(IDLE_MS);
        std::unique_ptr<StandIn> front = Start(blocker, "front");
        RunningCall call;
        OpenAndChooseOk(call);
        // The copy in front is left running, and the person told of it.
        ASSERT_TRUE(ExitOnceTold(call, CALL_BOUND_MS)) << "the closing did not end by telling of the copy left running";
        ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5)) << "the call did not come back";
        EXPECT_EQ(call.Result(), 1);
        EXPECT_TRUE(idle->WaitForExit(3000)) << "the idle copy was left running:\n" << idle->Log();
        EXPECT_EQ(idle->ClosesReceived(), 1) << idle->Log();
        EXPECT_TRUE(front->Running());
        EXPECT_EQ(front->ClosesReceived(), 1) << front->Log();
        EndStrayStandIns();
    }
}

TEST_F(RunningOrders, CopyStartedWhileAnotherAsksIsClosedAndTheAskerIsAskedOnce)
{
    std::unique_ptr<StandIn> asking = Start("ask", "asking");
    RunningCall call;
    OpenAndChooseOk(call);
    HWND question = asking->WaitForQuestion(5000);
    ASSERT_NE(question, (HWND)NULL) << asking->Log();
    // The person starts another copy before answering; it comes up in front.
    std::unique_ptr<StandIn> later = Start("close", "later");
    Sleep(1500);
    EXPECT_EQ(asking->ClosesReceived(), 1) << asking->Log();
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(asking->WaitForExit(3000)) << asking->Log();
    EXPECT_TRUE(later->WaitForExit(3000)) << later->Log();
    EXPECT_EQ(asking->ClosesReceived(), 1) << "a second question opened inside the first:\n" << asking->Log();
    EXPECT_EQ(asking->Count("question open"), 1) << asking->Log();
    EXPECT_EQ(later->ClosesReceived(), 1) << later->Log();
}

// Three kinds at once, started in either order: the two that can close are closed and the one that
// refuses is left running, each with one WM_CLOSE.
TEST_F(RunningOrders, ThreeKindsAtOnceInEitherOrder)
{
    struct Kind {
        const char *mode;
        const char *options;
        bool closes;
    };
    const Kind kinds[] = {
        { "close", "", true },
        { "slow", "--busy-ms 2000", true },
        { "refuse", "", false },
    };
    for (int reversed = 0; reversed < 2; ++reversed) {
        SCOPED_TRACE(reversed ? "started refusing, slow, closing" : "started closing, slow, refusing");
        std::vector<std::unique_ptr<StandIn>> copies(3);
        for (int n = 0; n < 3; ++n) {
            int k = reversed ? 2 - n : n;
            copies[k] = Start(kinds[k].mode, kinds[k].mode, kinds[k].options);
            Sleep(IDLE_MS / 2); // the earlier copies sit idle meanwhile
        }
        RunningCall call;
        OpenAndChooseOk(call);
        ASSERT_TRUE(ExitOnceTold(call, CALL_BOUND_MS)) << "the closing did not end by telling of the copy left running";
        ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5)) << "the call did not come back";
        EXPECT_EQ(call.Result(), 1);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(kinds[k].mode);
            if (kinds[k].closes) {
                EXPECT_TRUE(copies[k]->WaitForExit(3000)) << copies[k]->Log();
                EXPECT_EQ(copies[k]->ClosesReceived(), 1) << copies[k]->Log();
            } else {
                EXPECT_TRUE(copies[k]->Running());
                EXPECT_EQ(copies[k]->ClosesReceived(), 1) << copies[k]->Log();
            }
        }
        EndStrayStandIns();
    }
}

} // namespace
