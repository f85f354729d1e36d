// chkpk2 close and chkpk2 restart, run as a batch file or an installer runs them: the copies
// closed for an update, quietly or after the person's answer, recorded in a file made new for
// the caller alone, and started again from it once, when the file is the caller's and the record
// the closing's. The program runs as the person (a shim plays the unelevated token that Wine
// does not give) unless a test says otherwise; the stand-ins lie in the registered folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/stand_in_test.h"

namespace {

const DWORD RUN_BOUND_MS = 30000;

// A file that cannot be opened reads as "", the same as an emptied one, so an empty result alone
// does not prove that the file exists.
std::string ReadText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Binary mode keeps a "\r\n" in the text byte for byte, and whatever the file held before is
// replaced.
void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

struct Answer {
    DWORD exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

class CliRestart : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        place_.program = StandInProgramAs(folder_.Path(), "Pakrel232.exe");
        registration_.SetPath(folder_.Path());
        record_ = folder_.Path() + "\\record.txt";
        // Where the shim notes each file chkpk2.exe makes new, with the DACL it asks for.
        shimLog_ = folder_.Path() + "\\shim.log";
        SetEnvironmentVariableA("PK2_SHIM_LOG", shimLog_.c_str());
    }

    Answer Run(const std::string &arguments, bool pressOk = false, bool asThePerson = true)
    {
        ProgramStart start;
        if (asThePerson)
            start.shim = ProgramBeside(L"person_rule.dll");
        ProgramRun run(L"\"" + ProgramBeside(L"chkpk2.exe") + L"\" " + Widen(arguments), output_.Path(), true, start);
        EXPECT_TRUE(run.Started());
        if (pressOk) {
            HWND dialog = WaitForDialogOf(run.ProcessId(), "Pakrel2 Checker", 10000);
            EXPECT_NE(dialog, (HWND)NULL) << "no dialog for chkpk2 " << arguments;
            if (dialog != NULL)
                PressKeyIn(dialog, VK_RETURN);
        }
        EXPECT_TRUE(run.Wait(RUN_BOUND_MS)) << "chkpk2 " << arguments << " did not end";
        return Answer{ run.ExitCode(), run.OutLines(), run.ErrLines() };
    }

    std::unique_ptr<StandIn> StartCopy(const std::string &name)
    {
        return StartAt(place_, "close", name, "--log-start --title \"a ledger\"");
    }

    // Counts log lines beginning with "started ". The log outlives the first process, so a copy
    // closed and restarted once gives 2.
    static size_t Starts(const StandIn &copy)
    {
        std::istringstream lines(copy.Log());
        std::string line;
        size_t starts = 0;
        while (std::getline(lines, line))
            starts += line.compare(0, 8, "started ") == 0 ? 1 : 0;
        return starts;
    }

    StandInPlace place_;
    Registration registration_;
    std::string record_;
    std::string shimLog_;
    ScratchFolder output_;
};

TEST_F(CliRestart, CloseQuietlyThenRestartBringsTheCopyBackOnce)
{
    std::unique_ptr<StandIn> copy = StartCopy("quiet");
    Answer closed = Run("close --quiet --remember \"" + record_ + "\"");
    EXPECT_EQ(closed.exitCode, 0u);
    EXPECT_EQ(closed.out, std::vector<std::string>{ "Pakrel2 is not running." });
    EXPECT_TRUE(copy->WaitForExit(5000)) << copy->Log();
    std::string record = ReadText(record_);
    ASSERT_FALSE(record.empty());
    // Printable ASCII alone also rules out line ends, so the record is a single line.
    for (unsigned char c : record)
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << record;

    Answer restarted = Run("restart \"" + record_ + "\"");
    EXPECT_EQ(restarted.exitCode, 0u);
    EXPECT_EQ(restarted.out, std::vector<std::string>{ "Every copy of Pakrel2 recorded was started again." });
    // Polled, because chkpk2 may end before the new copy has written its log line.
    EXPECT_TRUE(WaitUntil([&] { return Starts(*copy) == 2; })) << copy->Log();
    EXPECT_EQ(ReadText(record_), "") << "the record was not used up";
    // Nothing more the second time.
    EXPECT_EQ(Run("restart \"" + record_ + "\"").exitCode, 0u);
    EXPECT_EQ(Starts(*copy), 2u);
    EXPECT_NE(FindWindowA("pkctl_frame", NULL), (HWND)NULL);
}

TEST_F(CliRestart, CloseAsksThePersonAndRecordsWhatTheyClosed)
{
    std::unique_ptr<StandIn> copy = StartCopy("asked");
    Answer closed = Run("close --remember \"" + record_ + "\"", true);
    EXPECT_EQ(closed.exitCode, 0u);
    EXPECT_TRUE(copy->WaitForExit(5000));
    // A record written by an editor ends with a line end, which is no part of it.
    WriteText(record_, ReadText(record_) + "\r\n");
    EXPECT_EQ(Run("restart \"" + record_ + "\"").exitCode, 0u);
    EXPECT_TRUE(WaitUntil([&] { return Starts(*copy) == 2; })) << copy->Log();
}

// The DACL of the file, as SDDL.
std::string FileDacl(const std::string &path)
{
    PSECURITY_DESCRIPTOR security = NULL;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, NULL, NULL, &security) !=
        ERROR_SUCCESS)
        return "(unread)";
    LPSTR text = NULL;
    std::string dacl = ConvertSecurityDescriptorToStringSecurityDescriptorA(security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                            &text, NULL) ? text : "(unread)";
    LocalFree(text);
    LocalFree(security);
    return dacl;
}

std::string CallerSid()
{
    HANDLE token = NULL;
    BYTE room[256];
    DWORD size = 0;
    LPSTR sid = NULL;
    std::string text;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, room, sizeof room, &size) && ConvertSidToStringSidA(((TOKEN_USER *)room)->User.Sid, &sid))
        text = sid;
    LocalFree(sid);
    if (token != NULL)
        CloseHandle(token);
    return text;
}

TEST_F(CliRestart, TheRecordFileIsNewTheCallersAloneAndReadOnlyWhenNobodyElseCouldWriteIt)
{
    std::unique_ptr<StandIn> copy = StartCopy("file");
    ASSERT_EQ(Run("close --quiet --remember \"" + record_ + "\"").exitCode, 0u);
    ASSERT_TRUE(copy->WaitForExit(5000));
    // Made for the caller alone: one entry, for the caller's account, not inherited, as the
    // shim saw it asked for (Wine keeps a file's DACL only as its Unix mode bits), and read back
    // with no entry for anybody else.
    EXPECT_EQ(ReadText(shimLog_), "CREATE_NEW " + record_ + " D:P(A;;FA;;;" + CallerSid() + ")\n");
    std::string dacl = FileDacl(record_);
    for (const char *other : { ";WD)", ";BU)", ";AU)", ";IU)" })
        EXPECT_EQ(dacl.find(other), std::string::npos) << dacl;
    std::string record = ReadText(record_);
    ASSERT_FALSE(record.empty());

    // A file that exists, or a link, is never written through: nothing is closed.
    std::unique_ptr<StandIn> running = StartCopy("running");
    std::string existing = folder_.Path() + "\\existing.txt";
    WriteText(existing, "the installer's own");
    std::string linked = folder_.Path() + "\\linked.txt";
    std::string target = folder_.Path() + "\\target.txt";
    WriteText(target, "");
    // A symbolic link where the platform makes one, else a hard link.
    if (!CreateSymbolicLinkA(linked.c_str(), target.c_str(), 0) || GetFileAttributesA(linked.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ASSERT_TRUE(CreateHardLinkA(linked.c_str(), target.c_str(), NULL));
    }
    ASSERT_NE(GetFileAttributesA(linked.c_str()), INVALID_FILE_ATTRIBUTES);
    for (const std::string &taken : { existing, linked }) {
        SCOPED_TRACE(taken);
        Answer refused = Run("close --quiet --remember \"" + taken + "\"");
        EXPECT_EQ(refused.exitCode, 3u);
        ASSERT_EQ(refused.err.size(), 1u);
        EXPECT_NE(refused.err[0].find("exists already"), std::string::npos) << refused.err[0];
        EXPECT_TRUE(running->Running());
        EXPECT_EQ(running->ClosesReceived(), 0);
    }
    EXPECT_EQ(ReadText(existing), "the installer's own");
    EXPECT_EQ(ReadText(target), "");

    // A record file others could have written starts nothing, and is left as it is.
    std::string shared = folder_.Path() + "\\shared.txt";
    WriteText(shared, record);
    PSECURITY_DESCRIPTOR everybody = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;WD)", SDDL_REVISION_1, &everybody, NULL));
    ASSERT_TRUE(SetFileSecurityA(shared.c_str(), DACL_SECURITY_INFORMATION, everybody));
    LocalFree(everybody);
    ASSERT_NE(FileDacl(shared).find(";WD)"), std::string::npos) << FileDacl(shared);
    Answer fromShared = Run("restart \"" + shared + "\"");
    EXPECT_EQ(fromShared.exitCode, 3u);
    ASSERT_EQ(fromShared.err.size(), 1u);
    EXPECT_NE(fromShared.err[0].find("another account"), std::string::npos) << fromShared.err[0];
    EXPECT_EQ(ReadText(shared), record);
    EXPECT_EQ(Starts(*copy), 1u) << "a copy started from a file others could write";

    // The caller's own file holds the record: it comes back.
    EXPECT_EQ(Run("restart \"" + record_ + "\"").exitCode, 0u);
    EXPECT_TRUE(WaitUntil([&] { return Starts(*copy) == 2; })) << copy->Log();
}

TEST_F(CliRestart, SpoiltRecordsAndBadUsage)
{
    std::unique_ptr<StandIn> copy = StartCopy("spoilt");
    ASSERT_EQ(Run("close --quiet --remember \"" + record_ + "\"").exitCode, 0u);
    ASSERT_TRUE(copy->WaitForExit(5000));
    std::string record = ReadText(record_);
    struct Spoilt {
        const char *title;
        std::string record;
        const char *said;
    };
    std::string changed = record;
    changed[5] = changed[5] == '3' ? '1' : '3'; // the show state
    const Spoilt spoilt[] = {
        { "cut", record.substr(0, record.size() - 1), "no whole record" },
        { "forged, with an id of its own", record.substr(0, record.size() - 32) + "0123456789ABCDEF0123456789ABCDEF",
          "not written by this installer's closing" },
        // Changed between the closing and the restart: refused, and its binding used up.
        { "changed", changed, "changed after the closing wrote it" },
        { "as it was, after the change", record, "or was used already" },
    };
    for (const Spoilt &bad : spoilt) {
        SCOPED_TRACE(bad.title);
        WriteText(record_, bad.record);
        Answer answer = Run("restart \"" + record_ + "\"");
        EXPECT_EQ(answer.exitCode, 1u);
        EXPECT_EQ(answer.out, std::vector<std::string>{ "A copy of Pakrel2 recorded could not be started again." });
        ASSERT_EQ(answer.err.size(), 1u);
        EXPECT_NE(answer.err[0].find(bad.said), std::string::npos) << answer.err[0];
        EXPECT_EQ(Starts(*copy), 1u) << "a spoilt record started a copy";
        EXPECT_EQ(ReadText(record_), "");
    }

    // A record that cannot be written: nothing is closed.
    std::unique_ptr<StandIn> running = StartCopy("running");
    Answer unwritable = Run("close --quiet --remember \"" + folder_.Path() + "\\no such folder\\record.txt\"");
    EXPECT_EQ(unwritable.exitCode, 3u);
    EXPECT_EQ(unwritable.err.size(), 1u);
    EXPECT_TRUE(running->Running());
    EXPECT_EQ(running->ClosesReceived(), 0);
    EXPECT_EQ(Run("restart \"" + folder_.Path() + "\\no such record.txt\"").exitCode, 3u);
    for (const char *bad : { "close --remember", "close --loud", "restart", "restart a b", "close --quiet extra",
                             "restart a --after-reboot b", "restart a --later" }) {
        Answer usage = Run(bad);
        EXPECT_EQ(usage.exitCode, 2u) << bad;
        EXPECT_EQ(usage.err.size(), 1u) << bad;
    }
    EXPECT_EQ(running->ClosesReceived(), 0);
    Answer help = Run("--help");
    std::string text;
    for (const std::string &line : help.out)
        text += line + "\n";
    EXPECT_NE(text.find("close [--quiet] [--remember FILE]"), std::string::npos) << text;
    EXPECT_NE(text.find("restart FILE [--after-reboot]"), std::string::npos) << text;
}

// The person's RunOnce values the library puts there, as NAME=DATA.
std::vector<std::string> RunOnceLines()
{
    std::vector<std::string> lines;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return lines;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name, type = 0;
        char data[4096] = {};
        DWORD size = sizeof data - 1;
        if (RegEnumValueA(key, i, name, &nameLength, NULL, &type, (BYTE *)data, &size) != ERROR_SUCCESS)
            break;
        if (std::string(name).compare(0, 16, "Pakrel2 restart ") == 0)
            lines.push_back(std::string(name) + "=" + data);
    }
    RegCloseKey(key);
    return lines;
}

void RemoveRunOnceLines()
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    for (const std::string &line : RunOnceLines())
        RegDeleteValueA(key, line.substr(0, line.find('=')).c_str());
    RegCloseKey(key);
}

// An update that waits for a reboot: the copy is put in the person's RunOnce, not started.
TEST_F(CliRestart, RestartAfterARebootPutsTheCopyInThePersonsRunOnce)
{
    RemoveRunOnceLines();
    std::unique_ptr<StandIn> copy = StartCopy("reboot");
    ASSERT_EQ(Run("close --quiet --remember \"" + record_ + "\"").exitCode, 0u);
    ASSERT_TRUE(copy->WaitForExit(5000));
    std::string record = ReadText(record_);
    Answer restarted = Run("restart \"" + record_ + "\" --After-Reboot");
    EXPECT_EQ(restarted.exitCode, 0u);
    EXPECT_EQ(restarted.out, std::vector<std::string>{ "Every copy of Pakrel2 recorded starts again after the reboot." });
    ASSERT_EQ(restarted.err.size(), 1u);
    EXPECT_NE(restarted.err[0].find("put in the person's RunOnce"), std::string::npos) << restarted.err[0];
    EXPECT_EQ(ReadText(record_), "") << "the record was not used up";
    std::vector<std::string> lines = RunOnceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].compare(0, 49, "Pakrel2 restart " + record.substr(record.size() - 32) + "-"), 0) << lines[0];
    EXPECT_NE(lines[0].find("Pakrel232.exe\" --mode close"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("--title \"a ledger\""), std::string::npos) << lines[0];
    EXPECT_EQ(Starts(*copy), 1u) << "started before the reboot";
    RemoveRunOnceLines();
}

// A copy whose entry would not fit the record is never closed: chkpk2 says so and exits 1; the
// other copy is closed, recorded and comes back.
TEST_F(CliRestart, ACopyThatDoesNotFitTheRecordIsLeftRunningAndSaid)
{
    std::unique_ptr<StandIn> small = StartCopy("small");
    // Each "%" is written in the record as five bytes: the entry outgrows the 64 KiB record.
    std::unique_ptr<StandIn> large = StartAt(place_, "close", "large", "--log-start --title \"" + std::string(14000, '%') + "\"");
    Answer closed = Run("close --quiet --remember \"" + record_ + "\"");
    EXPECT_EQ(closed.exitCode, 1u);
    EXPECT_EQ(closed.out, std::vector<std::string>{ "Pakrel2 is still running." });
    ASSERT_EQ(closed.err.size(), 1u);
    EXPECT_NE(closed.err[0].find("did not fit the record"), std::string::npos) << closed.err[0];
    EXPECT_TRUE(small->WaitForExit(5000)) << small->Log();
    EXPECT_TRUE(large->Running());
    EXPECT_EQ(large->ClosesReceived(), 0);
    EXPECT_EQ(Run("restart \"" + record_ + "\"").exitCode, 0u);
    EXPECT_TRUE(WaitUntil([&] { return Starts(*small) == 2; })) << small->Log();
    EXPECT_EQ(Starts(*large), 1u);
}

// Wine runs every program elevated, and so every copy it closes ran elevated: such a copy is
// never started again by the library, and the person is told to start it.
TEST_F(CliRestart, ACopyThatRanElevatedIsNotStartedAgainAndThePersonIsTold)
{
    std::unique_ptr<StandIn> copy = StartCopy("elevated");
    ASSERT_EQ(Run("close --quiet --remember \"" + record_ + "\"", false, false).exitCode, 0u);
    ASSERT_TRUE(copy->WaitForExit(5000));
    Answer restarted = Run("restart \"" + record_ + "\"", false, false);
    EXPECT_EQ(restarted.exitCode, 1u);
    ASSERT_EQ(restarted.err.size(), 1u);
    EXPECT_NE(restarted.err[0].find("it ran with administrator rights; start Pakrel2 yourself"), std::string::npos)
        << restarted.err[0];
    EXPECT_EQ(Starts(*copy), 1u);
}

} // namespace
