// The dialog through the closing, as the person sees it: while it asks it watches, and ends by
// itself once the person has closed Pakrel2 themselves; after OK it stays up, names the copy it
// is closing by its title and says what it waits for; and Stop waiting (or Esc, or the caption's
// close) ends the closing within a second, leaving the copies not yet closed as they are.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

class RunningProgress : public StandInTest {
protected:
    // The sentence under the heading once it holds `wanted`, or what it held last after ms,
    // while the call is under way.
    std::string WaitForSentence(RunningCall &call, const std::string &wanted, DWORD ms = 8000)
    {
        DWORD start = GetTickCount();
        std::string sentence;
        do {
            if (call.Wait(0))
                return "(the call is over) " + sentence;
            sentence = call.Sentence();
            if (sentence.find(wanted) != std::string::npos)
                return sentence;
            Sleep(50);
        } while (GetTickCount() - start < ms);
        return sentence;
    }
};

TEST_F(RunningProgress, DialogEndsByItselfWhenThePersonClosesTheCopiesThemselves)
{
    std::unique_ptr<StandIn> first = Start("close", "first");
    std::unique_ptr<StandIn> second = Start("close", "second");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    // The person closes one copy from its own window: one is left, so the dialog goes on asking.
    PostMessageA(first->Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(first->WaitForExit(5000));
    EXPECT_FALSE(call.Wait(1000)) << "the dialog ended while a copy still runs";
    // And then the other: nothing is left to ask about.
    PostMessageA(second->Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(second->WaitForExit(5000));
    ASSERT_TRUE(call.Wait(3000)) << "the dialog stayed up with no copy left";
    EXPECT_EQ(call.Result(), 0);
}

// After OK the dialog names the copy by its title and says what the closing waits for.
struct Waiting {
    const char *title;
    const char *mode;
    const char *options;
    const char *says;
};

const Waiting WAITINGS[] = {
    { "the copy asks its question", "ask", "", "is asking you a question" },
    { "the copy saves its work", "slow", "--busy-ms 6000", "is saving its work" },
    { "the copy has a box of its own open", "close", "--box-at-start", "has a window open" },
    { "the copy does not answer", "hang", "", "is not responding" },
};

TEST_F(RunningProgress, ClosingFaceNamesTheCopyAndWhatItWaitsFor)
{
    for (const Waiting &waiting : WAITINGS) {
        SCOPED_TRACE(waiting.title);
        const std::string title = "Letters of May - Pakrel2";
        std::unique_ptr<StandIn> copy = Start(waiting.mode, "copy", std::string(waiting.options) + " --title \"" + title + "\"");
        if (std::string(waiting.options).find("--box-at-start") != std::string::npos) {
            ASSERT_NE(copy->WaitForBox(5000), (HWND)NULL) << copy->Log();
        }
        RunningCall call;
        OpenAndChooseOk(call);
        std::string sentence = WaitForSentence(call, waiting.says);
        EXPECT_NE(sentence.find(waiting.says), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(title), std::string::npos) << "the copy is not named: " << sentence;
        ASSERT_FALSE(call.Wait(0));
        EXPECT_EQ(call.Heading(), "Closing Pakrel2");
        EXPECT_EQ(call.ButtonText(IDCANCEL), "Stop waiting");
        EXPECT_FALSE(call.ButtonShown(IDOK));
        call.ClickButton(IDCANCEL);
        ASSERT_TRUE(call.Wait(PROMPTLY_MS));
        EXPECT_EQ(call.Result(), 1);
        EXPECT_LE(copy->ClosesReceived(), 1) << copy->Log();
        EndStrayStandIns();
    }
}

// Every way of stopping the wait ends the call within a second, while the copy asks its
// question: it got its one WM_CLOSE, its question stays open for the person, and the copy behind
// it is sent nothing. The copy's question is in front; a person who uses the keys clicks the
// dialog first.
struct StopCase {
    const char *title;
    bool keys;
    void (*stop)(const RunningCall &);
};

const StopCase STOPS[] = {
    { "Stop waiting clicked", false, [](const RunningCall &call) { call.ClickButton(IDCANCEL); } },
    { "caption's close", false, [](const RunningCall &call) { call.CloseFromCaption(); } },
    { "Esc pressed", true, [](const RunningCall &call) { call.PressKey(VK_ESCAPE); } },
    { "Enter on Stop waiting, which has the focus", true, [](const RunningCall &call) { call.PressKey(VK_RETURN); } },
};

TEST_F(RunningProgress, StopWaitingEndsTheClosingWithinASecond)
{
    for (const StopCase &stop : STOPS) {
        SCOPED_TRACE(stop.title);
        std::unique_ptr<StandIn> behind = Start("close", "behind");
        std::unique_ptr<StandIn> asking = Start("ask", "asking");
        // The asking copy stands in front, so that it is closed first.
        SetWindowPos(asking->Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RunningCall call;
        OpenAndChooseOk(call);
        HWND question = asking->WaitForQuestion(5000);
        ASSERT_NE(question, (HWND)NULL) << asking->Log();
        std::string sentence = WaitForSentence(call, "is asking you a question");
        ASSERT_NE(sentence.find("is asking you a question"), std::string::npos) << sentence;
        if (stop.keys) {
            ASSERT_TRUE(call.Activate()) << "no control of the dialog has the focus";
            EXPECT_EQ(call.Focus(), GetDlgItem(call.WaitForDialog(), IDCANCEL)) << "Stop waiting does not have the focus";
        }
        DWORD stopped = GetTickCount();
        stop.stop(call);
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_LT(GetTickCount() - stopped, PROMPTLY_MS) << "stopping took long";
        EXPECT_EQ(call.Result(), 1);
        EXPECT_EQ(asking->ClosesReceived(), 1) << asking->Log();
        EXPECT_TRUE(IsWindowVisible(question)) << "the copy's question was taken from the person";
        EXPECT_TRUE(behind->Running());
        EXPECT_EQ(behind->ClosesReceived(), 0) << behind->Log();
        EndStrayStandIns();
    }
}

} // namespace
