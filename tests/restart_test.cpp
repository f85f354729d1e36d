// Pakrel2 comes back after the update. ClosePakrel2 records each copy it closes (its image, its
// arguments, its folder, how its window was shown, whether it ran elevated) in PK2RESTART, in
// plain ASCII, bound to the call that wrote it; RestartPakrel2 starts each again, once, as the
// person who ran it, and only the installation's own Pakrel232.exe (the registered folder's,
// where the stand-ins lie): an entry naming any other file, a record cut, altered or not
// written by the closing starts nothing. Unattended ("quiet"), nothing is shown, nobody is
// asked, and no copy is waited on past the closing's bounds.
#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "running/restart_binding.h"
#include "running/person_run_once.h"
#include "running/restart_record.h"
#include "support/import_patch.h"
#include "support/library.h"
#include "support/program_run.h"
#include "support/registry_fixture.h"
#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/var_table.h"

namespace {

const char RESTART_VAR[] = "PK2RESTART";
// A name outside Western code pages, in paths and in an argument.
const wchar_t OMEGA[] = L"\u03a9mega";
const DWORD START_WAIT_MS = 10000;

std::string Utf8(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), NULL, 0, NULL, NULL);
    std::string text((size_t)length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), &text[0], length, NULL, NULL);
    return text;
}

std::string ReadFileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The values of a stand-in's log lines that begin with label and a blank, in order.
std::vector<std::string> LogValues(const std::string &log, const std::string &label)
{
    std::vector<std::string> values;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, label.size() + 1, label + " ") == 0)
            values.push_back(line.substr(label.size() + 1));
    }
    return values;
}

struct ProcessSeen {
    DWORD id;
    DWORD parent;
};

// The processes of the prefix whose file is named so.
std::vector<ProcessSeen> ProcessesNamed(const wchar_t *name)
{
    std::vector<ProcessSeen> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, name) == 0)
            found.push_back({ entry.th32ProcessID, entry.th32ParentProcessID });
    CloseHandle(snapshot);
    return found;
}

// A copy of the stand-in under a file name of its own, in a folder of its own, started the way
// a person starts Pakrel2: with a command line, a current folder and a show command of its own.
// It logs how it was started, and a copy started again from the record logs to the same file.
class Launched {
public:
    Launched(const std::wstring &image, const std::wstring &extra, const std::wstring &folder, WORD show,
             const std::string &logPath, const std::string &mode = "close")
        : logPath_(logPath)
    {
        DeleteFileA(logPath.c_str());
        arguments_ = L"--mode " + Widen(mode) + L" --log \"" + Widen(logPath) + L"\" --lifetime 60000 --log-start " + extra;
        std::wstring line = L"\"" + image + L"\" " + arguments_;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = show;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessW(image.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(), &startup, &started))
            return;
        process_ = started.hProcess;
        CloseHandle(started.hThread);
        up_ = WaitForStarts(1);
    }
    ~Launched()
    {
        if (process_ != NULL) {
            TerminateProcess(process_, 9);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    Launched(const Launched &) = delete;
    Launched &operator=(const Launched &) = delete;

    bool Up() const { return up_; }
    std::string Log() const { return ReadFileText(logPath_); }
    const std::wstring &Arguments() const { return arguments_; }
    bool Ended(DWORD ms) const { return process_ != NULL && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
    // Waits until `count` copies have logged their start to this log.
    bool WaitForStarts(size_t count) const
    {
        return WaitUntil([&] {
            std::string log = Log();
            std::vector<std::string> starts = LogValues(log, "started");
            return starts.size() >= count && log.size() > 0 && log.back() == '\n';
        }, START_WAIT_MS);
    }

private:
    std::string logPath_;
    std::wstring arguments_;
    HANDLE process_ = NULL;
    bool up_ = false;
};

// ---- Elevation, played by patching the library's imports (and this program's, which binds
// records of its own as the closing does): Wine runs every process with the same token, and
// reports it elevated. By default the installer and the copies run unelevated, as the person.

struct Elevation {
    bool caller; // the installer
    bool copy;   // every other process
    HWND shell;  // what GetShellWindow answers
    std::set<HANDLE> callerTokens;
    ImportPatch *openToken;
    ImportPatch *tokenInformation;
};
// The played functions pass each call to the platform's own, which every patch's original is.
Elevation *elevation = NULL;

BOOL WINAPI PlayedOpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    BOOL opened = elevation->openToken->Original<decltype(&OpenProcessToken)>()(process, access, token);
    if (opened && GetProcessId(process) == GetCurrentProcessId())
        elevation->callerTokens.insert(*token);
    return opened;
}

BOOL WINAPI PlayedGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into, DWORD size, PDWORD needed)
{
    BOOL answered = elevation->tokenInformation->Original<decltype(&GetTokenInformation)>()(token, what, into, size, needed);
    if (answered && what == TokenElevation)
        ((TOKEN_ELEVATION *)into)->TokenIsElevated = elevation->callerTokens.count(token) ? elevation->caller : elevation->copy;
    return answered;
}

HWND WINAPI PlayedGetShellWindow()
{
    return elevation->shell;
}

// ---- The person's RunOnce, where a restart after a reboot puts the copies.

const char RUN_ONCE_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t RUN_ONCE_PREFIX[] = L"Pakrel2 restart ";

struct RunOnceValue {
    std::wstring name;
    DWORD type;
    std::wstring data;
};

// The values of a RunOnce key that the library puts there, in the order the registry lists them.
std::vector<RunOnceValue> RunOnceValues(HKEY root)
{
    std::vector<RunOnceValue> values;
    HKEY key = NULL;
    if (RegOpenKeyExA(root, RUN_ONCE_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD nameLength = 256, type = 0;
        BYTE data[4096] = {};
        DWORD size = sizeof data - sizeof(WCHAR);
        if (RegEnumValueW(key, i, name, &nameLength, NULL, &type, data, &size) != ERROR_SUCCESS)
            break;
        if (wcsncmp(name, RUN_ONCE_PREFIX, wcslen(RUN_ONCE_PREFIX)) == 0)
            values.push_back({ name, type, (const WCHAR *)data });
    }
    RegCloseKey(key);
    return values;
}

void RemoveRunOnceValues(HKEY root)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, RUN_ONCE_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    for (const RunOnceValue &value : RunOnceValues(root))
        RegDeleteValueW(key, value.name.c_str());
    RegCloseKey(key);
}

// Plays the person's logon as the shell takes RunOnce: each value is deleted, then its command
// line is run. The processes started.
std::vector<DWORD> PlayLogon()
{
    std::vector<DWORD> started;
    for (const RunOnceValue &value : RunOnceValues(HKEY_CURRENT_USER)) {
        HKEY key = NULL;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, RUN_ONCE_KEY, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, value.name.c_str());
            RegCloseKey(key);
        }
        std::wstring line = value.data;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
            started.push_back(process.dwProcessId);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    return started;
}

// The keys the library opens or creates under the registry's roots, while a patch notes them:
// which hive a RunOnce value goes to.
struct KeyOpened {
    HKEY root;
    std::wstring path;
};
std::vector<KeyOpened> *keysOpened = NULL;
ImportPatch *openKeyPatch = NULL;
ImportPatch *createKeyPatch = NULL;
ImportPatch *openKeyAnsiPatch = NULL;
ImportPatch *createKeyAnsiPatch = NULL;

std::wstring WidenedPath(LPCSTR path)
{
    return path != NULL ? Widen(path) : L"";
}

LSTATUS WINAPI NotedRegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key)
{
    keysOpened->push_back({ root, WidenedPath(path) });
    return openKeyAnsiPatch->Original<decltype(&RegOpenKeyExA)>()(root, path, options, access, key);
}

LSTATUS WINAPI NotedRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR type, DWORD options, REGSAM access,
                                    const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition)
{
    keysOpened->push_back({ root, WidenedPath(path) });
    return createKeyAnsiPatch->Original<decltype(&RegCreateKeyExA)>()(root, path, reserved, type, options, access, security, key,
                                                                      disposition);
}

LSTATUS WINAPI NotedRegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    keysOpened->push_back({ root, path != NULL ? path : L"" });
    return openKeyPatch->Original<decltype(&RegOpenKeyExW)>()(root, path, options, access, key);
}

LSTATUS WINAPI NotedRegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR type, DWORD options, REGSAM access,
                                    const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition)
{
    keysOpened->push_back({ root, path != NULL ? path : L"" });
    return createKeyPatch->Original<decltype(&RegCreateKeyExW)>()(root, path, reserved, type, options, access, security, key,
                                                                  disposition);
}

// The string form of the SID of the user of a process's token.
std::wstring ProcessUserSid(DWORD processId)
{
    std::wstring text;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    HANDLE token = NULL;
    BYTE room[256];
    DWORD size = 0;
    LPWSTR sid = NULL;
    if (process != NULL && OpenProcessToken(process, TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, room, sizeof room, &size) && ConvertSidToStringSidW(((TOKEN_USER *)room)->User.Sid, &sid))
        text = sid;
    LocalFree(sid);
    if (token != NULL)
        CloseHandle(token);
    if (process != NULL)
        CloseHandle(process);
    return text;
}

class Restart : public ::testing::Test {
protected:
    void SetUp() override
    {
        EndStrayStandIns();
        ASSERT_NE(Chkpk2Export("ClosePakrel2"), (ExportFunction)NULL);
        ASSERT_NE(Chkpk2Export("RestartPakrel2"), (ExportFunction)NULL);
        // The installation the restart may start from: the registered folder, which the ANSI
        // code page spells; the copies' folders and arguments need not be.
        appAnsi_ = folder_.Path() + "\\Pakrel2 app";
        app_ = Widen(appAnsi_);
        work_ = Widen(folder_.Path()) + L"\\Ledgers (" + OMEGA + L")";
        MakeFolders(app_);
        MakeFolders(work_);
        image_ = app_ + L"\\Pakrel232.exe";
        ASSERT_TRUE(CopyFileW(ProgramBeside(L"pk2app.exe").c_str(), image_.c_str(), FALSE));
        registration_.SetPath(appAnsi_ + "\\");
        played_ = { false, false, NULL, {}, NULL, NULL };
        elevation = &played_;
        for (HMODULE module : { Chkpk2(), GetModuleHandle(NULL) }) {
            patches_.emplace_back(new ImportPatch(module, "ADVAPI32.dll", "OpenProcessToken", (const void *)PlayedOpenProcessToken));
            played_.openToken = patches_.back().get();
            patches_.emplace_back(new ImportPatch(module, "ADVAPI32.dll", "GetTokenInformation", (const void *)PlayedGetTokenInformation));
            played_.tokenInformation = patches_.back().get();
        }
        patches_.emplace_back(new ImportPatch(Chkpk2(), "USER32.dll", "GetShellWindow", (const void *)PlayedGetShellWindow));
        for (const std::unique_ptr<ImportPatch> &patch : patches_)
            ASSERT_TRUE(patch->Applied());
    }
    void TearDown() override
    {
        EndStrayStandIns();
        patches_.clear();
        elevation = NULL;
        RemoveRunOnceValues(HKEY_CURRENT_USER);
        RemoveRunOnceValues(HKEY_LOCAL_MACHINE);
    }
    // Plays the installer's and the copies' elevation and the shell (NULL: none) from now on.
    void Play(bool caller, bool copy, HWND shell)
    {
        played_.caller = caller;
        played_.copy = copy;
        played_.shell = shell;
        played_.callerTokens.clear();
    }

    std::string LogPath(const std::string &name) const { return folder_.Path() + "\\" + name + ".log"; }

    // Closes the copies unattended; the record it wrote.
    std::string CloseQuietly(int expected = 0)
    {
        VarTable table("quiet", 8);
        EXPECT_EQ(Chkpk2Export("ClosePakrel2")(table.Params()), expected);
        EXPECT_TRUE(table.Intact());
        return table.Get(RESTART_VAR);
    }

    // Starts the copies the record names (with param "reboot": after the reboot); the result,
    // and PK2RESTART after the call.
    int RestartFrom(const std::string &record, std::string *after = NULL, const std::string &param = "")
    {
        VarTable table(param, 8);
        table.Add(RESTART_VAR, record);
        int result = Chkpk2Export("RestartPakrel2")(table.Params());
        EXPECT_TRUE(table.Intact());
        if (after != NULL)
            *after = table.Get(RESTART_VAR);
        return result;
    }

    ScratchFolder folder_;
    Registration registration_;
    Elevation played_;
    std::vector<std::unique_ptr<ImportPatch>> patches_;
    std::string appAnsi_;
    std::wstring app_, work_, image_;
};

// Answers OK in the dialog of a closing under way on another thread and waits for the copy's own
// question to come up; the dialog (NULL when it never came) in *dialog, the question (NULL when
// it never came) returned.
HWND OkThenTheCopysQuestion(HWND *dialog)
{
    *dialog = WaitForDialogOf(GetCurrentProcessId(), "Pakrel2 Checker", 10000);
    EXPECT_NE(*dialog, (HWND)NULL);
    if (*dialog != NULL)
        PressKeyIn(*dialog, VK_RETURN);
    HWND question = NULL;
    WaitUntil([&] { return (question = FindWindowA("#32770", "pk2app question")) != NULL && IsWindowVisible(question); });
    return question;
}

// What a record may hold, whatever the paths and arguments: bytes 0x20 to 0x7E.
void ExpectPlainAscii(const std::string &record)
{
    for (unsigned char c : record)
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << (int)c << " in the record " << record;
}

TEST_F(Restart, ClosedCopyComesBackOnceWithItsArgumentsFolderAndShowState)
{
    struct Shown {
        WORD show;
        const char *logged;
    };
    const Shown cases[] = { { SW_SHOWMAXIMIZED, "maximised" }, { SW_SHOWMINNOACTIVE, "minimised" }, { SW_SHOWNORMAL, "normal" } };
    for (const Shown &shown : cases) {
        SCOPED_TRACE(shown.logged);
        Launched copy(image_, std::wstring(L"--title \"Ledger of ") + OMEGA + L"\"", work_, shown.show, LogPath("copy"));
        ASSERT_TRUE(copy.Up()) << copy.Log();
        std::string first = copy.Log();
        ASSERT_EQ(LogValues(first, "shown"), std::vector<std::string>{ shown.logged }) << first;

        std::string record = CloseQuietly();
        EXPECT_TRUE(copy.Ended(5000)) << "the copy was not closed:\n" << copy.Log();
        ASSERT_FALSE(record.empty()) << "the copy closed was not recorded";
        ExpectPlainAscii(record);

        std::string after = "(unread)";
        EXPECT_EQ(RestartFrom(record, &after), 0);
        EXPECT_EQ(after, "") << "the record was not used up";
        // Started once, as it was: the same file, arguments, folder and show state.
        std::vector<ProcessSeen> running = ProcessesNamed(L"Pakrel232.exe");
        ASSERT_EQ(running.size(), 1u) << "copies started again: " << running.size();
        EXPECT_EQ(running[0].parent, GetCurrentProcessId()) << "an unelevated caller starts the copy itself";
        ASSERT_TRUE(copy.WaitForStarts(2)) << copy.Log();
        std::string log = copy.Log();
        std::vector<std::string> arguments = LogValues(log, "arguments");
        ASSERT_EQ(arguments.size(), 2u) << log;
        EXPECT_EQ(arguments[0], Utf8(copy.Arguments()));
        EXPECT_EQ(arguments[1], arguments[0]);
        EXPECT_EQ(LogValues(log, "folder"), (std::vector<std::string>{ Utf8(work_), Utf8(work_) }));
        EXPECT_EQ(LogValues(log, "shown"), (std::vector<std::string>{ shown.logged, shown.logged }));

        // Used up: a second restart of the same record starts nothing more.
        EXPECT_EQ(RestartFrom(after), 0);
        EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u);
        EndStrayStandIns();
    }
}

TEST_F(Restart, TheCopyThePersonClosesInTheDialogIsRecorded)
{
    Launched copy(image_, L"--title Asked", work_, SW_SHOWNORMAL, LogPath("asked"), "ask");
    ASSERT_TRUE(copy.Up()) << copy.Log();
    VarTable table("ask", 8);
    int result = -1;
    std::thread call([&] { result = Chkpk2Export("ClosePakrel2")(table.Params()); });
    // The copy asks its person, who answers Yes.
    HWND dialog = NULL;
    HWND question = OkThenTheCopysQuestion(&dialog);
    EXPECT_NE(question, (HWND)NULL) << copy.Log();
    if (question != NULL)
        PostMessageA(question, WM_COMMAND, IDYES, 0);
    call.join();
    EXPECT_EQ(result, 0);
    std::string record = table.Get(RESTART_VAR);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(RestartFrom(record), 0);
    EXPECT_TRUE(copy.WaitForStarts(2)) << copy.Log();

    // Exit: nothing closed, and the record is written empty.
    VarTable left("ask", 8);
    std::thread exit([&] { result = Chkpk2Export("ClosePakrel2")(left.Params()); });
    dialog = WaitForDialogOf(GetCurrentProcessId(), "Pakrel2 Checker", 10000);
    EXPECT_NE(dialog, (HWND)NULL);
    if (dialog != NULL)
        PressKeyIn(dialog, VK_ESCAPE);
    exit.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(left.Get(RESTART_VAR), "") << "written empty, added to the table";
    EXPECT_EQ(left.Params()->VarCount, 1u);
}

// A script that closes twice before it restarts (its dialog's closing, then a quiet one for a
// copy started meanwhile) hands the first record back in PK2RESTART: the second keeps its copies,
// and one restart brings back both. A value of the form that no closing bound is passed over.
TEST_F(Restart, ASecondClosingKeepsTheCopiesOfTheFirstRecordInTheTable)
{
    VarTable table("quiet", 8);
    Launched first(image_, L"--title First", work_, SW_SHOWNORMAL, LogPath("first"));
    ASSERT_TRUE(first.Up()) << first.Log();
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(table.Params()), 0);
    EXPECT_TRUE(first.Ended(5000)) << first.Log();
    std::string once = table.Get(RESTART_VAR);
    ASSERT_FALSE(once.empty());

    Launched second(image_, L"--title Second", work_, SW_SHOWNORMAL, LogPath("second"));
    ASSERT_TRUE(second.Up()) << second.Log();
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(table.Params()), 0);
    EXPECT_TRUE(second.Ended(5000)) << second.Log();
    EXPECT_TRUE(table.Intact());
    std::string both = table.Get(RESTART_VAR);
    EXPECT_NE(both, once);
    EXPECT_EQ(RestartFrom(once), 1) << "the first record's binding was not used up by the second closing";
    EXPECT_EQ(RestartFrom(both), 0);
    EXPECT_TRUE(first.WaitForStarts(2)) << first.Log();
    EXPECT_TRUE(second.WaitForStarts(2)) << second.Log();
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 2u);
    EndStrayStandIns();

    // A record of the form under an id no closing kept: passed over, and only the copy closed now
    // is recorded.
    Launched third(image_, L"--title Third", work_, SW_SHOWNORMAL, LogPath("third"));
    ASSERT_TRUE(third.Up()) << third.Log();
    std::string forged = both.substr(0, both.find('!') + 1) + std::string(RECORD_ID_DIGITS, 'A');
    VarTable handed("quiet", 8);
    handed.Add(RESTART_VAR, forged);
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(handed.Params()), 0);
    std::string recorded = handed.Get(RESTART_VAR);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), ';'), 1) << recorded;
    EXPECT_EQ(RestartFrom(recorded), 0);
    EXPECT_TRUE(third.WaitForStarts(2)) << third.Log();
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u);
}

TEST_F(Restart, ModesAndBlocks)
{
    // With no copy running: nothing closed, the record written empty.
    EXPECT_EQ(CloseQuietly(0), "");
    VarTable bad("kill", 8);
    bad.Add(RESTART_VAR, "kept");
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(bad.Params()), 2);
    EXPECT_EQ(bad.Get(RESTART_VAR), "kept") << "a mode it does not know does nothing";
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(NULL), 0);
    EXPECT_EQ(Chkpk2Export("RestartPakrel2")(NULL), 0);
    // Nothing recorded: every recorded copy started.
    EXPECT_EQ(RestartFrom(""), 0);
    VarTable none("", 8);
    EXPECT_EQ(Chkpk2Export("RestartPakrel2")(none.Params()), 0);
    EXPECT_EQ(none.Get(RESTART_VAR), "");
}

TEST_F(Restart, ARecordNotWholeOrNotBoundStartsNothingAndAnEntryOfAnotherProgramIsRefused)
{
    // Two copies closed in one call: Pakrel2, and a program of another name with Pakrel2's
    // window (the record then names it truly, bound as the closing binds it).
    Launched pakrel2(image_, L"", work_, SW_SHOWNORMAL, LogPath("pakrel2"));
    std::wstring other = Widen(folder_.Path()) + L"\\pk2app.exe";
    ASSERT_TRUE(CopyFileW(ProgramBeside(L"pk2app.exe").c_str(), other.c_str(), FALSE));
    Launched stranger(other, L"", work_, SW_SHOWNORMAL, LogPath("stranger"));
    ASSERT_TRUE(pakrel2.Up() && stranger.Up());
    std::string record = CloseQuietly();
    ASSERT_TRUE(pakrel2.Ended(5000) && stranger.Ended(5000));
    ExpectPlainAscii(record);

    struct Spoilt {
        const char *title;
        std::string record;
    };
    std::vector<Spoilt> spoilt;
    for (size_t keep : { record.size() - 1, record.size() - 33, record.size() / 2, (size_t)5 })
        spoilt.push_back({ "cut", record.substr(0, keep) });
    std::string later = record;
    later[3] = '9';
    spoilt.push_back({ "a later form", later });
    spoilt.push_back({ "twice over", record + record });
    spoilt.push_back({ "with a byte outside ASCII", record.substr(0, 8) + "\xe9" + record.substr(8) });
    // Of the form, as anybody who knows it can write one: another id names no binding.
    std::string forged = record;
    forged.replace(forged.size() - 32, 32, "0123456789ABCDEF0123456789ABCDEF");
    spoilt.push_back({ "forged, with an id of its own", forged });
    for (const Spoilt &bad : spoilt) {
        SCOPED_TRACE(bad.title + (": " + bad.record));
        std::string after = "(unread)";
        EXPECT_EQ(RestartFrom(bad.record, &after), 1);
        EXPECT_EQ(after, "");
        EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty() && ProcessesNamed(L"pk2app.exe").empty())
            << "a copy started from a record that is not whole or not bound";
        // Nor is anything put in a RunOnce for after a reboot.
        EXPECT_EQ(RestartFrom(bad.record, NULL, "reboot"), 1);
        EXPECT_TRUE(RunOnceValues(HKEY_CURRENT_USER).empty() && RunOnceValues(HKEY_LOCAL_MACHINE).empty())
            << "a record that is not whole or not bound was put in a RunOnce";
    }

    // The whole record: Pakrel2 comes back, the other program does not, and the result says so.
    EXPECT_EQ(RestartFrom(record), 1);
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u) << "the good entry beside a refused one";
    EXPECT_TRUE(ProcessesNamed(L"pk2app.exe").empty()) << "another program was started";
    ASSERT_TRUE(pakrel2.WaitForStarts(2)) << pakrel2.Log();
    // Used up: the same record again starts nothing.
    EXPECT_EQ(RestartFrom(record), 1);
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u);

    // Changed between the closing and the restart: refused whole.
    std::string again = CloseQuietly();
    ASSERT_FALSE(again.empty());
    ASSERT_TRUE(WaitUntil([] { return ProcessesNamed(L"Pakrel232.exe").empty(); }));
    std::string changed = again;
    changed[5] = changed[5] == '3' ? '1' : '3'; // the show state
    EXPECT_EQ(RestartFrom(changed), 1);
    EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty()) << "a changed record started a copy";
    // The change used the record's binding up: the record as it was is refused too.
    EXPECT_EQ(RestartFrom(again), 1);
    EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty());
}

// A record of one entry bound as the closing binds one: the test plays a closing whose copy
// the platform reported with these texts.
// With asked, the entry is an asked copy's, of the process given.
struct AskedProcess {
    bool asked;
    DWORD id;
    FILETIME created;
};

std::string BoundRecord(bool elevated, const std::wstring &image, const std::wstring &arguments, const std::wstring &folder,
                        const AskedProcess &process = { false, 0, { 0, 0 } })
{
    RecordBinding binding;
    if (!StartBinding(&binding))
        return "";
    std::vector<char> text(RESTART_RECORD_LIMIT);
    RecordWriter writer;
    StartRecord(&writer, text.data(), text.size());
    if (PutEntry(&writer, SHOWN_NORMAL, elevated, image.c_str(), arguments.c_str(), folder.c_str())) {
        if (process.asked)
            KeepEntryAsked(&writer, process.id, &process.created);
        else
            KeepEntry(&writer);
    }
    size_t length = EndRecord(&writer, binding.id);
    bool bound = length > 0 && Bind(&binding, text.data(), length);
    EndBinding(&binding);
    return bound ? std::string(text.data()) : std::string();
}

std::wstring ImageOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    WCHAR path[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    if (process != NULL) {
        if (!QueryFullProcessImageNameW(process, 0, path, &length))
            path[0] = L'\0';
        CloseHandle(process);
    }
    return path;
}

std::wstring ShortForm(const std::wstring &path)
{
    WCHAR shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(shortPath) : path;
}

TEST_F(Restart, OnlyTheInstalledImageStartsWhateverTheRecordNames)
{
    // Files of the application's name where they must never start from: a folder anybody may
    // write, a user folder of the installation, and a folder beside it.
    std::wstring publicFolder = L"C:\\users\\Public\\" + Widen(Unique("pk2restart"));
    std::wstring inPublic = publicFolder + L"\\Pakrel232.exe";
    std::wstring inUsers = app_ + L"\\Users\\ALICE\\Pakrel232.exe";
    std::wstring beside = Widen(folder_.Path()) + L"\\elsewhere\\Pakrel232.exe";
    for (const std::wstring &file : { inPublic, inUsers, beside }) {
        MakeFolders(file.substr(0, file.rfind(L'\\')));
        ASSERT_TRUE(CopyFileW(ProgramBeside(L"pk2app.exe").c_str(), file.c_str(), FALSE));
    }
    struct Case {
        const char *title;
        std::wstring image;
        std::wstring folder;
        bool elevated;
        bool starts;
    };
    // Wine makes short names as Windows does: the short forms below are forms of their own.
    ASSERT_NE(ShortForm(inPublic), inPublic);
    ASSERT_NE(ShortForm(image_), image_);
    std::wstring upper = image_;
    CharUpperW(&upper[0]);
    const Case cases[] = {
        { "the installed image", image_, work_, false, true },
        { "the installed image in other letters' case", upper, work_, false, true },
        { "the installed image in its short form", ShortForm(image_), work_, false, true },
        { "a folder anybody may write", inPublic, work_, false, false },
        { "the installation's own Users folder", inUsers, work_, false, false },
        { "out of the installed folder by ..", app_ + L"\\..\\elsewhere\\Pakrel232.exe", work_, false, false },
        { "the \\\\?\\ form of the installed image", L"\\\\?\\" + image_, work_, false, false },
        { "the \\\\?\\ form of another", L"\\\\?\\" + beside, work_, false, false },
        { "the \\\\.\\ form", L"\\\\.\\" + image_, work_, false, false },
        { "a short form of another", ShortForm(inPublic), work_, false, false },
        { "a name alone", L"Pakrel232.exe", work_, false, false },
        { "a folder that no longer exists", image_, work_ + L"\\gone", false, false },
        { "a copy that ran elevated", image_, work_, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string log = LogPath("installed");
        DeleteFileA(log.c_str());
        std::string record = BoundRecord(c.elevated, c.image, L"--mode close --lifetime 60000 --log-start --log \"" + Widen(log) + L"\"", c.folder);
        ASSERT_FALSE(record.empty());
        std::string after = "(unread)";
        EXPECT_EQ(RestartFrom(record, &after), c.starts ? 0 : 1);
        EXPECT_EQ(after, "");
        std::vector<ProcessSeen> running = ProcessesNamed(L"Pakrel232.exe");
        if (!c.starts) {
            EXPECT_TRUE(running.empty()) << "started from an entry that is to be refused";
        } else {
            ASSERT_EQ(running.size(), 1u);
            EXPECT_EQ(lstrcmpiW(ImageOf(running[0].id).c_str(), image_.c_str()), 0) << Utf8(ImageOf(running[0].id));
            EXPECT_TRUE(WaitUntil([&] { return !LogValues(ReadFileText(log), "started").empty(); })) << ReadFileText(log);
            EXPECT_EQ(LogValues(ReadFileText(log), "folder"), std::vector<std::string>{ Utf8(work_) });
        }
        EndStrayStandIns();
    }
    DeleteFileW(inPublic.c_str());
    RemoveDirectoryW(publicFolder.c_str());
}

// The record never outgrows the value slot, and a copy is never closed that could not come
// back: a copy whose entry does not fit is left running without being asked to close (the call
// answers 1), and the copies after it are still closed and kept; in a slot too small for any
// entry nothing is closed.
TEST_F(Restart, ACopyWhoseEntryDoesNotFitTheSlotIsLeftRunningAndTheOthersClosed)
{
    Launched small(image_, L"--title Small", work_, SW_SHOWNORMAL, LogPath("small"));
    // Started last, the long one is in front, and met first.
    Launched large(image_, L"--title \"" + std::wstring(1500, L'L') + L"\"", work_, SW_SHOWNORMAL, LogPath("large"));
    ASSERT_TRUE(small.Up() && large.Up());
    const DWORD width = 1024;
    VarTable table("quiet", 4, 32, width);
    EXPECT_EQ(Chkpk2Export("ClosePakrel2")(table.Params()), 1);
    EXPECT_TRUE(table.Intact());
    EXPECT_TRUE(small.Ended(5000)) << "the copy after the one that does not fit was not closed";
    EXPECT_FALSE(large.Ended(0)) << "a copy that could not come back was closed";
    EXPECT_TRUE(LogValues(large.Log(), "close").empty()) << large.Log();
    std::string record = table.Get(RESTART_VAR);
    ASSERT_FALSE(record.empty()) << "the entry after the one that does not fit was not kept";
    EXPECT_LT(record.size(), width);
    EXPECT_EQ(RestartFrom(record), 0);
    EXPECT_TRUE(small.WaitForStarts(2)) << small.Log();
    EXPECT_EQ(LogValues(large.Log(), "started").size(), 1u);
    EndStrayStandIns();

    for (DWORD tiny : { 1u, 8u, 14u, 80u }) {
        SCOPED_TRACE(tiny);
        Launched copy(image_, L"", work_, SW_SHOWNORMAL, LogPath("tiny"));
        ASSERT_TRUE(copy.Up());
        VarTable narrow("quiet", 4, 32, tiny);
        EXPECT_EQ(Chkpk2Export("ClosePakrel2")(narrow.Params()), 1);
        EXPECT_TRUE(narrow.Intact());
        EXPECT_EQ(narrow.Get(RESTART_VAR), "");
        EXPECT_FALSE(copy.Ended(0));
        EXPECT_TRUE(LogValues(copy.Log(), "close").empty()) << copy.Log();
        EndStrayStandIns();
    }
    // A slot without a terminator holds no whole record: nothing is started.
    VarTable unterminated("", 4, 32, 64);
    unterminated.Add(RESTART_VAR, "");
    unterminated.WriteValue(0, std::string(64, 'P'));
    EXPECT_EQ(Chkpk2Export("RestartPakrel2")(unterminated.Params()), 1);
    EXPECT_TRUE(unterminated.Intact());
    EXPECT_EQ(unterminated.Get(RESTART_VAR), "");
}

// On 64-bit Windows a 64-bit copy's process parameters are laid out otherwise than the 32-bit
// library reads them: it could not come back, so the closing for an update leaves it running
// (result 1) and never asks it to close.
TEST_F(Restart, SixtyFourBitCopyIsLeftRunningByTheClosingForAnUpdate)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (!wow64)
        GTEST_SKIP() << "a 32-bit Windows runs no 64-bit copy";
    StandIn copy("pk2app64.exe", "close", LogPath("copy64"), 60000, "");
    ASSERT_NE(copy.Window(), (HWND)NULL) << copy.Log();
    EXPECT_EQ(CloseQuietly(1), "");
    EXPECT_TRUE(copy.Running()) << copy.Log();
    EXPECT_EQ(copy.ClosesReceived(), 0);
}

// The person's environment: a variable the installer has and the person's own environment does
// not, and one the person's (the shell user's registry environment) has and the installer's not.
class PersonEnvironment {
public:
    PersonEnvironment()
    {
        SetEnvironmentVariableA("PK2_INSTALLER_ONLY", "installer");
        SetEnvironmentVariableA("PK2_PERSON_ONLY", NULL);
        HKEY key = NULL;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) == ERROR_SUCCESS) {
            RegSetValueExA(key, "PK2_PERSON_ONLY", 0, REG_SZ, (const BYTE *)"person", 7);
            RegCloseKey(key);
        }
    }
    ~PersonEnvironment()
    {
        SetEnvironmentVariableA("PK2_INSTALLER_ONLY", NULL);
        HKEY key = NULL;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "PK2_PERSON_ONLY");
            RegCloseKey(key);
        }
    }
};

TEST_F(Restart, ElevatedInstallerStartsTheCopyAsTheShellsChildWithThePersonsEnvironmentOrNone)
{
    // Wine has no shell window (GetShellWindow answers NULL); its explorer.exe owns the desktop
    // window and plays the shell.
    DWORD explorer = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &explorer);
    ASSERT_NE(explorer, 0u);
    PersonEnvironment environment;
    struct Case {
        const char *title;
        bool caller, copy, shell;
        int result;
        DWORD parent; // 0: none started; 1: the caller
        const char *environment; // the variables the copy started has
    };
    const Case cases[] = {
        { "elevated installer, unelevated copy", true, false, true, 0, explorer, "PK2_PERSON_ONLY=person PK2_INSTALLER_ONLY unset" },
        { "elevated installer, unelevated copy, no shell", true, false, false, 1, 0, "" },
        { "unelevated installer and copy: the installer is the person", false, false, true, 0, 1,
          "PK2_PERSON_ONLY unset PK2_INSTALLER_ONLY=installer" },
        { "elevated installer and copy: never with the installer's rights", true, true, true, 1, 0, "" },
        { "unelevated installer, elevated copy", false, true, true, 1, 0, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Play(c.caller, c.copy, c.shell ? GetDesktopWindow() : NULL);

        Launched copy(image_, L"--title Elevation --log-env PK2_PERSON_ONLY --log-env PK2_INSTALLER_ONLY", work_,
                      SW_SHOWNORMAL, LogPath("elevation"));
        ASSERT_TRUE(copy.Up()) << copy.Log();
        std::string record = CloseQuietly();
        ASSERT_TRUE(copy.Ended(5000));
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(RestartFrom(record), c.result);
        std::vector<ProcessSeen> running = ProcessesNamed(L"Pakrel232.exe");
        if (c.parent == 0) {
            EXPECT_TRUE(running.empty()) << "a copy was started with the wrong rights";
        } else {
            ASSERT_EQ(running.size(), 1u);
            EXPECT_EQ(running[0].parent, c.parent == 1 ? GetCurrentProcessId() : c.parent);
            ASSERT_TRUE(copy.WaitForStarts(2)) << copy.Log();
            std::vector<std::string> seen = LogValues(copy.Log(), "env");
            ASSERT_EQ(seen.size(), 4u) << copy.Log();
            EXPECT_EQ(seen[2] + " " + seen[3], c.environment) << copy.Log();
        }
        EndStrayStandIns();
    }
}

// ---- Unattended

// Whether a visible top-level window of this process came up while a call ran.
class WindowWatch {
public:
    WindowWatch() : watcher_([this] {
        while (!done_) {
            EnumWindows(Look, (LPARAM)this);
            Sleep(10);
        }
    }) {}
    ~WindowWatch() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }
    bool Seen() const { return seen_; }

private:
    static BOOL CALLBACK Look(HWND window, LPARAM self)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window))
            ((WindowWatch *)self)->seen_ = true;
        return TRUE;
    }
    volatile bool done_ = false;
    volatile bool seen_ = false;
    std::thread watcher_;
};

TEST_F(Restart, QuietClosesWhatClosesLeavesTheRestAsItIsAndShowsNothing)
{
    struct Copy {
        const char *name;
        const char *mode;
        const char *options;
        bool closes;
        int closesReceived;
    };
    const Copy copies[] = {
        { "saving", "slow", "--busy-ms 3000", true, 1 },
        { "asking", "ask", "", false, 1 },
        { "hung", "hang", "", false, 0 },
        { "keeping", "refuse", "", false, 1 },
        { "boxed", "close", "--box-at-start", false, 0 },
        { "closing", "close", "", true, 1 },
    };
    StandInPlace place;
    // StandIn starts copies by an ANSI command line: the installed image, which it can name.
    place.program = appAnsi_ + "\\Pakrel232.exe";
    std::vector<std::unique_ptr<StandIn>> running;
    for (const Copy &copy : copies) {
        running.emplace_back(new StandIn(place, copy.mode, LogPath(copy.name), 60000, copy.options));
        ASSERT_NE(running.back()->Window(), (HWND)NULL) << copy.name;
    }
    ASSERT_TRUE(WaitUntil([&] { return running[4]->Count("box open") == 1; })) << running[4]->Log();

    WindowWatch watch;
    DWORD start = GetTickCount();
    std::string record = CloseQuietly(1);
    DWORD elapsed = GetTickCount() - start;
    watch.Stop();
    EXPECT_FALSE(watch.Seen()) << "the quiet closing showed a window";
    // The saving copy is waited for; nothing else holds the call.
    EXPECT_GE(elapsed, 3000u);
    EXPECT_LT(elapsed, 15000u);
    for (size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(copies[i].name);
        if (copies[i].closes)
            EXPECT_TRUE(running[i]->WaitForExit(5000)) << running[i]->Log();
        else
            EXPECT_TRUE(running[i]->Running()) << running[i]->Log();
        EXPECT_EQ(running[i]->ClosesReceived(), copies[i].closesReceived) << running[i]->Log();
    }
    EXPECT_NE(running[1]->WaitForQuestion(0), (HWND)NULL) << "the copy's question stays for its person";

    // The record holds the copies closed, and only those: they come back.
    EXPECT_EQ(RestartFrom(record), 0);
    for (size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(copies[i].name);
        if (copies[i].closes)
            EXPECT_TRUE(WaitUntil([&] { return LogValues(running[i]->Log(), "started").size() == 2; }))
                << running[i]->Log();
        else
            EXPECT_EQ(LogValues(running[i]->Log(), "started").size(), 1u) << running[i]->Log();
    }
}

// ---- Copies asked to close and left running

// A copy that asks its person on its close is left with its question open by the quiet closing
// (the call answers 1) and recorded as asked: answered later so that it closes, it is started
// again by the restart; a copy that had a box of its own open before it was asked was never
// sent its close, and is not recorded.
TEST_F(Restart, ACopyLeftAskingByTheQuietClosingComesBackOnceItHasClosed)
{
    Launched boxed(image_, L"--title Boxed --box-at-start", work_, SW_SHOWNORMAL, LogPath("boxed"));
    Launched asking(image_, L"--title Asking", work_, SW_SHOWMAXIMIZED, LogPath("asking"), "ask");
    ASSERT_TRUE(boxed.Up() && asking.Up()) << boxed.Log() << asking.Log();
    ASSERT_TRUE(WaitUntil([&] { return !LogValues(boxed.Log(), "box").empty(); })) << boxed.Log();
    std::string record = CloseQuietly(1);
    ASSERT_FALSE(record.empty()) << "the copy asked was not recorded";
    ExpectPlainAscii(record);
    EXPECT_NE(record.find(",A"), std::string::npos) << record;
    EXPECT_EQ(LogValues(asking.Log(), "question").size(), 1u) << asking.Log();
    EXPECT_TRUE(LogValues(boxed.Log(), "close").empty()) << boxed.Log();

    // The person answers Yes after the call, and the copy closes; the other is ended by hand.
    HWND question = FindWindowA("#32770", "pk2app question");
    ASSERT_NE(question, (HWND)NULL) << asking.Log();
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(asking.Ended(5000)) << asking.Log();
    EndStrayStandIns();

    std::string after = "(unread)";
    EXPECT_EQ(RestartFrom(record, &after), 0);
    EXPECT_EQ(after, "");
    ASSERT_TRUE(asking.WaitForStarts(2)) << asking.Log();
    std::string log = asking.Log();
    std::vector<std::string> arguments = LogValues(log, "arguments");
    ASSERT_EQ(arguments.size(), 2u) << log;
    EXPECT_EQ(arguments[1], arguments[0]);
    EXPECT_EQ(LogValues(log, "shown"), (std::vector<std::string>{ "maximised", "maximised" }));
    EXPECT_EQ(LogValues(boxed.Log(), "started").size(), 1u) << "a copy never sent its close came back";
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u);
}

// A copy whose question the person was still looking at when they stopped waiting in the
// dialog is recorded as asked too, and comes back once it has closed.
TEST_F(Restart, ACopyThePersonStoppedWaitingForIsRecordedAsAsked)
{
    Launched asking(image_, L"--title Asking", work_, SW_SHOWNORMAL, LogPath("asking"), "ask");
    ASSERT_TRUE(asking.Up()) << asking.Log();
    VarTable table("ask", 8);
    int result = -1;
    std::thread call([&] { result = Chkpk2Export("ClosePakrel2")(table.Params()); });
    HWND dialog = NULL;
    HWND question = OkThenTheCopysQuestion(&dialog);
    EXPECT_NE(question, (HWND)NULL) << asking.Log();
    // Stop waiting, the closing face's button.
    if (dialog != NULL)
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    call.join();
    EXPECT_EQ(result, 1);
    std::string record = table.Get(RESTART_VAR);
    ASSERT_FALSE(record.empty()) << "the copy asked was not recorded";
    EXPECT_NE(record.find(",A"), std::string::npos) << record;
    ASSERT_FALSE(asking.Ended(0));
    if (question != NULL)
        PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(asking.Ended(5000)) << asking.Log();
    EXPECT_EQ(RestartFrom(record), 0);
    EXPECT_TRUE(asking.WaitForStarts(2)) << asking.Log();
}

// A copy still asking when the restart runs is left alone, and the call does not count it as a
// failure; the record is used up all the same.
TEST_F(Restart, ACopyStillAskingAtTheRestartIsLeftAlone)
{
    Launched asking(image_, L"--title Asking", work_, SW_SHOWNORMAL, LogPath("asking"), "ask");
    ASSERT_TRUE(asking.Up()) << asking.Log();
    std::string record = CloseQuietly(1);
    ASSERT_FALSE(record.empty());
    std::string after = "(unread)";
    EXPECT_EQ(RestartFrom(record, &after), 0);
    EXPECT_EQ(after, "");
    EXPECT_FALSE(asking.Ended(0));
    EXPECT_EQ(ProcessesNamed(L"Pakrel232.exe").size(), 1u) << "a second copy was started beside the one asking";
    HWND question = FindWindowA("#32770", "pk2app question");
    EXPECT_NE(question, (HWND)NULL) << "the copy's question was touched";
    if (question != NULL)
        PostMessageA(question, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(asking.Ended(5000)) << asking.Log();
    EXPECT_EQ(RestartFrom(record), 1) << "used up";
    EXPECT_EQ(LogValues(asking.Log(), "started").size(), 1u);
}

// An asked entry is left alone only while the very process it names runs: its id and creation
// time. A process of another creation time under that id, or none, is not it.
TEST_F(Restart, AnAskedEntryIsLeftAloneOnlyWhileItsOwnProcessRuns)
{
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    FILETIME other = created;
    other.dwLowDateTime ^= 1;
    struct Case {
        const char *title;
        AskedProcess process;
        bool starts;
    };
    const Case cases[] = {
        { "its process runs", { true, GetCurrentProcessId(), created }, false },
        { "another process took its id", { true, GetCurrentProcessId(), other }, true },
        { "no process of its id", { true, 0xFFFFFFF0, created }, true },
        { "a copy that closed", { false, 0, { 0, 0 } }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string log = LogPath("asked-entry");
        DeleteFileA(log.c_str());
        std::string record = BoundRecord(false, image_, L"--mode close --lifetime 60000 --log-start --log \"" + Widen(log) + L"\"",
                                         work_, c.process);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(RestartFrom(record), 0);
        if (c.starts) {
            EXPECT_TRUE(WaitUntil([&] { return !LogValues(ReadFileText(log), "started").empty(); })) << ReadFileText(log);
        } else {
            EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty()) << "started while the asked copy runs";
        }
        EndStrayStandIns();
    }
}

// ---- After a reboot

// An update that waits for a reboot starts nothing from the files about to be replaced: each
// copy goes to the person's RunOnce, under a name of the update's and the copy's own, and
// starts from there at the person's next logon with its arguments.
TEST_F(Restart, AfterARebootEachCopyIsPutInThePersonsRunOnceAndStartsAtTheirLogon)
{
    Launched first(image_, L"--title First", work_, SW_SHOWNORMAL, LogPath("first"));
    Launched second(image_, L"--title \"" + std::wstring(OMEGA) + L"\"", work_, SW_SHOWMINNOACTIVE, LogPath("second"));
    ASSERT_TRUE(first.Up() && second.Up());
    std::string record = CloseQuietly();
    ASSERT_TRUE(first.Ended(5000) && second.Ended(5000));
    std::string id = record.substr(record.size() - 32);

    std::string after = "(unread)";
    EXPECT_EQ(RestartFrom(record, &after, "Reboot"), 0);
    EXPECT_EQ(after, "");
    EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty()) << "a copy was started before the reboot";
    EXPECT_TRUE(RunOnceValues(HKEY_LOCAL_MACHINE).empty()) << "the machine's RunOnce was written";
    std::vector<RunOnceValue> values = RunOnceValues(HKEY_CURRENT_USER);
    ASSERT_EQ(values.size(), 2u);
    WCHAR longImage[MAX_PATH];
    ASSERT_GT(GetLongPathNameW(image_.c_str(), longImage, MAX_PATH), 0u);
    std::set<std::wstring> names, lines;
    for (const RunOnceValue &value : values) {
        names.insert(value.name);
        lines.insert(value.data);
        EXPECT_EQ(value.type, (DWORD)REG_SZ);
        EXPECT_LE(value.data.size(), (size_t)RUN_ONCE_LINE_LIMIT);
    }
    EXPECT_EQ(names, (std::set<std::wstring>{ RUN_ONCE_PREFIX + Widen(id) + L"-00000000", RUN_ONCE_PREFIX + Widen(id) + L"-00000001" }));
    EXPECT_EQ(lines, (std::set<std::wstring>{ L"\"" + std::wstring(longImage) + L"\" " + first.Arguments(),
                                              L"\"" + std::wstring(longImage) + L"\" " + second.Arguments() }));
    // Used up: nothing more is put there.
    EXPECT_EQ(RestartFrom(record, NULL, "reboot"), 1);
    EXPECT_EQ(RunOnceValues(HKEY_CURRENT_USER).size(), 2u);

    // Wine's wineboot runs the machine's RunOnce and not the person's: the logon is played.
    EXPECT_EQ(PlayLogon().size(), 2u);
    ASSERT_TRUE(first.WaitForStarts(2)) << first.Log();
    ASSERT_TRUE(second.WaitForStarts(2)) << second.Log();
    for (const Launched *copy : { &first, &second }) {
        std::vector<std::string> arguments = LogValues(copy->Log(), "arguments");
        ASSERT_EQ(arguments.size(), 2u) << copy->Log();
        EXPECT_EQ(arguments[1], arguments[0]);
    }
    EXPECT_TRUE(RunOnceValues(HKEY_CURRENT_USER).empty());
}

// Where the entry goes, or why it does not, with the installer's rights played: the caller's
// own RunOnce when it runs as the person, the shell user's hive when it is elevated, never the
// machine's; a command line RunOnce does not take, or no shell to tell the person by, is not
// scheduled (the call answers 1), and the checks of a start hold as they do without a reboot.
TEST_F(Restart, AfterARebootTheEntryGoesToThePersonsHiveOrIsNotScheduled)
{
    DWORD explorer = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &explorer);
    ASSERT_NE(explorer, 0u);
    std::wstring shellUser = ProcessUserSid(explorer);
    ASSERT_FALSE(shellUser.empty());
    std::vector<KeyOpened> opened;
    keysOpened = &opened;
    patches_.emplace_back(new ImportPatch(Chkpk2(), "ADVAPI32.dll", "RegOpenKeyExW", (const void *)NotedRegOpenKeyExW));
    openKeyPatch = patches_.back().get();
    patches_.emplace_back(new ImportPatch(Chkpk2(), "ADVAPI32.dll", "RegCreateKeyExW", (const void *)NotedRegCreateKeyExW));
    createKeyPatch = patches_.back().get();
    patches_.emplace_back(new ImportPatch(Chkpk2(), "ADVAPI32.dll", "RegOpenKeyExA", (const void *)NotedRegOpenKeyExA));
    openKeyAnsiPatch = patches_.back().get();
    patches_.emplace_back(new ImportPatch(Chkpk2(), "ADVAPI32.dll", "RegCreateKeyExA", (const void *)NotedRegCreateKeyExA));
    createKeyAnsiPatch = patches_.back().get();
    for (const ImportPatch *patch : { openKeyPatch, createKeyPatch, openKeyAnsiPatch, createKeyAnsiPatch })
        ASSERT_TRUE(patch->Applied());

    WCHAR longImage[MAX_PATH];
    ASSERT_GT(GetLongPathNameW(image_.c_str(), longImage, MAX_PATH), 0u);
    // Arguments that make the command line exactly as long as RunOnce takes, and one longer.
    size_t room = RUN_ONCE_LINE_LIMIT - (wcslen(longImage) + 3);
    std::wstring longest = L"--title " + std::wstring(room - 8, L'x');
    struct Case {
        const char *title;
        bool caller, copy, shell;
        std::wstring arguments, folder;
        int result;
        HKEY hive; // where the value goes; NULL for nowhere
    };
    const Case cases[] = {
        { "the person's installer", false, false, true, L"--title Mine", work_, 0, HKEY_CURRENT_USER },
        { "the person's installer, a line as long as RunOnce takes", false, false, true, longest, work_, 0, HKEY_CURRENT_USER },
        { "the person's installer, a line one longer", false, false, true, longest + L"x", work_, 1, NULL },
        { "an elevated installer: the shell user's hive", true, false, true, L"--title Theirs", work_, 0, HKEY_USERS },
        { "an elevated installer, no shell", true, false, false, L"--title Theirs", work_, 1, NULL },
        { "a copy that ran elevated", false, true, true, L"--title Elevated", work_, 1, NULL },
        { "a folder that no longer exists", false, false, true, L"--title Gone", work_ + L"\\gone", 1, NULL },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Play(c.caller, c.copy, c.shell ? GetDesktopWindow() : NULL);
        std::string record = BoundRecord(c.copy, image_, c.arguments, c.folder);
        ASSERT_FALSE(record.empty());
        opened.clear();
        EXPECT_EQ(RestartFrom(record, NULL, "REBOOT"), c.result);
        EXPECT_TRUE(ProcessesNamed(L"Pakrel232.exe").empty()) << "a copy was started before the reboot";
        EXPECT_TRUE(RunOnceValues(HKEY_LOCAL_MACHINE).empty()) << "the machine's RunOnce was written";
        std::vector<RunOnceValue> values = RunOnceValues(HKEY_CURRENT_USER);
        if (c.hive == NULL) {
            EXPECT_TRUE(values.empty()) << "scheduled: " << Utf8(values.empty() ? L"" : values[0].data);
        } else {
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].data, L"\"" + std::wstring(longImage) + L"\" " + c.arguments);
        }
        // Which hive was opened for RunOnce: the shell user's under HKEY_USERS (under Wine the
        // same user's as the caller's), or the caller's own; never the machine's.
        bool underUsers = false, underCurrent = false;
        for (const KeyOpened &key : opened) {
            if (key.path.find(L"RunOnce") != std::wstring::npos) {
                EXPECT_NE(key.root, HKEY_LOCAL_MACHINE) << Utf8(key.path);
            }
            if (key.root == HKEY_USERS) {
                underUsers = true;
                EXPECT_EQ(key.path, shellUser);
            }
            if (key.root == HKEY_CURRENT_USER && key.path.find(L"RunOnce") != std::wstring::npos)
                underCurrent = true;
        }
        if (c.hive == HKEY_USERS) {
            EXPECT_TRUE(underUsers && !underCurrent);
        } else if (c.hive == HKEY_CURRENT_USER) {
            EXPECT_TRUE(underCurrent && !underUsers);
        }
        RemoveRunOnceValues(HKEY_CURRENT_USER);
    }
    keysOpened = NULL;
}

} // namespace
