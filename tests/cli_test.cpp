// chkpk2.exe run as an installer or a script runs it: a process of its own, from the folder it
// was built into, with its output sent to files or to a console, and its exit code read. Every
// command on a sample installation in the prefix (the real registry and folders), with and
// without a stand-in copy of Pakrel2 running, the dialog answered as a person does, bad usage,
// the command line's quoting, and names in the console's and the ANSI code pages.
//
// The program runs with Wine's default locale (ANSI code page 1252, OEM code page 437); the
// tests of double-byte names run in a second run of this program with code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/stand_in_test.h"

namespace {

// Long enough for any command that asks nobody to end, however busy the machine.
const DWORD RUN_BOUND_MS = 30000;

// "Ä" in code page 1252 and in code page 437, and "€" (U+20AC), which 1252 spells (0x80) and
// 437 does not.
const char A_UMLAUT_1252[] = "\xC4";
const char A_UMLAUT_437[] = "\x8E";
const char EURO_1252[] = "\x80";
const char A_UMLAUT_UTF8[] = "\xC3\x84";
const char EURO_UTF8[] = "\xE2\x82\xAC";

std::wstring Command(const std::string &arguments)
{
    return L"\"" + ProgramBeside(L"chkpk2.exe") + L"\" " + Widen(arguments);
}

// The users after the folder's line, in name order: the file system gives its own order.
std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Answer {
    DWORD exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// Runs chkpk2 with the arguments (in the ANSI code page, as the test spells them) and waits for
// it to end.
Answer RunChkpk2(const ScratchFolder &scratch, const std::string &arguments)
{
    ProgramRun run(Command(arguments), scratch.Path());
    EXPECT_TRUE(run.Started()) << "cannot start chkpk2.exe";
    EXPECT_TRUE(run.Wait(RUN_BOUND_MS)) << "chkpk2 " << arguments << " did not end";
    return Answer{ run.ExitCode(), run.OutLines(), run.ErrLines() };
}

// A sample installation: ALICE and CAROL have keys, BOB has none, DAVE is a file; registered as
// the application's folder for the test's life. A second installation, Mail, has mail waiting in
// BOB's out-basket.
class CliTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        alice_ = AddKeyedUser(app_, &keys_, "ALICE");
        carol_ = AddKeyedUser(app_, &keys_, "CAROL");
        app_.MakeFolder("Users\\" + Unique("BOB"));
        app_.MakeFile("Users\\" + Unique("DAVE"));
        mail_.MakeFile("Users\\" + Unique("BOB") + "\\OUTBASKT.TXT");
        registration_.SetPath(app_.Path());
    }

    Answer Chkpk2(const std::string &arguments) { return RunChkpk2(output_, arguments); }

    ScratchFolder app_;
    ScratchFolder mail_;
    ScratchFolder output_;
    UserKeys keys_;
    Registration registration_;
    std::string alice_;
    std::string carol_;
};

TEST_F(CliTest, EachCommandOnTheSampleInstallation)
{
    const std::string app = app_.Path();
    const std::vector<std::string> users = Sorted({ alice_, carol_ });
    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::string firstLine;           // the first line of standard output; "" for none
        std::vector<std::string> after;  // the lines after it, in name order
        bool error;                      // a line on standard error
    };
    const std::string unsearched = "chkpk2: the Users folder cannot be searched";
    const Case cases[] = {
        { "users " + app, 0, app, users, false },
        { "users 0", 0, app, users, false },
        { "users " + app + "\\Nowhere", 3, app + "\\Nowhere", {}, true },
        { "users " + mail_.Path(), 0, mail_.Path(), {}, false }, // searched: nobody has a key
        { "outbaskets " + app, 0, "No user has mail in an out-basket.", {}, false },
        { "outbaskets " + mail_.Path(), 1, "A user has mail in an out-basket.", {}, false },
        // Nothing searched is no answer: no Users folder, the Users folder itself (one level
        // too deep).
        { "outbaskets " + app + "\\Nowhere", 3, "", {}, true },
        { "outbaskets " + app + "\\Users", 3, "", {}, true },
        // A folder quoted with its backslash, as a batch file writes "%PK2DIR%": the quote the
        // backslash kept is read as that backslash.
        { "outbaskets \"" + mail_.Path() + "\\\"", 1, "A user has mail in an out-basket.", {}, false },
        { "outbaskets \"" + app + "\\\"", 0, "No user has mail in an out-basket.", {}, false },
        { "running", 0, "Pakrel2 is not running.", {}, false },
        { "running --ask", 0, "Pakrel2 is not running.", {}, false },
        { "RUNNING", 0, "Pakrel2 is not running.", {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("chkpk2 " + c.arguments);
        Answer answer = Chkpk2(c.arguments);
        EXPECT_EQ(answer.exitCode, c.exitCode);
        if (c.firstLine.empty()) {
            EXPECT_TRUE(answer.out.empty());
        } else {
            ASSERT_FALSE(answer.out.empty());
            EXPECT_EQ(answer.out[0], c.firstLine);
            EXPECT_EQ(Sorted(std::vector<std::string>(answer.out.begin() + 1, answer.out.end())), c.after);
        }
        EXPECT_EQ(answer.err.size(), c.error ? 1u : 0u);
        if (c.exitCode == 3 && c.firstLine.empty() && !answer.err.empty()) {
            EXPECT_EQ(answer.err[0], unsearched);
        }
    }
}

TEST_F(CliTest, NoFolderRegisteredIsNoFolderSearched)
{
    registration_.RemovePath();
    Answer answer = Chkpk2("users 0");
    EXPECT_EQ(answer.exitCode, 3u);
    EXPECT_EQ(answer.out, std::vector<std::string>({ "" }));
    EXPECT_EQ(answer.err, std::vector<std::string>({ "chkpk2: no application folder is registered" }));
}

TEST_F(CliTest, BadUsageIsExitTwoWithOneLineOnStandardError)
{
    const std::string cases[] = {
        "", "bogus", "running now", "running --ask now", "running --ASKME", "users", "users \"\"",
        "users a b", "outbaskets", "outbaskets \"\"", "outbaskets a b", "--help more",
        "users 1 2 3 4 5 6 7 8 9", "running --owner 5", "running --ask --owner", "running --owner 5 --ask --ask now",
        "running --lang 1031", "running --ask --lang", "running --list --ask", "running --list now",
        "close --quiet --owner 5", "close --owner", "users --utf8", "users 0 --utf8 1", "users --utf8 \"\"",
    };
    for (const std::string &arguments : cases) {
        SCOPED_TRACE("chkpk2 " + arguments);
        Answer answer = Chkpk2(arguments);
        EXPECT_EQ(answer.exitCode, 2u);
        EXPECT_TRUE(answer.out.empty());
        ASSERT_EQ(answer.err.size(), 1u);
        EXPECT_EQ(answer.err[0].compare(0, 8, "chkpk2: "), 0) << answer.err[0];
    }
}

TEST_F(CliTest, HelpGoesToStandardOutput)
{
    for (const char *arguments : { "--help", "-h", "/?" }) {
        SCOPED_TRACE(arguments);
        Answer answer = Chkpk2(arguments);
        EXPECT_EQ(answer.exitCode, 0u);
        EXPECT_TRUE(answer.err.empty());
        ASSERT_FALSE(answer.out.empty());
        EXPECT_EQ(answer.out[0], "usage: chkpk2 COMMAND");
        std::string text;
        for (const std::string &line : answer.out)
            text += line + "\n";
        for (const char *command : { "running --ask", "users FOLDER|0", "outbaskets FOLDER" })
            EXPECT_NE(text.find(command), std::string::npos) << command;
    }
}

TEST_F(CliTest, FoldersAreQuotedAsForAnyWindowsProgram)
{
    ScratchFolder spaced;
    const std::string folder = spaced.Path() + "\\sample installs\\Pakrel 2";
    spaced.MakeFolder("sample installs\\Pakrel 2\\Users\\" + Unique("NOKEY"));
    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::string firstLine;
    };
    const Case cases[] = {
        { "users \"" + folder + "\"", 0, folder },
        // A backslash before the closing quote is doubled, as the runtime's rules want it.
        { "users \"" + folder + "\\\\\"", 0, folder + "\\" },
        // Not doubled, as cmd passes "%PK2DIR%" for a folder with its backslash: the argument
        // ends in the quote the backslash kept, read as the backslash; blanks after it (where cmd
        // took off a redirection) are inside the quotes that never closed.
        { "users \"" + folder + "\\\"", 0, folder + "\\" },
        { "users \"" + folder + "\\\" ", 0, folder + "\\" },
        { "users \"" + spaced.Path() + "\\sample\"\" installs\\Pakrel 2\"", 0, spaced.Path() + "\\sample\" installs\\Pakrel 2" },
        { "users " + spaced.Path() + "\\sample\" \"installs\\Pakrel\" 2\"", 0, folder },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("chkpk2 " + c.arguments);
        Answer answer = Chkpk2(c.arguments);
        ASSERT_FALSE(answer.out.empty());
        EXPECT_EQ(answer.out[0], c.firstLine);
        // A folder with a quote in its name cannot exist: the Users folder cannot be searched.
        EXPECT_EQ(answer.exitCode, c.firstLine.find('"') == std::string::npos ? 0u : 3u);
    }
    // Unquoted, the folder is two arguments.
    EXPECT_EQ(Chkpk2("users " + folder).exitCode, 2u);
}

TEST_F(CliTest, ACopyIsFoundAndClosedOnlyAfterOk)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    ASSERT_NE(copy->Window(), (HWND)NULL);

    Answer silent = Chkpk2("running");
    EXPECT_EQ(silent.exitCode, 1u);
    EXPECT_EQ(silent.out, std::vector<std::string>({ "Pakrel2 is running." }));
    EXPECT_EQ(copy->ClosesReceived(), 0);

    struct Case {
        const char *title;
        WORD key;
        DWORD exitCode;
        const char *line;
    };
    const Case cases[] = {
        { "Exit", VK_ESCAPE, 1, "Pakrel2 is still running." },
        { "OK", VK_RETURN, 0, "Pakrel2 is not running." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ProgramRun run(Command("running --ask"), output_.Path());
        ASSERT_TRUE(run.Started());
        HWND dialog = WaitForDialogOf(run.ProcessId(), "Pakrel2 Checker", RUN_BOUND_MS);
        ASSERT_NE(dialog, (HWND)NULL) << "chkpk2 running --ask showed no dialog";
        PressKeyIn(dialog, c.key);
        ASSERT_TRUE(run.Wait(CLOSING_BOUND_MS + RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), c.exitCode);
        EXPECT_EQ(run.OutLines(), std::vector<std::string>({ c.line }));
    }
    EXPECT_EQ(copy->ClosesReceived(), 1);
    EXPECT_TRUE(copy->WaitForExit(PROMPTLY_MS));
}

// An installer's window on a thread of its own that answers its messages, as Inno Setup's
// wizard does while it waits for the program; with a child window and a message-only window.
class InstallersWindow {
public:
    InstallersWindow() : ready_(CreateEventA(NULL, TRUE, FALSE, NULL)), window_(NULL), child_(NULL), messageOnly_(NULL)
    {
        thread_ = CreateThread(NULL, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 10000);
    }
    ~InstallersWindow()
    {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    HWND Window() const { return window_; }
    HWND Child() const { return child_; }
    HWND MessageOnly() const { return messageOnly_; }

private:
    static DWORD WINAPI Run(LPVOID self)
    {
        InstallersWindow *installer = static_cast<InstallersWindow *>(self);
        installer->window_ = CreateWindowA("STATIC", "Setup - Pakrel2 Add-on", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           100, 100, 400, 300, NULL, NULL, NULL, NULL);
        installer->child_ = CreateWindowA("STATIC", "Install", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30,
                                          installer->window_, NULL, NULL, NULL);
        installer->messageOnly_ = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        SetEvent(installer->ready_);
        MSG message;
        while (GetMessageA(&message, NULL, 0, 0) > 0)
            DispatchMessageA(&message);
        DestroyWindow(installer->messageOnly_);
        DestroyWindow(installer->window_);
        return 0;
    }
    HANDLE ready_;
    HANDLE thread_;
    DWORD threadId_;
    HWND window_;
    HWND child_;
    HWND messageOnly_;
};

std::string HandleText(HWND window)
{
    return std::to_string(reinterpret_cast<ULONG_PTR>(window));
}

// The dialog is owned by the window --owner names when that is a top-level window of this
// desktop that takes input, or one disabled by the program that started chkpk2 and waits for it
// (this test host, here, as Inno Setup's Exec): that window is given back enabled. Any other
// is said on standard error and left as it was, and the dialog has no owner.
TEST_F(CliTest, AskWithTheInstallersWindowAsOwner)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    InstallersWindow installer;
    ASSERT_NE(installer.Window(), (HWND)NULL);
    ASSERT_NE(installer.Child(), (HWND)NULL);
    ASSERT_NE(installer.MessageOnly(), (HWND)NULL);
    char hex[16];
    wsprintfA(hex, "0x%lX", (unsigned long)reinterpret_cast<ULONG_PTR>(installer.Window()));
    struct Case {
        std::string command;
        bool disabled;          // the installer's window is disabled while chkpk2 runs
        bool throughCmd;        // chkpk2 is started by cmd, not by the installer
        bool owns;
        const char *said;       // the line on standard error, or NULL
    };
    const std::string window = HandleText(installer.Window());
    const Case cases[] = {
        { "running --ask --owner " + window, false, false, true, NULL },
        { std::string("running --ask --owner ") + hex, false, false, true, NULL },
        { "close --owner " + window, false, false, true, NULL },
        { "running --ask --owner " + window, true, false, true, NULL },
        { "close --owner " + window, true, false, true, NULL },
        { "running --ask --owner 123456789", false, false, false,
          "chkpk2: --owner names no window; the dialog has no owner" },
        { "running --ask --owner " + HandleText(installer.Child()), false, false, false,
          "chkpk2: --owner names no top-level window of this desktop; the dialog has no owner" },
        { "close --owner " + HandleText(installer.MessageOnly()), false, false, false,
          "chkpk2: --owner names no top-level window of this desktop; the dialog has no owner" },
        { "running --ask --owner " + window, true, true, false,
          "chkpk2: --owner names a disabled window of a program that did not start chkpk2; the dialog has no owner" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command + (c.disabled ? ", disabled" : "") + (c.throughCmd ? ", through cmd" : ""));
        EnableWindow(installer.Window(), c.disabled ? FALSE : TRUE);
        std::wstring command = c.throughCmd ? L"cmd /c \"" + Command(c.command) + L"\"" : Command(c.command);
        ProgramRun run(command, output_.Path());
        ASSERT_TRUE(run.Started());
        HWND dialog = WaitForDialogOf(0, "Pakrel2 Checker", RUN_BOUND_MS);
        ASSERT_NE(dialog, (HWND)NULL);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), c.owns ? installer.Window() : (HWND)NULL);
        EXPECT_EQ(IsWindowEnabled(installer.Window()) != FALSE, !c.owns && !c.disabled)
            << "the installer's window took input, or was enabled";
        PressKeyIn(dialog, VK_ESCAPE);
        ASSERT_TRUE(run.Wait(RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), 1u);
        EXPECT_EQ(IsWindowEnabled(installer.Window()) != FALSE, c.owns || !c.disabled)
            << "the installer's window was not given back, or was enabled by another than its program";
        EXPECT_EQ(run.ErrLines(), c.said ? std::vector<std::string>{ c.said } : std::vector<std::string>{});
    }
    EnableWindow(installer.Window(), TRUE);
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// The copies a script may log: a line for each, where it runs, its process and its title.
TEST_F(CliTest, RunningListPrintsALineForEachCopy)
{
    Answer none = Chkpk2("running --list");
    EXPECT_EQ(none.exitCode, 0u);
    EXPECT_TRUE(none.out.empty());
    std::unique_ptr<StandIn> copy = Start("close", "copy", "--title \"Ledger of ALICE\"");
    Answer one = Chkpk2("running --list");
    EXPECT_EQ(one.exitCode, 1u);
    EXPECT_EQ(one.out, std::vector<std::string>({ "here\t" + std::to_string(copy->ProcessId()) + "\tLedger of ALICE" }));
    EXPECT_TRUE(one.err.empty());
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// The dialog speaks the language asked for, else the user's.
TEST_F(CliTest, AskSpeaksTheLanguageAskedFor)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    struct Case {
        const char *language;
        const char *heading; // the asking face's, in UTF-8
        size_t errors;
    };
    const Case cases[] = {
        { "1031", "Pakrel2 l\xC3\xA4uft", 0 },
        { "0x0411", "Pakrel2 \xE3\x81\x8C\xE5\xAE\x9F\xE8\xA1\x8C\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99", 0 },
        { "German", "Pakrel2 Is Running", 1 }, // no language id: said, and the user's language spoken
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("--lang ") + c.language);
        ProgramRun run(Command(std::string("running --ask --lang ") + c.language), output_.Path());
        ASSERT_TRUE(run.Started());
        HWND dialog = WaitForDialogOf(run.ProcessId(), "Pakrel2 Checker", RUN_BOUND_MS);
        ASSERT_NE(dialog, (HWND)NULL);
        WCHAR heading[64] = L"";
        GetDlgItemTextW(dialog, 1000, heading, 64);
        char utf8[256] = "";
        WideCharToMultiByte(CP_UTF8, 0, heading, -1, utf8, sizeof utf8, NULL, NULL);
        EXPECT_EQ(std::string(utf8), c.heading);
        PressKeyIn(dialog, VK_ESCAPE);
        ASSERT_TRUE(run.Wait(RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), 1u);
        EXPECT_EQ(run.ErrLines().size(), c.errors);
    }
}

// Started hidden or minimised, as an installer may start a program it waits for: Windows gives
// that show command to the first window a program shows that looks like its main window, which
// Wine does not do, so a shim in the program carries out the rule.
TEST_F(CliTest, AskShowsItsDialogWhateverShowCommandItWasStartedWith)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    for (int command : { SW_HIDE, SW_SHOWMINNOACTIVE }) {
        SCOPED_TRACE("show command " + std::to_string(command));
        ProgramStart start;
        start.showCommand = command;
        start.shim = ProgramBeside(L"show_rule.dll");
        ProgramRun run(Command("running --ask"), output_.Path(), true, start);
        ASSERT_TRUE(run.Started()) << "chkpk2.exe did not start with the shim";
        HWND dialog = WaitForDialogOf(run.ProcessId(), "Pakrel2 Checker", RUN_BOUND_MS);
        ASSERT_NE(dialog, (HWND)NULL) << "the dialog is not shown";
        // It stays shown as itself, neither hidden nor minimised a moment later.
        Sleep(500);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_FALSE(IsIconic(dialog));
        PressKeyIn(dialog, VK_ESCAPE);
        ASSERT_TRUE(run.Wait(RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), 1u);
    }
}

// Users named with letters of the ANSI code page, one of which the OEM code page lacks.
class CliCodePages : public CliTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 1252u) << "run this program with LC_ALL=C.UTF-8";
        ASSERT_EQ(GetOEMCP(), 437u);
        CliTest::SetUp();
        AddKeyedUser(names_, &keys_, std::string(A_UMLAUT_1252) + "RENDE");
        AddKeyedUser(names_, &keys_, std::string("EURO") + EURO_1252);
    }

    // What makes the names unique to this program, after their letters.
    const std::string unique_ = Unique("");
    ScratchFolder names_;
};

TEST_F(CliCodePages, RedirectedTheNamesAreInTheConsoleCodePageOrLeftOut)
{
    Answer answer = Chkpk2("users " + names_.Path());
    EXPECT_EQ(answer.exitCode, 0u);
    // No console: the OEM code page, in which the Euro sign does not exist.
    EXPECT_EQ(answer.out, std::vector<std::string>({ names_.Path(), A_UMLAUT_437 + ("RENDE" + unique_) }));
    ASSERT_EQ(answer.err.size(), 1u);
    EXPECT_NE(answer.err[0].find("left out"), std::string::npos) << answer.err[0];
}

// --utf8: every name, in UTF-8, whatever the console's code page, as Inno Setup's
// ExecAndLogOutput and PowerShell told so read it; before or after the folder.
TEST_F(CliCodePages, RedirectedWithUtf8EveryNameIsUtf8)
{
    for (const std::string &arguments : { "users " + names_.Path() + " --utf8", "users --utf8 " + names_.Path() }) {
        SCOPED_TRACE(arguments);
        Answer answer = Chkpk2(arguments);
        EXPECT_EQ(answer.exitCode, 0u);
        ASSERT_FALSE(answer.out.empty());
        EXPECT_EQ(answer.out[0], names_.Path());
        EXPECT_EQ(Sorted({ answer.out.begin() + 1, answer.out.end() }),
                  Sorted({ A_UMLAUT_UTF8 + ("RENDE" + unique_), "EURO" + (EURO_UTF8 + unique_) }));
        EXPECT_TRUE(answer.err.empty());
    }
}

// The same for the copies' titles: a title the OEM code page cannot spell is left out of the
// list, and written in UTF-8 with --utf8.
TEST_F(CliCodePages, RunningListWithUtf8WritesEveryTitle)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy", std::string("--title \"Ledger of EURO") + EURO_UTF8 + "\"");
    Answer plain = Chkpk2("running --list");
    EXPECT_EQ(plain.exitCode, 1u);
    EXPECT_TRUE(plain.out.empty());
    EXPECT_EQ(plain.err.size(), 1u);
    Answer utf8 = Chkpk2("running --list --utf8");
    EXPECT_EQ(utf8.exitCode, 1u);
    EXPECT_EQ(utf8.out, std::vector<std::string>({ "here\t" + std::to_string(copy->ProcessId()) + "\tLedger of EURO" + EURO_UTF8 }));
    EXPECT_TRUE(utf8.err.empty());
}

// The calling program's own console, as a person's command prompt is, for one test; the
// program's standard handles come back when it goes.
class OwnConsole {
public:
    explicit OwnConsole(UINT codePage) : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(GetStdHandle(STD_ERROR_HANDLE))
    {
        FreeConsole();
        made_ = AllocConsole() != FALSE;
        if (made_ && codePage != 0)
            SetConsoleOutputCP(codePage);
        screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
            OPEN_EXISTING, 0, NULL);
    }
    ~OwnConsole()
    {
        if (screen_ != INVALID_HANDLE_VALUE)
            CloseHandle(screen_);
        FreeConsole();
        SetStdHandle(STD_INPUT_HANDLE, in_);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    OwnConsole(const OwnConsole &) = delete;
    OwnConsole &operator=(const OwnConsole &) = delete;

    bool Made() const { return made_ && screen_ != INVALID_HANDLE_VALUE; }

    // The screen's first rows, each without the blanks that pad it.
    std::vector<std::wstring> Rows(int count) const
    {
        std::vector<std::wstring> rows;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(screen_, &info))
            return rows;
        std::vector<WCHAR> cells((size_t)info.dwSize.X);
        for (SHORT y = 0; y < count && y < info.dwSize.Y; ++y) {
            DWORD read = 0;
            COORD at = { 0, y };
            ReadConsoleOutputCharacterW(screen_, cells.data(), (DWORD)cells.size(), at, &read);
            std::wstring row(cells.data(), read);
            row.erase(row.find_last_not_of(L' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }

private:
    HANDLE in_, out_, err_;
    bool made_;
    HANDLE screen_;
};

TEST_F(CliCodePages, OnAConsoleEveryNameReadsRight)
{
    std::vector<std::wstring> rows;
    {
        OwnConsole console(0);
        ASSERT_TRUE(console.Made());
        ProgramRun run(Command("users " + names_.Path()), output_.Path(), false);
        ASSERT_TRUE(run.Wait(RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), 0u);
        rows = console.Rows(4);
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], Widen(names_.Path()));
    std::vector<std::wstring> users = { rows[1], rows[2] };
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, std::vector<std::wstring>({ L"EURO\u20AC" + Widen(unique_), L"\u00C4RENDE" + Widen(unique_) }));
    EXPECT_EQ(rows[3], L"");
}

TEST_F(CliCodePages, RedirectedFromAUtf8ConsoleEveryNameIsUtf8)
{
    OwnConsole console(CP_UTF8);
    ASSERT_TRUE(console.Made());
    ASSERT_EQ(GetConsoleOutputCP(), (UINT)CP_UTF8);
    Answer answer = Chkpk2("users " + names_.Path());
    EXPECT_EQ(answer.exitCode, 0u);
    ASSERT_EQ(answer.out.size(), 3u);
    EXPECT_EQ(answer.out[0], names_.Path());
    EXPECT_EQ(Sorted({ answer.out[1], answer.out[2] }),
        Sorted({ A_UMLAUT_UTF8 + ("RENDE" + unique_), "EURO" + (EURO_UTF8 + unique_) }));
    EXPECT_TRUE(answer.err.empty());
}

TEST_F(CliCodePages, AFolderTheAnsiCodePageCannotSpellIsNotSearched)
{
    // "Ω" is no letter of code page 1252; its best fit would be "O".
    ScratchFolder scratch;
    scratch.MakeFolder(std::wstring(L"\u03A9mega\\Users\\") + Widen(Unique("NOKEY")));
    scratch.MakeFile(std::wstring(L"\u03A9mega\\Users\\") + Widen(Unique("NOKEY")) + L"\\OUTBASKT.TXT");
    scratch.MakeFolder("Omega\\Users");
    for (const char *command : { "users ", "outbaskets " }) {
        SCOPED_TRACE(command);
        ProgramRun run(L"\"" + ProgramBeside(L"chkpk2.exe") + L"\" " + Widen(command) + Widen(scratch.Path()) +
            L"\\\u03A9mega", output_.Path());
        ASSERT_TRUE(run.Wait(RUN_BOUND_MS));
        EXPECT_EQ(run.ExitCode(), 3u);
        EXPECT_TRUE(run.OutLines().empty());
        EXPECT_EQ(run.ErrLines().size(), 1u);
    }
}

// Folder names in the double-byte code page 932, where a character's trail byte can be the
// backslash's code. This program runs a second time with LC_ALL=ja_JP.UTF-8 for these.
class CliDoubleByte : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "run these with LC_ALL=ja_JP.UTF-8"; }
    ScratchFolder output_;
};

TEST_F(CliDoubleByte, FoldersAndUsersNamedInTheCodePage)
{
    // "表" (U+8868): lead byte 0x95, trail byte 0x5C; "ソ" (U+30BD): 0x83 0x5C.
    const std::string hyou = "\x95\x5C", so = "\x83\x5C";
    ScratchFolder scratch;
    UserKeys keys;
    const std::string folder = scratch.Path() + "\\APP" + hyou;
    const std::string user = so + Unique("USER") + hyou;
    scratch.MakeFolder("APP" + hyou + "\\Users\\" + user);
    keys.Add(user);

    // Redirected, the console's code page is the OEM one, 932 too: the same bytes.
    Answer users = RunChkpk2(output_, "users " + folder);
    EXPECT_EQ(users.exitCode, 0u);
    EXPECT_EQ(users.out, std::vector<std::string>({ folder, user }));
    EXPECT_TRUE(users.err.empty());

    EXPECT_EQ(RunChkpk2(output_, "outbaskets " + folder).exitCode, 0u);
    scratch.MakeFile("APP" + hyou + "\\Users\\" + user + "\\OUTBASKT.TXT");
    EXPECT_EQ(RunChkpk2(output_, "outbaskets " + folder).exitCode, 1u);
    // The folder's last character is no separator: its own Users folder is searched.
    EXPECT_EQ(RunChkpk2(output_, "outbaskets " + folder + "\\").exitCode, 1u);
}

} // namespace
