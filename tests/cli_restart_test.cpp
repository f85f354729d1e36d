// chkpk2 close and chkpk2 restart, run as a batch file or an installer runs them: the copies
// closed for an update, quietly or after the person's answer, recorded in a file, and started
// again from it once.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/program_run.h"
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
        record_ = folder_.Path() + "\\record.txt";
    }

    // With pressOk the dialog must be answered before the wait, because the program does not end
    // while it asks. The checks are EXPECT, not ASSERT, since gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    Answer Run(const std::string &arguments, bool pressOk = false)
    {
        ProgramRun run(L"\"" + ProgramBeside(L"chkpk2.exe") + L"\" " + Widen(arguments), output_.Path());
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
    std::string record_;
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

TEST_F(CliRestart, SpoiltRecordsAndBadUsage)
{
    std::unique_ptr<StandIn> copy = StartCopy("spoilt");
    ASSERT_EQ(Run("close --quiet --remember \"" + record_ + "\"").exitCode, 0u);
    ASSERT_TRUE(copy->WaitForExit(5000));
    std::string record = ReadText(record_);
    // Dropping just the last character must be enough for the record to be rejected.
    WriteText(record_, record.substr(0, record.size() - 1));
    Answer cut = Run("restart \"" + record_ + "\"");
    EXPECT_EQ(cut.exitCode, 1u);
    EXPECT_EQ(cut.out, std::vector<std::string>{ "A copy of Pakrel2 recorded could not be started again." });
    EXPECT_EQ(Starts(*copy), 1u) << "a cut record started a copy";
    // The record is emptied even when the restart fails, so a spoilt one is not tried again.
    EXPECT_EQ(ReadText(record_), "");

    // A record that cannot be written: nothing is closed.
    std::unique_ptr<StandIn> running = StartCopy("running");
    // The missing parent folder makes the file impossible to create; the copy must then receive no
    // close request at all.
    Answer unwritable = Run("close --quiet --remember \"" + folder_.Path() + "\\no such folder\\record.txt\"");
    EXPECT_EQ(unwritable.exitCode, 3u);
    EXPECT_EQ(unwritable.err.size(), 1u);
    EXPECT_TRUE(running->Running());
    EXPECT_EQ(running->ClosesReceived(), 0);
    // A missing record file is an error (3), unlike an emptied one, which restarts nothing and
    // gives 0.
    EXPECT_EQ(Run("restart \"" + folder_.Path() + "\\no such record.txt\"").exitCode, 3u);
    for (const char *bad : { "close --remember", "close --loud", "restart", "restart a b", "close --quiet extra" }) {
        Answer usage = Run(bad);
        EXPECT_EQ(usage.exitCode, 2u) << bad;
        EXPECT_EQ(usage.err.size(), 1u) << bad;
    }
    // Checked again after the bad commands: "close --quiet extra" must be refused before any
    // closing begins.
    EXPECT_EQ(running->ClosesReceived(), 0);
    Answer help = Run("--help");
    std::string text;
    for (const std::string &line : help.out)
        text += line + "\n";
    EXPECT_NE(text.find("close [--quiet] [--remember FILE]"), std::string::npos) << text;
    EXPECT_NE(text.find("restart FILE"), std::string::npos) << text;
}

} // namespace
