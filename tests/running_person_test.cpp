// Copies busy with their person: a question about closing, with or without an owner, asked while
// WM_CLOSE is handled or just after it returns, and a box of the copy's own left open when the
// person chooses OK. None is sent WM_CLOSE while its person is busy with it, each is waited for
// as long as the person takes, and the person's answer decides.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

// Longer than the library waits for a copy that refuses to close.
const DWORD PERSON_TAKES_MS = 5000;

class RunningPerson : public StandInTest {};

struct QuestionKind {
    const char *title;
    const char *mode;
    const char *options;
};

const QuestionKind QUESTIONS[] = {
    { "owned question while WM_CLOSE is handled", "ask", "" },
    { "ownerless question while WM_CLOSE is handled", "ask", "--ownerless" },
    { "owned question posted after WM_CLOSE returns", "ask-posted", "" },
    { "ownerless question posted after WM_CLOSE returns", "ask-posted", "--ownerless" },
};

TEST_F(RunningPerson, QuestionIsWaitedForAndItsAnswerDecides)
{
    for (const QuestionKind &kind : QUESTIONS) {
        for (int answer : { IDYES, IDNO }) {
            SCOPED_TRACE(std::string(kind.title) + (answer == IDYES ? ", Yes" : ", No"));
            std::unique_ptr<StandIn> copy = Start(kind.mode, "asking", kind.options);
            RunningCall call;
            OpenAndChooseOk(call);
            HWND question = copy->WaitForQuestion(5000);
            ASSERT_NE(question, (HWND)NULL) << copy->Log();
            Sleep(PERSON_TAKES_MS);
            EXPECT_FALSE(call.Wait(0)) << "the call returned while the copy's question was open";
            EXPECT_EQ(copy->ClosesReceived(), 1) << "sent WM_CLOSE while its question was open:\n" << copy->Log();
            DWORD answered = GetTickCount();
            PostMessageA(question, WM_COMMAND, answer, 0);
            ASSERT_TRUE(call.Wait(5000)) << copy->Log();
            DWORD after = GetTickCount() - answered;
            if (answer == IDYES) {
                EXPECT_EQ(call.Result(), 0);
                EXPECT_TRUE(copy->WaitForExit(3000)) << copy->Log();
            } else {
                EXPECT_EQ(call.Result(), 1);
                EXPECT_LT(after, PROMPTLY_MS) << "the answer No took long to reach the script";
                EXPECT_TRUE(copy->Running());
                EXPECT_EQ(copy->Count("question no"), 1) << copy->Log();
            }
            EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
            EXPECT_EQ(copy->Count("question open"), 1) << copy->Log();
            EndStrayStandIns();
        }
    }
}

TEST_F(RunningPerson, CopyWithItsOwnBoxOpenIsClosedOnceThePersonClosesTheBox)
{
    std::unique_ptr<StandIn> copy = Start("close", "boxed", "--box-at-start");
    HWND box = copy->WaitForBox(5000);
    ASSERT_NE(box, (HWND)NULL) << copy->Log();
    RunningCall call;
    OpenAndChooseOk(call);
    Sleep(PERSON_TAKES_MS);
    EXPECT_FALSE(call.Wait(0)) << "the call gave up while the copy's box was open";
    EXPECT_EQ(copy->ClosesReceived(), 0) << "sent WM_CLOSE under the open box:\n" << copy->Log();
    EXPECT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "the box was torn down:\n" << copy->Log();
    DWORD closed = GetTickCount();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(call.Wait(5000)) << copy->Log();
    EXPECT_LT(GetTickCount() - closed, PROMPTLY_MS);
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(copy->WaitForExit(3000)) << copy->Log();
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    std::string log = copy->Log();
    EXPECT_LT(log.find("box closed"), log.find("close 1")) << log;
}

} // namespace
