// The library under platform faults: every registry open and read, directory search and step of
// a search, attribute read, full path, code page conversion, heap block, font and the dialog
// itself is made to fail in turn, one occurrence at a time, while a ledger counts every key,
// search, block and font the library acquires against its release. Each fault must give the
// export's ordinary result and leave nothing open; so must 100,000 calls of each export, with
// faults and without.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/platform_ledger.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/var_table.h"

namespace {

const DWORD COPY_LIFETIME_MS = 30 * 60 * 1000;

struct Scenario {
    const char *title;
    std::function<int()> call;
    // Whether a result (and what the call left behind) is the export's ordinary one.
    std::function<bool(int)> ordinary;
    // How many calls the long run makes, with and without faults: a call that takes the whole
    // census of copies (every desktop, every process) costs a hundred times one that finds a
    // window, and a tenth of the calls still meets every fault many times over.
    long longRunCalls = 100000;
};

class FaultSuite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Chkpk2(), (HMODULE)NULL);
        EndStrayStandIns();
        // A record of a copy of Pakrel2 whose file has gone since.
        {
            StandInPlace place;
            place.program = StandInProgramAs(app_.Path(), "Pakrel232.exe");
            StandIn gone(place, "close", app_.Path() + "\\gone.log", 60000, "");
            ASSERT_TRUE(gone.Started());
            VarTable table("quiet", 4);
            ASSERT_EQ(Chkpk2Export("ClosePakrel2")(table.Params()), 0);
            goneRecord_ = table.Get("PK2RESTART");
            ASSERT_FALSE(goneRecord_.empty());
            ASSERT_TRUE(gone.WaitForExit(5000));
            ASSERT_TRUE(DeleteFileA(place.program.c_str()));
        }
        alice_ = Unique("ALICE");
        bob_ = Unique("BOB");
        carol_ = Unique("CAROL");
        // The users folder spelt as the library spells it: Wine finds a name given in another
        // case only by reading the folder, which would make up a fifth of each call here.
        app_.MakeFolder("USERS\\" + alice_);
        app_.MakeFolder("USERS\\" + bob_);
        app_.MakeFile("USERS\\" + carol_ + "\\OUTBASKT.TXT");
        app_.MakeFile("USERS\\NOTES.TXT");
        keys_.Add(alice_);
        keys_.Add(carol_);
        registration_.SetPath(app_.Path() + "\\");
        // The copy outlives the longest run below, so that it never ends in the middle of one.
        copy_.reset(new StandIn("close", app_.Path() + "\\copy.log", COPY_LIFETIME_MS));
        ASSERT_NE(copy_->Window(), (HWND)NULL);
        host_ = CreateWindowA("STATIC", "CHKPK2 fault suite host", WS_OVERLAPPEDWINDOW, 500, 60, 300, 200, NULL,
                              NULL, NULL, NULL);
        ASSERT_NE(host_, (HWND)NULL);
    }
    void TearDown() override
    {
        DestroyWindow(host_);
        copy_.reset();
        EndStrayStandIns();
    }

    // The calling thread with an active window of its own, as an installer's, or with none.
    void ShowHostWindow(bool shown)
    {
        if (shown && (!IsWindowVisible(host_) || GetActiveWindow() != host_)) {
            ShowWindow(host_, SW_SHOW);
            SetForegroundWindow(host_);
            SetActiveWindow(host_);
        } else if (!shown && IsWindowVisible(host_)) {
            ShowWindow(host_, SW_HIDE);
        }
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }

    // ListPakrel2Copies into a table whose value slots are valueWidth bytes: its result when the list it left
    // holds only whole lines (a place, a process id, a title, tab separated) and no more of them
    // than the copies it counted; a negative number otherwise.
    static int ListCopiesChecked(DWORD valueWidth)
    {
        VarTable table("PK2COPIES", 4, 32, valueWidth);
        int result = Chkpk2Export("ListPakrel2Copies")(table.Params());
        if (!table.Intact())
            return -100;
        std::string list = table.Get("PK2COPIES");
        if (list == "(absent)")
            return -101;
        int lines = 0;
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find("\r\n", start);
            std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            size_t tab = line.find('\t'), second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
            std::string where = line.substr(0, tab);
            bool known = where == "here" || where == "desktop" || where == "session" || where == "nowindow";
            if (!known || second == std::string::npos || second == tab + 1 ||
                line.find_first_not_of("0123456789", tab + 1) != second)
                return -102;
            ++lines;
            start = end == std::string::npos ? list.size() : end + 2;
        }
        return lines <= result ? result : -103;
    }

    // The scenarios: one call of each export on this installation.
    std::vector<Scenario> Scenarios()
    {
        std::vector<Scenario> scenarios;
        scenarios.push_back({ "CheckOutBaskets",
            [this] {
                CallBlock block(app_.Path());
                int result = Chkpk2Export("CheckOutBaskets")(block.Params());
                return block.Intact() ? result : -100;
            },
            [](int result) { return result == 0 || result == 1; } });
        scenarios.push_back({ "LoadUserList with the registered folder",
            [this] {
                VarTable table("USERLIST", 8);
                table.Add("PK2DIR", "0");
                int result = CallLoadUserList(table);
                if (!table.Intact())
                    return -100;
                // Whatever failed, the list holds only whole names of users with keys, and
                // FIRSTUSER is its first name or unwritten along with it.
                std::string list = table.Get("USERLIST");
                std::string first = table.Get("FIRSTUSER");
                if (list == "(absent)")
                    return first == "(absent)" ? result : -101;
                bool wellFormed = list.empty() ? first.empty() : list.compare(0, first.size(), first) == 0;
                for (const std::string &stranger : { bob_, std::string("NOTES.TXT") })
                    if (list.find(stranger) != std::string::npos)
                        wellFormed = false;
                return wellFormed ? result : -102;
            },
            [](int result) { return result == 0; } });
        scenarios.push_back({ "LoadUserList with the registered folder, as a standard user",
            [this] {
                ledger_.standardUser = true;
                VarTable table("USERLIST", 8);
                table.Add("PK2DIR", "0");
                int result = CallLoadUserList(table);
                ledger_.standardUser = false;
                // A registration read at all is read whole; without memory for the folder
                // PK2DIR is left as it was.
                std::string folder = table.Get("PK2DIR");
                if (!table.Intact() || (!folder.empty() && folder != app_.Path() && folder != "0"))
                    return -100;
                return result;
            },
            [](int result) { return result == 0; } });
        scenarios.push_back({ "CheckPakrel2Loaded, the person chooses Exit",
            [this] {
                ShowHostWindow(false);
                ledger_.dialogResult = 0;
                return Chkpk2Export("CheckPakrel2Loaded")(NULL);
            },
            [](int result) { return result == 1; } });
        scenarios.push_back({ "CheckPakrel2Loaded from the host's window, the person chooses Exit",
            [this] {
                ShowHostWindow(true);
                if (GetActiveWindow() != host_)
                    return -100;
                ledger_.dialogResult = 0;
                int result = Chkpk2Export("CheckPakrel2Loaded")(NULL);
                // The host's window is given back whatever failed.
                return IsWindowEnabled(host_) ? result : -101;
            },
            [](int result) { return result == 1; } });
        scenarios.push_back({ "IsPakrel2Running",
            [] { return Chkpk2Export("IsPakrel2Running")(NULL); },
            [](int result) { return result == 1; } });
        scenarios.push_back({ "ClosePakrel2 from the host's window, the person chooses Exit",
            [this] {
                ShowHostWindow(true);
                if (GetActiveWindow() != host_)
                    return -100;
                ledger_.dialogResult = 0;
                VarTable table("ask", 4);
                int result = Chkpk2Export("ClosePakrel2")(table.Params());
                // Nothing closed: the record is empty; the host's window is given back.
                return table.Intact() && table.Get("PK2RESTART").empty() && IsWindowEnabled(host_) ? result : -101;
            },
            [](int result) { return result == 1; } });
        scenarios.push_back({ "ListPakrel2Copies",
            [] { return ListCopiesChecked(1024); },
            [](int result) { return result == 0 || result == 1; }, 10000 });
        scenarios.push_back({ "RestartPakrel2, the copy recorded gone",
            [this] {
                VarTable table("", 4);
                table.Add("PK2RESTART", goneRecord_);
                int result = Chkpk2Export("RestartPakrel2")(table.Params());
                return table.Intact() && table.Get("PK2RESTART").empty() ? result : -100;
            },
            [](int result) { return result == 1; } });
        return scenarios;
    }

    // Fails the first, second, ... occurrence of each platform call in turn until a run makes no
    // more, then every occurrence at once: each run must give the ordinary result and leave
    // nothing open.
    void FailEachCallInTurn(const Scenario &scenario)
    {
        for (int call = 0; call < CALL_COUNT; ++call) {
            for (long occurrence = 1; occurrence < 200; ++occurrence) {
                ledger_.ClearPlan();
                ledger_.failAt[call] = occurrence;
                long faultsBefore = ledger_.faultsInjected;
                int result = scenario.call();
                bool injected = ledger_.faultsInjected != faultsBefore;
                EXPECT_TRUE(scenario.ordinary(result))
                    << scenario.title << ": " << PlatformCallName((PlatformCall)call) << " failing at call "
                    << occurrence << " gave " << result;
                EXPECT_TRUE(ledger_.Balanced())
                    << scenario.title << ": " << PlatformCallName((PlatformCall)call) << " failing at call "
                    << occurrence << ": " << ledger_.Describe();
                if (!injected)
                    break;
            }
            ledger_.ClearPlan();
            ledger_.failAlways[call] = true;
            int result = scenario.call();
            EXPECT_TRUE(scenario.ordinary(result))
                << scenario.title << ": " << PlatformCallName((PlatformCall)call) << " always failing gave " << result;
            EXPECT_TRUE(ledger_.Balanced()) << scenario.title << ": " << ledger_.Describe();
        }
    }

    ScratchFolder app_;
    UserKeys keys_;
    Registration registration_;
    std::unique_ptr<StandIn> copy_;
    HWND host_ = NULL;
    std::string alice_, bob_, carol_;
    std::string goneRecord_;
    PlatformLedger ledger_;
};

TEST_F(FaultSuite, LedgerKnowsEveryImportOfTheLibrary)
{
    LedgerScope scope(Chkpk2(), &ledger_);
    for (const std::string &name : scope.Missing())
        ADD_FAILURE() << "the ledger stands between " << name << ", which the library does not import";
    for (const std::string &name : scope.Unknown())
        ADD_FAILURE() << "the library imports " << name << ", which the ledger does not know";
}

TEST_F(FaultSuite, EachFaultGivesTheOrdinaryResultAndLeavesNothingOpen)
{
    LedgerScope scope(Chkpk2(), &ledger_);
    for (const Scenario &scenario : Scenarios())
        FailEachCallInTurn(scenario);
    EXPECT_GT(ledger_.faultsInjected, 0);
    EXPECT_TRUE(copy_->Running()) << "the copy was closed though the person chose Exit";
    EXPECT_EQ(copy_->ClosesReceived(), 0);
}

// The folder registered only for the current user: the library looks at both views of the
// local machine first, so every open, read and close of all three looks meets its fault.
TEST_F(FaultSuite, EachFaultOnTheWayToTheCurrentUsersRegistration)
{
    registration_.RemovePath();
    Registration forUser(HKEY_CURRENT_USER, TEST_APP_PATHS_USER_KEY, 0);
    forUser.SetPath(app_.Path() + "\\");
    LedgerScope scope(Chkpk2(), &ledger_);
    {
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", "0");
        ASSERT_EQ(CallLoadUserList(table), 0);
        ASSERT_EQ(table.Get("PK2DIR"), app_.Path()) << "the current user's registration was not found";
        EXPECT_EQ(ledger_.calls[CALL_REG_OPEN_KEY_EX], 2) << "both views' opens to read, after the create";
    }
    for (const Scenario &scenario : Scenarios()) {
        if (scenario.title == std::string("LoadUserList with the registered folder") ||
            scenario.title == std::string("LoadUserList with the registered folder, as a standard user"))
            FailEachCallInTurn(scenario);
    }
    EXPECT_GT(ledger_.faultsInjected, 0);
}

// A copy out of the library's reach, a process of the application's own file with no window,
// is found only in the list of processes: every fault on the way there gives an ordinary answer
// (0 once the list cannot be had, and the window search alone decides) and leaves no handle open.
TEST_F(FaultSuite, EachFaultOnTheWayThroughTheListOfProcesses)
{
    copy_.reset();
    EndStrayStandIns();
    StandInPlace place;
    place.program = StandInProgramAs(app_.Path(), "Pakrel232.exe");
    StandIn distant(place, "close", app_.Path() + "\\distant.log", COPY_LIFETIME_MS, "--no-window");
    ASSERT_TRUE(distant.Started()) << distant.Log();
    LedgerScope scope(Chkpk2(), &ledger_);
    const Scenario scenarios[] = {
        { "IsPakrel2Running, the copy out of reach", [] { return Chkpk2Export("IsPakrel2Running")(NULL); },
          [](int result) { return result == 0 || result == 1; } },
        { "ListPakrel2Copies, the copy out of reach", [] { return ListCopiesChecked(1024); },
          [](int result) { return result == 0 || result == 1; } },
        { "CheckPakrel2Loaded, the copy out of reach, the person chooses Exit",
          [this] {
              ShowHostWindow(false);
              ledger_.dialogResult = 0;
              return Chkpk2Export("CheckPakrel2Loaded")(NULL);
          },
          [](int result) { return result == 0 || result == 1; } },
    };
    for (const Scenario &scenario : scenarios) {
        ledger_.ClearPlan();
        EXPECT_EQ(scenario.call(), 1) << scenario.title << ": without faults the copy out of reach runs";
        FailEachCallInTurn(scenario);
    }
    EXPECT_GT(ledger_.faultsInjected, 0);
    EXPECT_TRUE(distant.Running());
    EXPECT_EQ(distant.ClosesReceived(), 0);
}

// A copy closed quietly and started again by an elevated installer, as the shell's child: every
// fault on the way (reading the copy, its token, the shell, the start) gives an ordinary answer
// and leaves nothing open, and no copy is started twice.
// The values a restart after a reboot put in the person's RunOnce, taken away; how many.
int RemoveRunOnceValues()
{
    int removed = 0;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return 0;
    for (;;) {
        char name[256];
        DWORD length = sizeof name;
        DWORD i = 0;
        bool found = false;
        while (RegEnumValueA(key, i++, name, &length, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
            length = sizeof name;
            if (std::string(name).compare(0, 16, "Pakrel2 restart ") == 0) {
                found = true;
                break;
            }
        }
        if (!found || RegDeleteValueA(key, name) != ERROR_SUCCESS)
            break;
        ++removed;
    }
    RegCloseKey(key);
    return removed;
}

// Each fault on the way from a closing to its restart: started again at once, or (param
// "reboot") put in the person's RunOnce, whose values are taken away after each round.
void FaultsOnTheWayToARestart(PlatformLedger &ledger_, const std::string &appPath, const char *param)
{
    EndStrayStandIns();
    StandInPlace place;
    place.program = StandInProgramAs(appPath, "Pakrel232.exe");
    LedgerScope scope(Chkpk2(), &ledger_);
    ledger_.elevatedInstaller = true;
    // One round: a copy up, closed with the record, and started again from it.
    int scheduled = 0;
    auto round = [&](const std::string &title) {
        EndStrayStandIns();
        StandIn copy(place, "close", appPath + "\\restart.log", 60000, "");
        if (!copy.Started() || copy.Window() == NULL) {
            ADD_FAILURE() << title << ": the copy did not come up";
            return;
        }
        VarTable table("quiet", 4);
        int closed = Chkpk2Export("ClosePakrel2")(table.Params());
        std::string record = table.Get("PK2RESTART");
        EXPECT_TRUE(closed == 0 || closed == 1) << title << ": ClosePakrel2 gave " << closed;
        EXPECT_NE(record, "(absent)") << title;
        VarTable again(param, 4);
        again.Add("PK2RESTART", record);
        int restarted = Chkpk2Export("RestartPakrel2")(again.Params());
        EXPECT_TRUE(restarted == 0 || restarted == 1) << title << ": RestartPakrel2 gave " << restarted;
        EXPECT_TRUE(table.Intact() && again.Intact()) << title;
        EXPECT_TRUE(ledger_.Balanced()) << title << ": " << ledger_.Describe();
        std::string log = copy.Log();
        size_t starts = 0;
        for (size_t at = log.find("started "); at != std::string::npos; at = log.find("started ", at + 1))
            ++starts;
        EXPECT_LE(starts, 2u) << title << ": started more than once again";
        scheduled = RemoveRunOnceValues();
    };
    ledger_.ClearPlan();
    round("without faults");
    if (param[0] != '\0') {
        EXPECT_EQ(scheduled, 1) << "the copy was not put in RunOnce";
    } else {
        EXPECT_GT(ledger_.calls[CALL_CREATE_PROCESS], 0) << "the copy was not started again";
        EXPECT_GT(ledger_.calls[CALL_UPDATE_ATTRIBUTE], 0) << "not started as the shell's child";
    }
    for (int call = 0; call < CALL_COUNT; ++call) {
        for (long occurrence = 1; occurrence < 50; ++occurrence) {
            ledger_.ClearPlan();
            ledger_.failAt[call] = occurrence;
            long faultsBefore = ledger_.faultsInjected;
            round(std::string(PlatformCallName((PlatformCall)call)) + " failing at call " + std::to_string(occurrence));
            if (ledger_.faultsInjected == faultsBefore)
                break;
        }
        ledger_.ClearPlan();
        ledger_.failAlways[call] = true;
        round(std::string(PlatformCallName((PlatformCall)call)) + " always failing");
    }
    ledger_.ClearPlan();
    EXPECT_GT(ledger_.faultsInjected, 0);
}

TEST_F(FaultSuite, EachFaultOnTheWayToARestart)
{
    copy_.reset();
    FaultsOnTheWayToARestart(ledger_, app_.Path(), "");
}

TEST_F(FaultSuite, EachFaultOnTheWayToARestartAfterAReboot)
{
    copy_.reset();
    FaultsOnTheWayToARestart(ledger_, app_.Path(), "reboot");
}

TEST_F(FaultSuite, SearchFailingPartWayKeepsTheUsersFoundBefore)
{
    LedgerScope scope(Chkpk2(), &ledger_);
    // Without faults: the full list, in search order.
    VarTable whole("USERLIST", 8);
    whole.Add("PK2DIR", "0");
    ASSERT_EQ(CallLoadUserList(whole), 0);
    std::string full = whole.Get("USERLIST");
    ASSERT_NE(full.find(alice_), std::string::npos);
    ASSERT_NE(full.find(carol_), std::string::npos);
    for (long step = 1; step < 10; ++step) {
        ledger_.ClearPlan();
        ledger_.failAt[CALL_FIND_NEXT_FILE] = step;
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(table), 0);
        std::string list = table.Get("USERLIST");
        EXPECT_EQ(full.compare(0, list.size(), list), 0) << "step " << step << ": [" << list << "] is not a start of [" << full << "]";
        EXPECT_TRUE(list.empty() || list.size() == full.size() || full.compare(list.size(), 2, "\r\n") == 0)
            << "step " << step << ": the list ends inside a name";
        EXPECT_TRUE(ledger_.Balanced()) << ledger_.Describe();
    }
}

// The long run of one export (a hundred thousand calls, or as many as its scenario says), with
// faults or without: each scenario and each of the two ways is a test of its own, so that the
// parts can run side by side.
const int SCENARIO_COUNT = 9;

class ManyCalls : public FaultSuite, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ManyCalls, HundredThousandCallsOfAnExportLeaveNothingOpen)
{
    const bool withFaults = std::get<1>(GetParam());
    LedgerScope scope(Chkpk2(), &ledger_);
    std::vector<Scenario> scenarios = Scenarios();
    ASSERT_EQ(scenarios.size(), (size_t)SCENARIO_COUNT) << "a scenario without its test below";
    const Scenario &scenario = scenarios[std::get<0>(GetParam())];
    long unusual = 0;
    long acquiredBefore = ledger_.acquired;
    for (long i = 0; i < scenario.longRunCalls; ++i) {
        ledger_.ClearPlan();
        if (withFaults) {
            // Each call meets one fault, at a different call and occurrence in turn.
            ledger_.failAt[i % CALL_COUNT] = 1 + (i / CALL_COUNT) % 3;
        }
        if (!scenario.ordinary(scenario.call()))
            ++unusual;
    }
    EXPECT_EQ(unusual, 0) << scenario.title << (withFaults ? ", with faults" : "");
    EXPECT_TRUE(ledger_.Balanced()) << scenario.title << (withFaults ? ", with faults: " : ": ") << ledger_.Describe();
    EXPECT_EQ(ledger_.acquired, ledger_.released);
    // The running-copy checks acquire nothing while a copy's window is there to find
    // (and once the person has chosen Exit).
    std::string title = scenario.title;
    if (title.compare(0, 18, "CheckPakrel2Loaded") != 0 && title.compare(0, 16, "IsPakrel2Running") != 0) {
        EXPECT_GT(ledger_.acquired, acquiredBefore) << scenario.title << " acquired nothing: the ledger saw no call";
    }
}

// Named by the scenario's place in Scenarios() and the way: ManyCalls.*/Scenario2WithFaults.
INSTANTIATE_TEST_SUITE_P(EachExport, ManyCalls,
                         ::testing::Combine(::testing::Range(0, SCENARIO_COUNT), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ManyCalls::ParamType> &info) {
                             return "Scenario" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "WithFaults" : "WithoutFaults");
                         });

} // namespace
