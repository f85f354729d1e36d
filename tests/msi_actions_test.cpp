// CHKPK2MSI.dll's custom actions run as Windows Installer runs them: the example package opened
// with MsiOpenPackage at a chosen user-interface level and each action run with MsiDoAction, so
// that Wine's msi loads the DLL from the package's Binary table into its custom-action server
// and hands it the installation's handle. The test reads the properties back and takes the log
// lines through an external user-interface handler. Folders and properties at and past their
// bounds, folders the ANSI code page cannot spell, names with the installer's brackets, the
// registration, the user-interface levels with a stand-in copy running, and the installer's
// window that owns the dialog (one of the Windows Installer's dialog classes in this process,
// which started the custom-action server).
#include <gtest/gtest.h>
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/stand_in_test.h"

namespace {

// Long enough for any action that asks nobody, however busy the machine.
const DWORD ACTION_BOUND_MS = 30000;

// The log lines the custom actions write, as the installer hands them to its user interface.
std::mutex logLock;
std::vector<std::wstring> logLines;

// The boxes the custom actions show the person through the installer (its user messages).
std::vector<std::wstring> userMessages;

int CALLBACK TakeMessage(LPVOID, UINT type, LPCWSTR message)
{
    UINT kind = type & 0xFF000000u;
    if (kind == (UINT)INSTALLMESSAGE_INFO && message != NULL) {
        std::lock_guard<std::mutex> hold(logLock);
        logLines.push_back(message);
    }
    if (kind == (UINT)INSTALLMESSAGE_USER && message != NULL) {
        std::lock_guard<std::mutex> hold(logLock);
        userMessages.push_back(message);
        return IDOK; // answered, as the person answers the box
    }
    return 0; // the installer goes on as it would
}

std::string Narrow(const std::wstring &wide)
{
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), NULL, 0, NULL, NULL);
    std::string text((size_t)length, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &text[0], length, NULL, NULL);
    return text;
}

// The example package, opened as an installation would open it, at a user-interface level.
class Package {
public:
    explicit Package(INSTALLUILEVEL level) : handle_(0)
    {
        previous_ = MsiSetInternalUI(level, NULL);
        MsiSetExternalUIW(TakeMessage, INSTALLLOGMODE_INFO | INSTALLLOGMODE_USER, NULL);
        opened_ = MsiOpenPackageW(ProgramBeside(L"Pakrel2AddonSetup.msi").c_str(), &handle_);
    }
    ~Package()
    {
        if (handle_ != 0)
            MsiCloseHandle(handle_);
        MsiSetExternalUIW(NULL, 0, NULL);
        MsiSetInternalUI(previous_, NULL);
    }
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    UINT Opened() const { return opened_; }
    void Set(const wchar_t *name, const std::wstring &value) { MsiSetPropertyW(handle_, name, value.c_str()); }
    std::wstring Get(const wchar_t *name) const
    {
        DWORD length = 0;
        WCHAR none[1];
        if (MsiGetPropertyW(handle_, name, none, &length) != ERROR_MORE_DATA)
            return L"";
        std::vector<WCHAR> value(length + 1);
        length = (DWORD)value.size();
        MsiGetPropertyW(handle_, name, value.data(), &length);
        return std::wstring(value.data(), length);
    }

    // Runs the action with PK2DIR set, and each of the properties named set to a value left
    // from an earlier run; the lines it logged.
    std::vector<std::wstring> DoOn(const wchar_t *action, const std::wstring &pk2dir,
                                   std::initializer_list<const wchar_t *> earlier = {})
    {
        Set(L"PK2DIR", pk2dir);
        for (const wchar_t *name : earlier)
            Set(name, L"left from before");
        return Do(action);
    }

    // Runs the action; the lines it logged.
    std::vector<std::wstring> Do(const wchar_t *action)
    {
        EXPECT_EQ(opened_, (UINT)ERROR_SUCCESS) << "the package did not open";
        {
            std::lock_guard<std::mutex> hold(logLock);
            logLines.clear();
            userMessages.clear();
        }
        EXPECT_EQ(MsiDoActionW(handle_, action), (UINT)ERROR_SUCCESS);
        std::lock_guard<std::mutex> hold(logLock);
        std::vector<std::wstring> lines;
        for (const std::wstring &line : logLines)
            if (line.compare(0, wcslen(action) + 2, std::wstring(action) + L": ") == 0)
                lines.push_back(line);
        return lines;
    }

private:
    MSIHANDLE handle_;
    UINT opened_;
    INSTALLUILEVEL previous_;
};

std::vector<std::wstring> Names(const std::wstring &list)
{
    std::vector<std::wstring> names;
    for (size_t start = 0; !list.empty();) {
        size_t end = list.find(L"\r\n", start);
        names.push_back(list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 2;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::wstring &text, const std::wstring &part)
{
    return text.find(part) != std::wstring::npos;
}

// A sample installation registered as the application's folder, and a second one with mail.
class MsiActions : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        alice_ = Widen(AddKeyedUser(app_, &keys_, "ALICE"));
        carol_ = Widen(AddKeyedUser(app_, &keys_, "CAROL"));
        app_.MakeFolder("Users\\" + Unique("BOB"));
        mail_.MakeFile("Users\\" + Unique("BOB") + "\\OUTBASKT.TXT");
        registration_.SetPath(app_.Path());
    }

    ScratchFolder app_;
    ScratchFolder mail_;
    UserKeys keys_;
    Registration registration_;
    std::wstring alice_;
    std::wstring carol_;
};

TEST_F(MsiActions, LoadUserListSettlesTheFolderAndListsItsUsers)
{
    const std::wstring app = Widen(app_.Path());
    const std::vector<std::wstring> users = Names(alice_ + L"\r\n" + carol_);
    // Far past MAX_PATH: the property is read whole, in a block sized to it.
    ScratchFolder other;
    const std::string deep = PathOfLength(other.Path() + "\\deep", 600);
    const std::wstring deepUser = Widen(Unique("DEEP"));
    keys_.Add(Narrow(deepUser));
    MakeFolders(deep + "\\Users\\" + Narrow(deepUser));
    // The installer's brackets and braces in a folder's name are text, never formatting.
    const std::string brackets = other.Path() + "\\App [ProductName] [1] {x} [\\[] {[ProductName]}";
    MakeFolders(brackets + "\\Users\\" + Narrow(alice_));
    struct Case {
        const char *title;
        std::wstring given;
        std::wstring folder;             // PK2DIR afterwards
        std::vector<std::wstring> names; // PK2USERLIST
        const wchar_t *logged;           // in the action's log line
    };
    const Case cases[] = {
        { "the folder", app, app, users, L"; users: 2; PK2FIRSTUSER=" },
        { "0: the registered folder", L"0", app, users, L"; users: 2;" },
        { "a value beginning with 0", L"0ther", app, users, L"; users: 2;" },
        { "empty: the registered folder", L"", app, users, L"; users: 2;" },
        { "a folder without a Users folder", app + L"\\Nowhere", app + L"\\Nowhere", {}, L"cannot be searched" },
        { "a folder past MAX_PATH", Widen(deep), Widen(deep), { deepUser }, L"; users: 1;" },
        { "brackets", Widen(brackets), Widen(brackets), { alice_ }, L"PK2DIR=" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Package package(INSTALLUILEVEL_NONE);
        std::vector<std::wstring> lines = package.DoOn(L"Pk2LoadUserList", c.given, { L"PK2USERLIST" });
        EXPECT_EQ(package.Get(L"PK2DIR"), c.folder);
        EXPECT_EQ(Names(package.Get(L"PK2USERLIST")), c.names);
        std::wstring first = package.Get(L"PK2FIRSTUSER");
        EXPECT_TRUE(c.names.empty() ? first.empty() : std::count(c.names.begin(), c.names.end(), first) == 1)
            << Narrow(first);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], L"PK2DIR=" + c.folder)) << Narrow(lines[0]);
        EXPECT_TRUE(Contains(lines[0], c.logged)) << Narrow(lines[0]);
    }
}

TEST_F(MsiActions, LoadUserListSearchesNothingItCannotNameExactly)
{
    ScratchFolder scratch;
    // "Ω" is no letter of the ANSI code page; its best fit "O" names another folder, with users.
    scratch.MakeFolder(std::wstring(L"\u03A9mega\\Users\\") + alice_);
    scratch.MakeFolder("Omega\\Users\\" + Narrow(carol_));
    const std::wstring omega = Widen(scratch.Path()) + L"\\\u03A9mega";
    struct Case {
        const char *title;
        std::wstring given;
        const wchar_t *logged;
    };
    const Case cases[] = {
        { "a name outside the ANSI code page", omega, L"the ANSI code page cannot spell" },
        { "longer than any folder", std::wstring(32768, L'A'), L"cannot be read" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Package package(INSTALLUILEVEL_NONE);
        std::vector<std::wstring> lines =
            package.DoOn(L"Pk2LoadUserList", c.given, { L"PK2USERLIST", L"PK2FIRSTUSER" });
        EXPECT_EQ(package.Get(L"PK2DIR"), c.given); // as given
        EXPECT_EQ(package.Get(L"PK2USERLIST"), L"");
        EXPECT_EQ(package.Get(L"PK2FIRSTUSER"), L"");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], c.logged)) << Narrow(lines[0].substr(0, 200));
    }
    // At the bound, the value is read (and is no folder with users).
    Package package(INSTALLUILEVEL_NONE);
    std::vector<std::wstring> lines = package.DoOn(L"Pk2LoadUserList", std::wstring(32767, L'A'));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], L"cannot be searched")) << Narrow(lines[0].substr(lines[0].size() - 60));
}

TEST_F(MsiActions, WithoutARegistrationNoFolderIsSearched)
{
    registration_.RemovePath();
    Package package(INSTALLUILEVEL_NONE);
    std::vector<std::wstring> lines = package.DoOn(L"Pk2LoadUserList", L"0");
    EXPECT_EQ(package.Get(L"PK2DIR"), L"");
    EXPECT_EQ(package.Get(L"PK2USERLIST"), L"");
    EXPECT_EQ(package.Get(L"PK2FIRSTUSER"), L"");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], L"no application folder is registered")) << Narrow(lines[0]);
}

TEST_F(MsiActions, CheckOutBasketsAnswersForAFolderOnly)
{
    struct Case {
        const char *title;
        std::wstring given;
        const wchar_t *answer; // PK2OUTBASKETS
        const wchar_t *why;    // what the log line says
    };
    const Case cases[] = {
        { "no mail", Widen(app_.Path()), L"0", L"no user has mail" },
        { "mail", Widen(mail_.Path()), L"1", L"a user has mail" },
        // Nothing searched is no answer.
        { "a folder without a Users folder", Widen(app_.Path()) + L"\\Nowhere", L"", L"cannot be searched" },
        { "the Users folder itself", Widen(app_.Path()) + L"\\Users", L"", L"cannot be searched" },
        { "empty: no folder", L"", L"", L"names no folder" },
        { "0: not settled yet", L"0", L"", L"names no folder" },
        { "a name outside the ANSI code page", Widen(mail_.Path()) + L"\\\u03A9", L"", L"cannot spell" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Package package(INSTALLUILEVEL_NONE);
        std::vector<std::wstring> lines = package.DoOn(L"Pk2CheckOutBaskets", c.given, { L"PK2OUTBASKETS" });
        EXPECT_EQ(package.Get(L"PK2OUTBASKETS"), c.answer);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], c.why)) << Narrow(lines[0]);
    }
}

// The running-copy dialog, answered from another thread while the action runs: the action's
// thread is the installer's, held until it returns.
class Person {
public:
    // Waits for the dialog (in any process: the custom-action server's), notes its owner and
    // presses the key.
    explicit Person(WORD key)
        : owner_(NULL), ownerEnabled_(true), seen_(false),
          thread_([this, key] {
              HWND dialog = WaitForDialogOf(0, "Pakrel2 Checker", ACTION_BOUND_MS);
              if (dialog == NULL)
                  return;
              seen_ = true;
              owner_ = GetWindow(dialog, GW_OWNER);
              ownerEnabled_ = owner_ != NULL && IsWindowEnabled(owner_);
              WCHAR heading[128] = L"";
              GetDlgItemTextW(dialog, 1000, heading, 128);
              heading_ = heading;
              PressKeyIn(dialog, key);
          })
    {
    }
    ~Person() { Finish(); }
    Person(const Person &) = delete;
    Person &operator=(const Person &) = delete;

    // After the action: whether the dialog came, its owner, and whether the owner was enabled.
    bool Seen() { Finish(); return seen_; }
    HWND Owner() { Finish(); return owner_; }
    bool OwnerEnabled() { Finish(); return ownerEnabled_; }
    std::wstring Heading() { Finish(); return heading_; }

private:
    void Finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    HWND owner_;
    bool ownerEnabled_;
    bool seen_;
    std::wstring heading_;
    std::thread thread_;
};

TEST_F(MsiActions, CheckRunningAsksOnlyWhereAPersonIsThere)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    ASSERT_NE(copy->Window(), (HWND)NULL);
    struct Case {
        const char *title;
        INSTALLUILEVEL level;
        WORD key;            // 0: nobody is asked
        const wchar_t *answer;
    };
    const Case cases[] = {
        { "no user interface", INSTALLUILEVEL_NONE, 0, L"1" },
        { "the basic one", INSTALLUILEVEL_BASIC, 0, L"1" },
        { "the reduced one, Exit", INSTALLUILEVEL_REDUCED, VK_ESCAPE, L"1" },
        { "the full one, OK", INSTALLUILEVEL_FULL, VK_RETURN, L"0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Package package(c.level);
        ASSERT_EQ(package.Opened(), (UINT)ERROR_SUCCESS);
        EXPECT_EQ(package.Get(L"UILevel"), std::to_wstring((int)c.level));
        std::unique_ptr<Person> person;
        if (c.key != 0)
            person.reset(new Person(c.key));
        std::vector<std::wstring> lines = package.Do(L"Pk2CheckRunning");
        EXPECT_EQ(package.Get(L"PK2RUNNING"), c.answer);
        // The copies still running, a line each, as ListPakrel2Copies gives them.
        EXPECT_EQ(package.Get(L"PK2COPIES"),
                  c.key == VK_RETURN ? L"" : L"here\t" + std::to_wstring(copy->ProcessId()) + L"\tPakrel2 (stand-in)");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], c.key != 0 ? L"asked about" : L"nobody is asked")) << Narrow(lines[0]);
        if (person) {
            EXPECT_TRUE(person->Seen());
            EXPECT_EQ(person->Owner(), (HWND)NULL); // no dialog of an installer is open
        }
        EXPECT_EQ(copy->ClosesReceived(), c.key == VK_RETURN ? 1 : 0);
    }
    EXPECT_TRUE(copy->WaitForExit(PROMPTLY_MS));

    // No copy left: where a person is there, nobody is asked all the same, and the log says why.
    Package package(INSTALLUILEVEL_FULL);
    ASSERT_EQ(package.Opened(), (UINT)ERROR_SUCCESS);
    std::vector<std::wstring> lines = package.Do(L"Pk2CheckRunning");
    EXPECT_EQ(package.Get(L"PK2RUNNING"), L"0");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Pk2CheckRunning: UILevel 5, no copy runs, so nobody is asked; PK2RUNNING=0: Pakrel2 is not running; copies seen: 0");
}

// The dialog speaks the package's language.
TEST_F(MsiActions, CheckRunningAsksInThePackagesLanguage)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    const struct {
        const wchar_t *language;
        const wchar_t *heading;
    } cases[] = {
        { L"1031", L"Pakrel2 l\u00E4uft" },
        { L"1049", L"Pakrel2 \u0437\u0430\u043F\u0443\u0449\u0435\u043D" },
        { L"1033", L"Pakrel2 Is Running" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.language));
        Package package(INSTALLUILEVEL_FULL);
        ASSERT_EQ(package.Opened(), (UINT)ERROR_SUCCESS);
        package.Set(L"ProductLanguage", c.language);
        Person person(VK_ESCAPE);
        package.Do(L"Pk2CheckRunning");
        ASSERT_TRUE(person.Seen());
        EXPECT_EQ(person.Heading(), c.heading);
        EXPECT_EQ(package.Get(L"PK2RUNNING"), L"1");
    }
    EXPECT_EQ(copy->ClosesReceived(), 0);
}

// A window of one of the Windows Installer's dialog classes, on a thread of its own, as the
// installer's dialog is; it answers its messages unless made to hang.
class InstallerDialog {
public:
    enum State { SHOWN, HIDDEN, DISABLED, HUNG };

    InstallerDialog(const wchar_t *className, State state)
        : className_(className), state_(state), window_(NULL), ready_(CreateEventW(NULL, TRUE, FALSE, NULL)),
          release_(CreateEventW(NULL, TRUE, FALSE, NULL)), thread_([this] { Run(); })
    {
        WaitForSingleObject(ready_, ACTION_BOUND_MS);
    }
    ~InstallerDialog()
    {
        SetEvent(release_);
        if (window_ != NULL)
            PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    InstallerDialog(const InstallerDialog &) = delete;
    InstallerDialog &operator=(const InstallerDialog &) = delete;

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Run()
    {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(NULL);
        windowClass.lpszClassName = className_;
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, className_, L"Pakrel2 Add-on Setup", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
            NULL, NULL, GetModuleHandleW(NULL), NULL);
        if (state_ != HIDDEN)
            ShowWindow(window_, SW_SHOW);
        if (state_ == DISABLED)
            EnableWindow(window_, FALSE);
        MSG message;
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        SetEvent(ready_);
        if (state_ == HUNG)
            WaitForSingleObject(release_, INFINITE); // fetches no message until the test ends
        while (GetMessageW(&message, NULL, 0, 0) > 0)
            DispatchMessageW(&message);
    }

    const wchar_t *className_;
    State state_;
    HWND window_;
    HANDLE ready_;
    HANDLE release_;
    std::thread thread_;
};

TEST_F(MsiActions, TheInstallersOpenDialogOwnsTheRunningCopyDialog)
{
    struct Case {
        const char *title;
        const wchar_t *className;
        InstallerDialog::State state;
        bool owns;
    };
    const Case cases[] = {
        { "an installer's dialog", L"MsiDialogCloseClass", InstallerDialog::SHOWN, true },
        { "one without the caption's close", L"MsiDialogNoCloseClass", InstallerDialog::SHOWN, true },
        { "hidden", L"MsiDialogCloseClass", InstallerDialog::HIDDEN, false },
        { "disabled", L"MsiDialogCloseClass", InstallerDialog::DISABLED, false },
        { "its thread does not answer", L"MsiDialogCloseClass", InstallerDialog::HUNG, false },
        { "another program's window", L"Chkpk2TestWindow", InstallerDialog::SHOWN, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<StandIn> copy = Start("close", "copy");
        ASSERT_NE(copy->Window(), (HWND)NULL);
        InstallerDialog installer(c.className, c.state);
        ASSERT_NE(installer.Window(), (HWND)NULL);
        Package package(INSTALLUILEVEL_FULL);
        ASSERT_EQ(package.Opened(), (UINT)ERROR_SUCCESS);
        Person person(VK_ESCAPE);
        std::vector<std::wstring> lines = package.Do(L"Pk2CheckRunning");
        EXPECT_EQ(package.Get(L"PK2RUNNING"), L"1");
        ASSERT_TRUE(person.Seen());
        EXPECT_EQ(person.Owner(), c.owns ? installer.Window() : (HWND)NULL);
        if (c.owns) {
            EXPECT_FALSE(person.OwnerEnabled()) << "the installer's dialog took input under the running-copy dialog";
            EXPECT_TRUE(IsWindowEnabled(installer.Window())) << "the installer's dialog stayed disabled";
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], c.owns ? L"in the installer's window" : L"no installer window is open"))
            << Narrow(lines[0]);
        EXPECT_EQ(copy->ClosesReceived(), 0);
    }
}

// Pk2ClosePakrel2 closes as the user-interface level and PK2CLOSEQUIETLY say, keeping the copies
// an earlier call recorded and passing over any other value; Pk2RestartPakrel2 starts them
// again and empties PK2RESTART. Wine runs every process elevated, so the copy closed ran
// elevated: it is not started again, and the log says why.
TEST_F(MsiActions, ClosePakrel2RecordsWhatItClosedAndRestartStartsItAgain)
{
    StandInPlace place;
    place.program = StandInProgramAs(app_.Path(), "Pakrel232.exe");
    struct Case {
        const char *title;
        INSTALLUILEVEL level;
        const wchar_t *quietly; // PK2CLOSEQUIETLY
        WORD key;               // the person's answer; 0: nobody is asked
        bool closes;
        const wchar_t *logged;
    };
    const Case cases[] = {
        { "no user interface", INSTALLUILEVEL_NONE, L"", 0, false, L"nobody is asked and nothing is closed" },
        { "no user interface, quietly", INSTALLUILEVEL_NONE, L"1", 0, true, L"closed without asking" },
        { "the basic one, quietly", INSTALLUILEVEL_BASIC, L"1", 0, true, L"closed without asking" },
        { "the full one, OK", INSTALLUILEVEL_FULL, L"1", VK_RETURN, true, L"asked about" },
        { "the reduced one, Exit", INSTALLUILEVEL_REDUCED, L"", VK_ESCAPE, false, L"asked about" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<StandIn> copy = StartAt(place, "close", "copy");
        Package package(c.level);
        ASSERT_EQ(package.Opened(), (UINT)ERROR_SUCCESS);
        package.Set(L"PK2CLOSEQUIETLY", c.quietly);
        package.Set(L"PK2RESTART", L"left from before"); // no record: passed over
        std::unique_ptr<Person> person;
        if (c.key != 0)
            person.reset(new Person(c.key));
        std::vector<std::wstring> lines = package.Do(L"Pk2ClosePakrel2");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], c.logged)) << Narrow(lines[0]);
        if (c.level >= INSTALLUILEVEL_REDUCED || c.closes) {
            EXPECT_TRUE(Contains(lines[0], L"the PK2RESTART given was not written by this installation's closing"))
                << Narrow(lines[0]);
        }
        EXPECT_EQ(package.Get(L"PK2RUNNING"), c.closes ? L"0" : L"1");
        if (person) {
            EXPECT_TRUE(person->Seen());
        }
        std::wstring record = package.Get(L"PK2RESTART");
        // The copies left running, as Pk2CheckRunning gives them, for a stop's message.
        EXPECT_EQ(package.Get(L"PK2COPIES"), c.closes ? L"" : L"here\t" + std::to_wstring(copy->ProcessId()) + L"\tPakrel2 (stand-in)");
        if (!c.closes) {
            EXPECT_EQ(record, L"");
            EXPECT_EQ(copy->ClosesReceived(), 0);
            EXPECT_TRUE(Contains(lines[0], L"copies left running (PK2COPIES): 1")) << Narrow(lines[0]);
            continue;
        }
        ASSERT_TRUE(copy->WaitForExit(PROMPTLY_MS * 5));
        ASSERT_NE(record, L"");
        EXPECT_TRUE(Contains(lines[0], L"copies closed and recorded: 1")) << Narrow(lines[0]);
        // A second call, with nothing to close (the execution sequence's after the dialog's),
        // keeps what the first recorded, under a binding of its own.
        lines = package.Do(L"Pk2ClosePakrel2");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], L"copies recorded before that stay recorded: 1")) << Narrow(lines[0]);
        std::wstring kept = package.Get(L"PK2RESTART");
        EXPECT_EQ(kept.substr(0, kept.size() - 32), record.substr(0, record.size() - 32));
        EXPECT_NE(kept, record);
        // A value set anew, as a command line sets it: the first record's binding was used up.
        package.Set(L"PK2RESTART", record);
        lines = package.Do(L"Pk2RestartPakrel2");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], L"was not written by this installer's closing")) << Narrow(lines[0]);
        EXPECT_EQ(package.Get(L"PK2RESTART"), L"");
        package.Set(L"PK2RESTART", kept);
        lines = package.Do(L"Pk2RestartPakrel2");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Contains(lines[0], L"was not started: it ran with administrator rights; start Pakrel2 yourself"))
            << Narrow(lines[0]);
        EXPECT_TRUE(Contains(lines[0], L"a copy recorded could not be started again")) << Narrow(lines[0]);
        // The package's follow-up, shown by the installer's user interface (which answers it
        // here): the copy does not come back by itself.
        {
            std::lock_guard<std::mutex> hold(logLock);
            ASSERT_EQ(userMessages.size(), 1u);
            EXPECT_EQ(userMessages[0], L"Pakrel2 could not be started again after the update. Please start it yourself.");
        }
        EXPECT_TRUE(Contains(lines[0], L"; the person is told (PK2RESTARTNOTE)")) << Narrow(lines[0]);
        EXPECT_EQ(package.Get(L"PK2RESTART"), L"");
        EXPECT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL) << "a copy that ran elevated came back";
        EndStrayStandIns();
    }
    // A record with a character no record holds starts nothing.
    Package package(INSTALLUILEVEL_NONE);
    package.Set(L"PK2RESTART", L"P2R2;11,C:\\\u03a9\\Pakrel232.exe,,C:\\!0123456789ABCDEF0123456789ABCDEF");
    std::vector<std::wstring> lines = package.Do(L"Pk2RestartPakrel2");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], L"could not be started again")) << Narrow(lines[0]);
    EXPECT_EQ(package.Get(L"PK2RESTART"), L"");
}

} // namespace
