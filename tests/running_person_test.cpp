// Copies busy with their person: a question about closing, wherever the copy asks it (with or
// without an owner, while WM_CLOSE is handled or after it returns, a moment later, on a second
// thread, inside its main window), asked by a copy that was minimised and came back with its
// palette to ask, and a box of the copy's own left open when the person chooses OK. Each copy
// gets one WM_CLOSE, never a second, is waited for as long as the person takes, and the
// person's answer decides.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/import_patch.h"
#include "support/library.h"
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
    { "question opened 600 ms after WM_CLOSE returns", "ask-later", "--ask-after 600" },
    { "question on a second thread of the copy", "ask-thread", "" },
    { "question inside the main window", "ask-inside", "" },
    { "minimised with its palette, owned question", "ask", "--palette --minimized" },
    { "minimised with its palette, ownerless question", "ask", "--ownerless --palette --minimized" },
    { "minimised with its palette, question on a second thread", "ask-thread", "--palette --minimized" },
};

// The person's answer to the copy's question: a box's button, or one inside its window.
void Answer(HWND question, bool inside, int answer)
{
    if (inside)
        PostMessageA(question, BM_CLICK, 0, 0);
    else
        PostMessageA(question, WM_COMMAND, answer, 0);
}

// Each kind of question is a test of its own, so that the kinds can run side by side.
class RunningPersonAsked : public RunningPerson, public ::testing::WithParamInterface<QuestionKind> {};

TEST_P(RunningPersonAsked, QuestionIsWaitedForAndItsAnswerDecides)
{
    const QuestionKind &kind = GetParam();
    for (int answer : { IDYES, IDNO }) {
        SCOPED_TRACE(std::string(kind.title) + (answer == IDYES ? ", Yes" : ", No"));
        std::unique_ptr<StandIn> copy = Start(kind.mode, "asking", kind.options);
        bool inside = std::string(kind.mode) == "ask-inside";
        bool minimised = std::string(kind.options).find("--minimized") != std::string::npos;
        if (minimised) {
            ASSERT_TRUE(IsIconic(copy->Window()));
            ASSERT_FALSE(IsWindowVisible(copy->Palette())) << "a minimised copy's palette shows";
        }
        RunningCall call;
        OpenAndChooseOk(call);
        HWND question = inside ? copy->WaitForInsideButton(answer == IDYES ? "Yes" : "No", 5000)
                               : copy->WaitForQuestion(5000);
        ASSERT_NE(question, (HWND)NULL) << copy->Log();
        if (minimised) {
            EXPECT_FALSE(IsIconic(copy->Window())) << "the copy asks out of sight";
            EXPECT_TRUE(IsWindowVisible(copy->Palette())) << "the palette did not come back";
        }
        Sleep(PERSON_TAKES_MS);
        ASSERT_FALSE(call.Wait(0)) << "the call returned while the copy's question was open:\n" << copy->Log();
        EXPECT_EQ(copy->ClosesReceived(), 1) << "sent WM_CLOSE while its question was open:\n" << copy->Log();
        DWORD answered = GetTickCount();
        Answer(question, inside, answer);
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

// Named by the kind's title in words run together: EachKind/RunningPersonAsked.*/OwnedQuestion...
INSTANTIATE_TEST_SUITE_P(EachKind, RunningPersonAsked, ::testing::ValuesIn(QUESTIONS),
                         [](const ::testing::TestParamInfo<QuestionKind> &info) {
                             std::string name;
                             bool wordStarts = true;
                             for (const char *c = info.param.title; *c != '\0'; ++c) {
                                 bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
                                 bool digit = *c >= '0' && *c <= '9';
                                 if (letter || digit)
                                     name += wordStarts && letter ? (char)(*c & ~0x20) : *c;
                                 wordStarts = !letter && !digit;
                             }
                             return name;
                         });

// A box of the copy's own is open when the person chooses OK; the person may have minimised the
// copy since, which hides the box with it, as Windows does: the copy is restored, so that the
// person sees the box, and is closed once the person has closed the box.
TEST_F(RunningPerson, CopyWithItsOwnBoxOpenIsClosedOnceThePersonClosesTheBox)
{
    for (bool minimised : { false, true }) {
        SCOPED_TRACE(minimised ? "minimised with its box" : "its box in sight");
        std::unique_ptr<StandIn> copy = Start("close", "boxed", "--box-at-start");
        HWND box = copy->WaitForBox(5000);
        ASSERT_NE(box, (HWND)NULL) << copy->Log();
        if (minimised) {
            ShowWindow(copy->Window(), SW_MINIMIZE);
            ASSERT_TRUE(IsIconic(copy->Window()));
            // The copy's own thread hides its box as it is minimised, which on a busy machine
            // comes a moment later.
            ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(box); }, 10000)) << "the minimised copy's box still shows";
        }
        RunningCall call;
        OpenAndChooseOk(call);
        Sleep(PERSON_TAKES_MS);
        ASSERT_FALSE(call.Wait(0)) << "the call gave up while the copy's box was open";
        EXPECT_EQ(copy->ClosesReceived(), 0) << "sent WM_CLOSE under the open box:\n" << copy->Log();
        EXPECT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "the box is out of the person's sight:\n" << copy->Log();
        EXPECT_FALSE(IsIconic(copy->Window()));
        DWORD closed = GetTickCount();
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(call.Wait(5000)) << copy->Log();
        EXPECT_LT(GetTickCount() - closed, PROMPTLY_MS);
        EXPECT_EQ(call.Result(), 0);
        EXPECT_TRUE(copy->WaitForExit(3000)) << copy->Log();
        EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
        std::string log = copy->Log();
        EXPECT_LT(log.find("box closed"), log.find("close 1")) << log;
        EndStrayStandIns();
    }
}

// What the library let a copy do, and when it sent WM_CLOSE, in the order it did them. Windows
// lets a program take the foreground only when the foreground program allows it; Wine has no
// such lock, so the permission is read where the library asks for it.
std::vector<std::string> *events = NULL;
ImportPatch *allowPatch = NULL;
ImportPatch *sendPatch = NULL;

BOOL WINAPI RecordingAllowSetForegroundWindow(DWORD process)
{
    events->push_back("allow " + std::to_string(process));
    return allowPatch->Original<decltype(&AllowSetForegroundWindow)>()(process);
}

LRESULT WINAPI RecordingSendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                           UINT timeoutMs, PDWORD_PTR result)
{
    if (message == WM_CLOSE)
        events->push_back("close " + std::to_string(reinterpret_cast<ULONG_PTR>(window)));
    return sendPatch->Original<decltype(&SendMessageTimeoutA)>()(window, message, wParam, lParam, flags, timeoutMs,
                                                                 result);
}

TEST_F(RunningPerson, MinimisedCopyIsRestoredAndMayTakeTheForegroundBeforeItIsAsked)
{
    std::unique_ptr<StandIn> copy = Start("ask", "asking", "--minimized");
    ASSERT_TRUE(IsIconic(copy->Window()));
    DWORD process = 0;
    GetWindowThreadProcessId(copy->Window(), &process);
    std::vector<std::string> seen;
    events = &seen;
    ImportPatch allow(Chkpk2(), "USER32.dll", "AllowSetForegroundWindow", (const void *)RecordingAllowSetForegroundWindow);
    ImportPatch send(Chkpk2(), "USER32.dll", "SendMessageTimeoutA", (const void *)RecordingSendMessageTimeout);
    ASSERT_TRUE(allow.Applied());
    ASSERT_TRUE(send.Applied());
    allowPatch = &allow;
    sendPatch = &send;
    {
        RunningCall call;
        OpenAndChooseOk(call);
        HWND question = copy->WaitForQuestion(5000);
        ASSERT_NE(question, (HWND)NULL) << copy->Log();
        EXPECT_FALSE(IsIconic(copy->Window())) << "the copy asks out of sight";
        PostMessageA(question, WM_COMMAND, IDYES, 0);
        ASSERT_TRUE(call.Wait(5000)) << copy->Log();
        EXPECT_EQ(call.Result(), 0);
    }
    events = NULL;
    std::string log = copy->Log();
    EXPECT_LT(log.find("restored"), log.find("close 1")) << "asked while minimised:\n" << log;
    const std::string allowed = "allow " + std::to_string(process);
    const std::string closed = "close " + std::to_string(reinterpret_cast<ULONG_PTR>(copy->Window()));
    std::string order;
    for (const std::string &event : seen)
        order += event + "; ";
    ASSERT_EQ(std::count(seen.begin(), seen.end(), closed), 1) << order;
    auto allowAt = std::find(seen.begin(), seen.end(), allowed);
    EXPECT_TRUE(allowAt < std::find(seen.begin(), seen.end(), closed)) << "not allowed the foreground before WM_CLOSE: " << order;
}

} // namespace
