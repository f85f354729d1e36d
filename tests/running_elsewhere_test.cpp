// Copies out of the library's reach are still copies: a process of the application's own file
// (Pakrel232.exe, in any case of letters) on another desktop, or with no window at all, counts
// as running, is sent nothing, and the person is told in the dialog that it must be closed
// where it runs; programs of other names never count. Copies here are closed as ever, each once
// its process has ended, and the dialog then says what is left. Another user's session and a
// process list the system refuses are made at the library's imports.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/call_block.h"
#include "support/import_patch.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"
#include "support/var_table.h"

#include <algorithm>
#include <vector>

namespace {

const char TEMPLATE_SENTENCE[] = "Select OK To Close Down All Copies Of Pakrel2";

class RunningElsewhere : public StandInTest {
protected:
    // The stand-in program under a file name of the test's choosing, on a desktop of its own
    // or (with no desktop) here.
    StandInPlace As(const std::string &fileName, bool otherDesktop)
    {
        StandInPlace place;
        place.program = StandInProgramAs(folder_.Path(), fileName);
        if (otherDesktop)
            place.desktop = FreshDesktopName();
        return place;
    }

    static int IsRunning(void *block = NULL)
    {
        return Chkpk2Export("IsPakrel2Running")(static_cast<CallParams *>(block));
    }

    // What the copy received from the library: nothing, for a copy out of its reach.
    static void ExpectSentNothing(const StandIn &copy)
    {
        std::string log = copy.Log();
        EXPECT_EQ(copy.ClosesReceived(), 0) << log;
        EXPECT_EQ(log.find("raised"), std::string::npos) << log;
    }

    // The dialog's sentence once it holds `wanted`, while the call is under way. The bound is
    // generous: on a machine loaded by both suites and more, the face of a copy on another
    // desktop has once taken longer than 10 s to read as wanted.
    static std::string WaitForSentence(RunningCall &call, const std::string &wanted, DWORD ms = 30000)
    {
        DWORD start = GetTickCount();
        std::string sentence;
        while (!call.Wait(0) && (sentence = call.Sentence()).find(wanted) == std::string::npos &&
               GetTickCount() - start < ms)
            Sleep(50);
        return sentence;
    }

    // The dialog's heading once it reads `wanted`, while the call is under way.
    static std::string WaitForHeading(RunningCall &call, const std::string &wanted, DWORD ms = 30000)
    {
        DWORD start = GetTickCount();
        std::string heading;
        while (!call.Wait(0) && (heading = call.Heading()) != wanted && GetTickCount() - start < ms)
            Sleep(50);
        return heading;
    }
};

struct OutOfReach {
    const char *title;
    const char *fileName;
    bool otherDesktop;
    const char *options;
    const char *where; // the words that say where it runs
};

const OutOfReach OUT_OF_REACH[] = {
    { "on another desktop", "Pakrel232.exe", true, "", "on another desktop" },
    { "without a window", "Pakrel232.exe", false, "--no-window", "running without a window" },
    { "its file named in capitals, on another desktop", "PAKREL232.EXE", true, "", "on another desktop" },
};

TEST_F(RunningElsewhere, CopyOutOfReachRunsIsSentNothingAndThePersonIsToldWhereToCloseIt)
{
    for (const OutOfReach &where : OUT_OF_REACH) {
        SCOPED_TRACE(where.title);
        std::unique_ptr<StandIn> copy = StartAt(As(where.fileName, where.otherDesktop), "close", "distant", where.options);
        ASSERT_TRUE(copy->Started());
        CallBlock block("anything");
        EXPECT_EQ(IsRunning(), 1);
        EXPECT_EQ(IsRunning(block.Params()), 1);
        EXPECT_TRUE(block.Intact());
        {
            RunningCall call;
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL) << "nothing told the person";
            std::string sentence = call.Sentence();
            EXPECT_NE(sentence.find("cannot close it"), std::string::npos) << sentence;
            EXPECT_NE(sentence.find(where.where), std::string::npos) << sentence;
            EXPECT_FALSE(call.ButtonShown(IDOK)) << "OK is offered for a copy that cannot be closed";
            EXPECT_EQ(call.ButtonText(IDCANCEL), "Exit");
            call.ClickButton(IDCANCEL);
            ASSERT_TRUE(call.Wait(5000));
            EXPECT_EQ(call.Result(), 1);
        }
        // The copy is closed where it runs while the dialog says so: the dialog ends by itself.
        {
            RunningCall call;
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
            copy->End();
            ASSERT_TRUE(call.Wait(5000)) << "the dialog stayed up with no copy left";
            EXPECT_EQ(call.Result(), 0);
        }
        ExpectSentNothing(*copy);
        EXPECT_EQ(IsRunning(), 0);
        EndStrayStandIns();
    }
}

// Programs of another name are not the application, on another desktop or without a window.
TEST_F(RunningElsewhere, ProgramsOfOtherNamesNeverCount)
{
    std::unique_ptr<StandIn> longer = StartAt(As("Pakrel232x.exe", true), "close", "longer");
    std::unique_ptr<StandIn> shorter = StartAt(As("Pakrel2.exe", true), "close", "shorter");
    std::unique_ptr<StandIn> stand = StartAt(As("pk2app.exe", false), "close", "stand", "--no-window");
    ASSERT_TRUE(longer->Started() && shorter->Started() && stand->Started());
    EXPECT_EQ(IsRunning(), 0);
    RunningCall call;
    EXPECT_EQ(call.WaitForDialog(1000), (HWND)NULL) << "a dialog was shown for another program";
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 0);
    for (const StandIn *copy : { longer.get(), shorter.get(), stand.get() }) {
        EXPECT_TRUE(copy->Running());
        ExpectSentNothing(*copy);
    }
}

TEST_F(RunningElsewhere, CopyHereIsClosedAndTheDialogEndsBySayingWhatIsLeft)
{
    std::unique_ptr<StandIn> distant = StartAt(As("Pakrel232.exe", true), "close", "distant");
    std::unique_ptr<StandIn> here = Start("close", "here");
    ASSERT_TRUE(distant->Started());
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    // Copies here run: the dialog asks as it always does.
    EXPECT_TRUE(call.ButtonShown(IDOK));
    EXPECT_EQ(call.Sentence(), TEMPLATE_SENTENCE);
    call.PressKey(VK_RETURN);
    EXPECT_TRUE(here->WaitForExit(10000)) << here->Log();
    EXPECT_EQ(WaitForHeading(call, "Pakrel2 Is Still Running"), "Pakrel2 Is Still Running");
    ASSERT_FALSE(call.Wait(0)) << "the call ended before the person read what is left";
    std::string sentence = call.Sentence();
    EXPECT_NE(sentence.find("cannot close it"), std::string::npos) << sentence;
    EXPECT_EQ(call.ButtonText(IDCANCEL), "Exit");
    EXPECT_FALSE(call.ButtonShown(IDOK));
    call.ClickButton(IDCANCEL);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 1);
    EXPECT_EQ(here->ClosesReceived(), 1) << here->Log();
    EXPECT_TRUE(distant->Running());
    ExpectSentNothing(*distant);
}

// Another user's session, as Windows reports it for a copy of fast user switching or a terminal
// server (Wine runs every process in one session): another session's number, or, as Windows
// answers a user about another user's process, a refusal to tell.
DWORD otherSessionsProcess = 0;
ImportPatch *sessionPatch = NULL;

BOOL WINAPI OtherSessionFor(DWORD process, DWORD *session)
{
    BOOL known = sessionPatch->Original<decltype(&ProcessIdToSessionId)>()(process, session);
    if (known && process == otherSessionsProcess)
        *session += 1;
    return known;
}

BOOL WINAPI SessionRefusedFor(DWORD process, DWORD *session)
{
    if (process == otherSessionsProcess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return sessionPatch->Original<decltype(&ProcessIdToSessionId)>()(process, session);
}

struct OtherUsersSession {
    const char *title;
    const void *answer; // what ProcessIdToSessionId answers for the copy
};

const OtherUsersSession OTHER_USERS_SESSIONS[] = {
    { "another session", (const void *)OtherSessionFor },
    { "a session Windows refuses to tell", (const void *)SessionRefusedFor },
};

TEST_F(RunningElsewhere, CopyInAnotherUsersSessionIsNamedAsSuch)
{
    for (const OtherUsersSession &other : OTHER_USERS_SESSIONS) {
        SCOPED_TRACE(other.title);
        // On another desktop as well as in another session: the session decides, since another
        // user's desktops are out of this user's sight.
        std::unique_ptr<StandIn> distant = StartAt(As("Pakrel232.exe", true), "close", "distant");
        ASSERT_TRUE(distant->Started());
        ImportPatch patch(Chkpk2(), "KERNEL32.dll", "ProcessIdToSessionId", other.answer);
        ASSERT_TRUE(patch.Applied());
        sessionPatch = &patch;
        otherSessionsProcess = distant->ProcessId();
        EXPECT_EQ(IsRunning(), 1);
        {
            RunningCall call;
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
            std::string sentence = WaitForSentence(call, "for another user of this computer");
            EXPECT_NE(sentence.find("for another user of this computer"), std::string::npos) << sentence;
            call.ClickButton(IDCANCEL);
            ASSERT_TRUE(call.Wait(5000));
            EXPECT_EQ(call.Result(), 1);
        }
        ExpectSentNothing(*distant);
        distant.reset();
        EndStrayStandIns();
    }
}

HANDLE WINAPI RefusedSnapshot(DWORD, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// Without the list of processes, the windows the library reaches decide.
TEST_F(RunningElsewhere, ProcessListRefusedLeavesTheWindowSearchToDecide)
{
    ImportPatch patch(Chkpk2(), "KERNEL32.dll", "CreateToolhelp32Snapshot", (const void *)RefusedSnapshot);
    ASSERT_TRUE(patch.Applied());
    std::unique_ptr<StandIn> distant = StartAt(As("Pakrel232.exe", true), "close", "distant");
    ASSERT_TRUE(distant->Started());
    EXPECT_EQ(IsRunning(), 0);
    {
        RunningCall call;
        EXPECT_EQ(call.WaitForDialog(1000), (HWND)NULL);
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_EQ(call.Result(), 0);
    }
    std::unique_ptr<StandIn> here = Start("close", "here");
    EXPECT_EQ(IsRunning(), 1);
    RunningCall call;
    OpenAndChooseOk(call);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(here->WaitForExit(3000));
    ExpectSentNothing(*distant);
}

// A copy whose window goes at once and whose process then saves its work: closed once the
// process has ended, whatever the file is named; the application's own file would otherwise
// still count as running when the call returns.
struct SavingAfterItsWindow {
    const char *fileName;
};

const SavingAfterItsWindow SAVERS[] = { { "pk2app.exe" }, { "Pakrel232.exe" } };

TEST_F(RunningElsewhere, CopyIsClosedOnceItsProcessHasEnded)
{
    const DWORD SAVING_MS = 3000;
    for (const SavingAfterItsWindow &saver : SAVERS) {
        SCOPED_TRACE(saver.fileName);
        std::unique_ptr<StandIn> copy = StartAt(As(saver.fileName, false), "save-after-window", "saving",
                                                "--busy-ms " + std::to_string(SAVING_MS));
        ASSERT_NE(copy->Window(), (HWND)NULL);
        RunningCall call;
        ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
        DWORD pressed = GetTickCount();
        call.PressKey(VK_RETURN);
        // The window goes at once; the dialog says the copy is still saving.
        std::string sentence;
        DWORD start = GetTickCount();
        while (!call.Wait(0) && (sentence = call.Sentence()).find("is saving its work") == std::string::npos &&
               GetTickCount() - start < SAVING_MS)
            Sleep(50);
        EXPECT_NE(sentence.find("is saving its work"), std::string::npos) << sentence;
        ASSERT_TRUE(call.Wait(SAVING_MS + 10000));
        DWORD took = GetTickCount() - pressed;
        EXPECT_EQ(call.Result(), 0) << "a copy that was saving was reported as running:\n" << copy->Log();
        EXPECT_GE(took + 200, SAVING_MS) << "the call did not wait for the process";
        EXPECT_TRUE(copy->WaitForExit(0)) << "the call returned while the process was still saving";
        EXPECT_EQ(copy->Count("saved"), 1) << copy->Log();
        EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    }
}

// The list a script may log or show: one line for each copy, where it runs, its process and its
// title; each copy once, a copy whose window is here not listed again for its process.
std::vector<std::string> ListedLines(const std::string &list)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find("\r\n", at);
        lines.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list.size() : end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(RunningElsewhere, ListHasEachCopyOnceWithWhereItRuns)
{
    // A copy here under the application's own file name: its window is here, so it is listed
    // here and not again as a process.
    std::unique_ptr<StandIn> here = StartAt(As("Pakrel232.exe", false), "close", "here", "--title \"Ledger of ALICE\"");
    std::unique_ptr<StandIn> distant = StartAt(As("Pakrel232.exe", true), "close", "distant", "--title Distant");
    std::unique_ptr<StandIn> windowless = StartAt(As("Pakrel232.exe", false), "close", "windowless", "--no-window");
    // Greek, which the ANSI code page (1252) cannot spell: the title is left empty.
    std::unique_ptr<StandIn> greek = Start("close", "greek", "--title \xCE\xA9mega");
    ASSERT_TRUE(here->Started() && distant->Started() && windowless->Started() && greek->Started());
    const std::string pid = "\t";
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> lines = {
            "here\t" + std::to_string(here->ProcessId()) + "\tLedger of ALICE",
            "here\t" + std::to_string(greek->ProcessId()) + "\t",
            "desktop\t" + std::to_string(distant->ProcessId()) + "\tDistant",
            "nowindow\t" + std::to_string(windowless->ProcessId()) + "\t",
        };
        std::sort(lines.begin(), lines.end());
        return lines;
    }();
    {
        VarTable table("COPIES", 4);
        EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(table.Params()), 4);
        EXPECT_EQ(ListedLines(table.Get("COPIES")), expected);
        EXPECT_TRUE(table.Intact());
    }
    // A slot too small for every line: whole lines only, and the count of every copy.
    {
        VarTable table("COPIES", 4, 32, 40);
        EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(table.Params()), 4);
        std::string list = table.Get("COPIES");
        EXPECT_LT(list.size(), 40u);
        for (const std::string &line : ListedLines(list))
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << "a cut line: " << line;
        EXPECT_TRUE(table.Intact());
    }
    // No variable named: the copies are counted, and nothing is written.
    {
        CallBlock block("");
        EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(block.Params()), 4);
        EXPECT_TRUE(block.Intact());
        EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(NULL), 4);
    }
    for (const StandIn *copy : { here.get(), distant.get(), windowless.get(), greek.get() })
        ExpectSentNothing(*copy);
}

// A title as the list gives it: every character that could break a script's lines or fields a
// blank, and the whole title however long.
TEST_F(RunningElsewhere, ListGivesEachTitleWholeOnOneLine)
{
    std::unique_ptr<StandIn> copy = Start("close", "titled", "--title Plain");
    ASSERT_TRUE(copy->Started() && copy->Window() != NULL);
    const std::wstring ledger300 = L"Ledger " + std::wstring(293, L'x');
    const struct {
        const char *name;
        std::wstring title;
        std::string listed;
    } cases[] = {
        { "tab, CR and LF", L"A\tB\rC\nD", "A B C D" },
        { "vertical tab and form feed", L"A\vB\fC", "A B C" },
        { "other control characters", L"A\x01" L"B\x1B" L"C\x1F" L"D", "A B C D" },
        { "line and paragraph separators", L"A\x2028" L"B\x2029" L"C", "A B C" },
        { "300 characters", ledger300, std::string(ledger300.begin(), ledger300.end()) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetWindowTextW(copy->Window(), c.title.c_str()));
        VarTable table("COPIES", 4, 32, 4096);
        EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(table.Params()), 1);
        EXPECT_EQ(table.Get("COPIES"), "here\t" + std::to_string(copy->ProcessId()) + "\t" + c.listed);
        EXPECT_TRUE(table.Intact());
    }
    // A title past what any window shows is cut where the list says so.
    ASSERT_TRUE(SetWindowTextW(copy->Window(), std::wstring(5000, L'y').c_str()));
    VarTable table("COPIES", 4, 32, 16384);
    EXPECT_EQ(Chkpk2Export("ListPakrel2Copies")(table.Params()), 1);
    const std::string list = table.Get("COPIES");
    const std::string head = "here\t" + std::to_string(copy->ProcessId()) + "\t";
    EXPECT_EQ(list, head + std::string(4092, 'y') + "...");
    ExpectSentNothing(*copy);
}

} // namespace
