// No copy is dropped without a word. A copy on this desktop that the closing cannot close (its
// messages refused, as Windows refuses a program that runs with higher rights; not responding
// before it is asked; hidden on WM_CLOSE with its process running; keeping its window) keeps
// the dialog up on a face that names it, says why and what to do, and waits for Exit or for the
// copy to end. Every copy left, and every place out of reach where copies run, is told at once,
// one a line, and the list follows them as they end. While the dialog shows the closing, a
// copy's window goes under it, never over it, and the copy's own question comes up in front of
// both. A copy whose window comes up while the dialog asks is offered for closing.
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

const char STILL_RUNNING[] = "Pakrel2 Is Still Running";
const char WHAT_TO_DO[] = "Close it yourself, then this window goes on by itself.";
const char TEMPLATE_SENTENCE[] = "Select OK To Close Down All Copies Of Pakrel2";
const char COPY_TITLE[] = "Ledger of ALICE";

// Every message the library sends to one window refused, as Windows refuses messages to a
// program that runs with higher rights than the sender (UIPI): the call fails with
// ERROR_ACCESS_DENIED.
HWND refusingWindow = NULL;
ImportPatch *sendPatch = NULL;

LRESULT WINAPI SendRefusedByHigherRights(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                         UINT ms, PDWORD_PTR result)
{
    if (window == refusingWindow) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return sendPatch->Original<decltype(&SendMessageTimeoutA)>()(window, message, wParam, lParam, flags, ms, result);
}

class RunningTold : public StandInTest {
protected:
    static std::string WaitForHeading(RunningCall &call, const std::string &wanted, DWORD ms)
    {
        std::string heading;
        WaitUntil([&] { return call.Wait(0) || (heading = call.Heading()) == wanted; }, ms);
        return heading;
    }

    // The window's place among the top-level windows, front to back; -1 when it is not one.
    static int FrontToBack(HWND window)
    {
        int place = 0;
        for (HWND at = GetTopWindow(NULL); at != NULL; at = GetWindow(at, GW_HWNDNEXT), ++place)
            if (at == window)
                return place;
        return -1;
    }
};

struct Unclosable {
    const char *title;
    const char *mode;
    bool higherRights; // its messages refused
    const char *why;   // the words that say why it is still running
    int closes;        // the WM_CLOSE it receives: one, or none when it could not be sent
    bool personExits;  // the person chooses Exit; otherwise the copy ends
};

const Unclosable UNCLOSABLE[] = {
    { "runs with administrator rights", "close", true, "runs with administrator rights", 0, true },
    { "not responding before it is asked", "hang", false, "is not responding", 0, false },
    { "hides its window on WM_CLOSE", "hide", false, "is still running without a window", 1, false },
    { "keeps its window and asks nothing", "refuse", false, "stayed open when asked to close", 1, true },
};

TEST_F(RunningTold, CopyTheClosingCannotCloseIsNamedWithWhyAndWhatToDo)
{
    for (const Unclosable &copyCase : UNCLOSABLE) {
        SCOPED_TRACE(copyCase.title);
        std::unique_ptr<StandIn> copy = Start(copyCase.mode, "unclosable", std::string("--title \"") + COPY_TITLE + "\"");
        ASSERT_NE(copy->Window(), (HWND)NULL);
        std::unique_ptr<ImportPatch> patch;
        if (copyCase.higherRights) {
            patch.reset(new ImportPatch(Chkpk2(), "USER32.dll", "SendMessageTimeoutA", (const void *)SendRefusedByHigherRights));
            ASSERT_TRUE(patch->Applied());
            sendPatch = patch.get();
            refusingWindow = copy->Window();
        }
        RunningCall call;
        OpenAndChooseOk(call);
        EXPECT_EQ(WaitForHeading(call, STILL_RUNNING, CLOSING_BOUND_MS), STILL_RUNNING)
            << "the dialog went without a word for a copy left running";
        ASSERT_FALSE(call.Wait(0)) << "the call returned with the copy running and nobody told";
        std::string sentence = call.Sentence();
        EXPECT_NE(sentence.find(std::string("\"") + COPY_TITLE + "\""), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(copyCase.why), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(WHAT_TO_DO), std::string::npos) << sentence;
        EXPECT_FALSE(call.ButtonShown(IDOK));
        EXPECT_EQ(call.ButtonText(IDCANCEL), "Exit");
        // The face waits: for the person, or for the copy.
        EXPECT_FALSE(call.Wait(PROMPTLY_MS)) << "the told face did not wait";
        if (copyCase.personExits) {
            call.ClickButton(IDCANCEL);
            ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5));
            EXPECT_EQ(call.Result(), 1);
            EXPECT_TRUE(copy->Running());
        } else {
            // Closed by the person where it runs: the call goes on by itself within a second of
            // the copy's end.
            copy->End();
            DWORD ended = GetTickCount();
            ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5)) << "the dialog stayed up with the copy gone";
            EXPECT_LE(GetTickCount() - ended, PROMPTLY_MS) << "the dialog took too long to see the copy end";
            EXPECT_EQ(call.Result(), 0);
        }
        EXPECT_EQ(copy->ClosesReceived(), copyCase.closes) << copy->Log();
        patch.reset();
        copy.reset();
        EndStrayStandIns();
    }
}

TEST_F(RunningTold, MaximisedCopyGoesUnderTheDialogAndItsQuestionComesUpInFront)
{
    std::unique_ptr<StandIn> copy = Start("ask", "maximised", "--maximized");
    ASSERT_TRUE(IsZoomed(copy->Window()));
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    call.PressKey(VK_RETURN);
    HWND question = copy->WaitForQuestion(10000);
    ASSERT_NE(question, (HWND)NULL) << copy->Log();
    ASSERT_TRUE(WaitUntil([&] { return copy->Count("raised") > 0; })) << "the copy was not brought up:\n"
                                                                       << copy->Log();
    // Front to back: the copy's question, the dialog with its Stop waiting, the copy.
    EXPECT_LT(FrontToBack(question), FrontToBack(dialog)) << "the copy's question is behind the dialog";
    EXPECT_LT(FrontToBack(dialog), FrontToBack(copy->Window())) << "the copy's window covers the dialog";
    EXPECT_EQ(call.ButtonText(IDCANCEL), "Stop waiting");
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(copy->ClosesReceived(), 1);
}

TEST_F(RunningTold, CopyWhoseWindowComesUpWhileTheDialogAsksIsOfferedForClosing)
{
    StandInPlace place;
    place.program = StandInProgramAs(folder_.Path(), "Pakrel232.exe");
    std::unique_ptr<StandIn> copy = StartAt(place, "close", "starting", "--window-after 2500");
    ASSERT_TRUE(copy->Started());
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    // Only its process runs yet: where it runs, in true words, and Exit alone.
    std::string sentence;
    WaitUntil([&] { return (sentence = call.Sentence()).find("running without a window") != std::string::npos; }, 5000);
    EXPECT_NE(sentence.find("running without a window"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("another desktop"), std::string::npos) << sentence;
    // Its window comes up: the dialog asks again, OK with the focus.
    ASSERT_TRUE(WaitUntil([&] { return call.ButtonShown(IDOK); }, 10000)) << "OK never came back:\n" << copy->Log();
    EXPECT_EQ(call.Sentence(), TEMPLATE_SENTENCE);
    EXPECT_EQ(call.Heading(), "Pakrel2 Is Running");
    ASSERT_TRUE(WaitUntil([&] { return GetDlgCtrlID(call.Focus()) == IDOK; }));
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(copy->WaitForExit(5000));
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

// The texts set in one control of the dialog, counted on the dialog's thread: a text set again,
// even the same, is drawn again.
WNDPROC countedProc = NULL;
volatile LONG textsSet = 0;

LRESULT CALLBACK CountTextsSet(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT)
        InterlockedIncrement(&textsSet);
    return CallWindowProcW(countedProc, window, message, wParam, lParam);
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end;; at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return lines;
    }
}

const char ON_ANOTHER_DESKTOP[] =
    "Pakrel2 is open on another desktop. This installer cannot close it there; it must be closed where it runs.";
const char WITHOUT_A_WINDOW[] = "Pakrel2 is running without a window. This installer cannot close it.";

TEST_F(RunningTold, EverythingLeftIsListedAndTheListFollowsTheCopiesAsTheyEnd)
{
    const DWORD LIFETIME_MS = 180000;
    std::unique_ptr<StandIn> staying = Start("refuse", "staying", "--title \"Ledger of ALICE\"", LIFETIME_MS);
    std::unique_ptr<StandIn> hung = Start("hang", "hung", "--title \"Ledger of BOB\"", LIFETIME_MS);
    StandInPlace distantPlace;
    distantPlace.program = StandInProgramAs(folder_.Path(), "Pakrel232.exe");
    StandInPlace windowlessPlace = distantPlace;
    distantPlace.desktop = FreshDesktopName();
    std::unique_ptr<StandIn> distant = StartAt(distantPlace, "close", "distant", "", LIFETIME_MS);
    std::unique_ptr<StandIn> windowless = StartAt(windowlessPlace, "close", "windowless", "--no-window", LIFETIME_MS);
    ASSERT_TRUE(distant->Started() && windowless->Started());
    const std::string alice = "\"Ledger of ALICE\" stayed open when asked to close.";
    const std::string bob = "\"Ledger of BOB\" is not responding.";

    RunningCall call;
    OpenAndChooseOk(call);
    ASSERT_EQ(WaitForHeading(call, STILL_RUNNING, CLOSING_BOUND_MS * 3), STILL_RUNNING)
        << "the dialog went without a word for the copies left running";
    // Both copies left, in the order they were left, then the places out of reach, then what to
    // do: all at once, on the first face that tells.
    std::vector<std::string> lines = Lines(call.Sentence());
    ASSERT_EQ(lines.size(), 5u) << call.Sentence();
    EXPECT_TRUE((lines[0] == alice && lines[1] == bob) || (lines[0] == bob && lines[1] == alice)) << call.Sentence();
    EXPECT_EQ(lines[2], ON_ANOTHER_DESKTOP);
    EXPECT_EQ(lines[3], WITHOUT_A_WINDOW);
    EXPECT_EQ(lines[4], WHAT_TO_DO);
    EXPECT_FALSE(call.ButtonShown(IDOK));
    EXPECT_EQ(call.ButtonText(IDCANCEL), "Exit");

    // While nothing changes, the list is not set again: it would be drawn again each time.
    HWND sentence = GetWindow(GetDlgItem(call.WaitForDialog(), 1000), GW_HWNDNEXT);
    textsSet = 0;
    countedProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(sentence, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountTextsSet)));
    ASSERT_NE(countedProc, (WNDPROC)NULL);
    Sleep(1500);
    EXPECT_EQ(textsSet, 0) << "the unchanged list was set again";

    // Each end is seen: the list loses what has ended, and the dialog ends with the last.
    std::string shown;
    auto listReads = [&](const std::vector<std::string> &wanted) {
        return WaitUntil([&] { return call.Wait(0) || Lines(shown = call.Sentence()) == wanted; }, 5000);
    };
    windowless->End();
    EXPECT_TRUE(listReads({ lines[0], lines[1], ON_ANOTHER_DESKTOP, WHAT_TO_DO })) << shown;
    EXPECT_GT(textsSet, 0);
    SetWindowLongPtrW(sentence, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countedProc));
    staying->End();
    EXPECT_TRUE(listReads({ bob, ON_ANOTHER_DESKTOP, WHAT_TO_DO })) << shown;
    // One thing left is told in a sentence, as the dialog tells of anything alone.
    hung->End();
    EXPECT_TRUE(listReads({ ON_ANOTHER_DESKTOP })) << shown;
    EXPECT_FALSE(call.Wait(0));
    distant->End();
    ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5)) << "the dialog stayed up with every copy gone";
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(staying->ClosesReceived(), 1) << staying->Log();
    EXPECT_EQ(distant->ClosesReceived(), 0) << distant->Log();
}

} // namespace
