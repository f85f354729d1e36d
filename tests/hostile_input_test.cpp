// Inputs chosen to break the library through its front door: arguments of every length around
// the library's buffers, user folder names as long and as odd as the file system allows, and
// installations of up to 10,000 users. Every case ends with the ordinary result and nothing
// written outside what the call may change.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/var_table.h"

namespace {

const size_t PARAM_LENGTHS[] = { 0, 1, 2, 3, 247, 248, 249, 250, 251, 254, 255, 256, 257, 259, 260, 261, 1000, 5000 };

int CallCheckOutBaskets(const std::string &param)
{
    CallBlock block(param);
    int result = Chkpk2Export("CheckOutBaskets")(block.Params());
    EXPECT_TRUE(block.Intact()) << "Param of " << param.size() << " characters";
    return result;
}

TEST(HostileInput, OutBasketsParamOfEveryLength)
{
    const char fills[] = { 'A', '\\', ' ', '%', '.', '*', '?' };
    for (size_t length : PARAM_LENGTHS) {
        for (char fill : fills) {
            std::string param(length, fill);
            int result = CallCheckOutBaskets(param);
            EXPECT_TRUE(result == 0 || result == 1) << length << " x '" << fill << "'";
        }
        std::string drive = length >= 3 ? "C:\\" + std::string(length - 3, 'Q') : std::string(length, 'Q');
        EXPECT_EQ(CallCheckOutBaskets(drive), 0) << length;
    }
}

// An installation whose user folders have the given names.
std::string MakeUsers(const ScratchFolder &app, const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        app.MakeFolder("Users\\" + name);
    return app.Path();
}

TEST(HostileInput, OutBasketsOddAndLongUserNames)
{
    struct Case {
        const char *title;
        std::string name;
    };
    const Case cases[] = {
        { "spaces", "Mary Ann  Smith" },
        { "percent signs", "%FIRSTUSER%" },
        { "format directives", "%s%s%s%n%d" },
        { "leading space", " lead" },
        { "punctuation", "a&b;c'd(e)f[g]h{i}j~k" },
    };
    for (const Case &c : cases) {
        ScratchFolder app;
        MakeUsers(app, { c.name });
        EXPECT_EQ(CallCheckOutBaskets(app.Path()), 0) << c.title;
        app.MakeFile("Users\\" + c.name + "\\OUTBASKT.TXT");
        EXPECT_EQ(CallCheckOutBaskets(app.Path()), 1) << c.title;
    }
}

TEST(HostileInput, OutBasketsLongestFolderNames)
{
    // Folder names of up to 255 characters, the longest a file system allows: the out-basket
    // path then passes MAX_PATH, and the user is looked at all the same.
    ScratchFolder app;
    size_t lengths[] = { 200, 230, 240, 255 };
    for (size_t length : lengths)
        app.MakeFolder("Users\\" + std::string(length, 'N'));
    EXPECT_EQ(CallCheckOutBaskets(app.Path()), 0);
    app.MakeFile("Users\\" + std::string(255, 'N') + "\\OUTBASKT.TXT");
    EXPECT_EQ(CallCheckOutBaskets(app.Path()), 1);
}

TEST(HostileInput, OutBasketsLargeInstallations)
{
    const int sizes[] = { 1, 100, 1000, 10000 };
    for (int users : sizes) {
        ScratchFolder app;
        std::string folder = app.Path() + "\\Users";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        char name[32];
        for (int i = 0; i < users; ++i) {
            wsprintfA(name, "\\U%05d", i);
            CreateDirectoryA((folder + name).c_str(), NULL);
        }
        EXPECT_EQ(CallCheckOutBaskets(app.Path()), 0) << users << " users";
        wsprintfA(name, "\\U%05d\\OUTBASKT.TXT", users - 1);
        HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_EQ(CallCheckOutBaskets(app.Path()), 1) << users << " users";
    }
}

// ---- LoadUserList ----

const size_t HOSTILE_LENGTHS[] = { 0, 255, 256, 259, 260, 1000, 5000 };

// The list a value slot of the given width holds: whole names, in order, as many as fit with
// their separators and the terminator.
std::string WholeNamesThatFit(const std::vector<std::string> &names, size_t width)
{
    std::string list;
    for (const std::string &name : names) {
        std::string longer = list.empty() ? name : list + "\r\n" + name;
        if (longer.size() >= width)
            break;
        list = longer;
    }
    return list;
}

// Runs the current directory elsewhere for one test and puts it back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &path)
    {
        GetCurrentDirectoryA(sizeof saved_, saved_);
        EXPECT_TRUE(SetCurrentDirectoryA(path.c_str())) << path;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(saved_); }

private:
    char saved_[MAX_PATH];
};

// An application folder with one user who has a key, registered as the application's folder.
class OneUserInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_ = AddKeyedUser(app_, &keys_, "HOSTILE");
        registration_.SetPath(app_.Path() + "\\");
    }

    Registration registration_;
    ScratchFolder app_;
    UserKeys keys_;
    std::string user_;
};

TEST_F(OneUserInstall, Pk2dirOfEveryLengthInWideAndNarrowSlots)
{
    const char fills[] = { 'A', '\\', ' ', '%', '0' };
    const DWORD widths[] = { 8192, 256, 64 };
    for (size_t length : HOSTILE_LENGTHS) {
        for (char fill : fills) {
            for (DWORD width : widths) {
                SCOPED_TRACE("PK2DIR of " + std::to_string(length) + " x '" + fill + "' in slots of " +
                    std::to_string(width));
                VarTable table("USERLIST", 4, 32, width);
                table.Add("PK2DIR", std::string(length, fill)); // cut, unterminated, when too long
                table.Snapshot();
                EXPECT_EQ(CallLoadUserList(table), 0);
                EXPECT_TRUE(table.Intact());
                if (length == 0) {
                    // The empty folder: the Users folder at the root of the current drive.
                    EXPECT_EQ(table.Value(0), "");
                    EXPECT_TRUE(table.Changed().empty() || table.Changed() == (std::set<DWORD>{ 1, 2 }));
                } else if (fill == '0') {
                    // Only the first character asks for the registered folder, however long.
                    EXPECT_EQ(table.Value(0), app_.Path());
                    EXPECT_EQ(table.Get("USERLIST"), user_);
                    EXPECT_EQ(table.Get("FIRSTUSER"), user_);
                    EXPECT_EQ(table.Changed(), (std::set<DWORD>{ 0, 1, 2 }));
                } else {
                    // No such folder, or not whole in its slot: nothing is written.
                    EXPECT_TRUE(table.Changed().empty());
                    EXPECT_EQ(table.Params()->VarCount, 1u);
                }
            }
        }
    }
}

TEST_F(OneUserInstall, ListNameOfEveryLength)
{
    const char fills[] = { 'L', '%', ' ', '\\' };
    const DWORD nameWidths[] = { 8192, 32 };
    for (size_t length : HOSTILE_LENGTHS) {
        for (char fill : fills) {
            for (DWORD nameWidth : nameWidths) {
                std::string param(length, fill);
                SCOPED_TRACE("Param of " + std::to_string(length) + " x '" + fill + "', name slots of " +
                    std::to_string(nameWidth));
                VarTable table(param, 4, nameWidth, 512);
                table.Add("PK2DIR", app_.Path());
                table.Snapshot();
                EXPECT_EQ(CallLoadUserList(table), 0);
                EXPECT_TRUE(table.Intact());
                EXPECT_EQ(table.Get("FIRSTUSER"), user_);
                if (length == 0) {
                    // The key %% is as good a key as any.
                    EXPECT_EQ(table.Name(1), "%%");
                    EXPECT_EQ(table.Value(1), user_);
                    EXPECT_EQ(table.Params()->VarCount, 3u);
                } else {
                    // A key of more than 31 characters is never made: the list is dropped.
                    EXPECT_EQ(table.Params()->VarCount, 2u);
                    EXPECT_EQ(table.Changed(), (std::set<DWORD>{ 1 }));
                }
            }
        }
    }
}

TEST_F(OneUserInstall, RegisteredValuesOfEveryTypeAndEdgeLength)
{
    struct RawCase {
        const char *title;
        DWORD type;
        std::string data;
        std::string written; // "@" stands for the application folder
        bool orEmpty = false; // the platform may also refuse the read
    };
    const std::string c253 = "C:\\" + std::string(250, 'R');
    const std::string c254 = c253 + "R", c255 = c254 + "R";
    const std::string multi = "@\\" + std::string(1, '\0') + "C:\\other" + std::string(2, '\0');
    const RawCase cases[] = {
        { "255 characters and the terminator", REG_SZ, c255 + '\0', "" },
        { "253 characters, no terminator", REG_SZ, c253, c253 },
        // Wine refuses this read, counting room for a terminator of its own; Windows reads it.
        { "254 characters, no terminator", REG_SZ, c254, c254, true },
        { "255 characters, no terminator", REG_SZ, c255, "" },
        { "253 bytes, no terminator", REG_BINARY, c253, c253 },
        { "no data at all", REG_SZ, "", "" },
        { "empty binary", REG_BINARY, "", "" },
        { "a zero number", REG_DWORD, std::string(4, '\0'), "" },
        { "a number whose bytes have no zero", REG_DWORD, "C:\\Q", "C:\\Q" },
        { "an unexpanded folder is used as it is", REG_EXPAND_SZ, std::string("%SystemDrive%\\P2") + '\0',
          "%SystemDrive%\\P2" },
        { "expandable type naming the folder", REG_EXPAND_SZ, "@\\" + std::string(1, '\0'), "@" },
        { "several strings: the first", REG_MULTI_SZ, multi, "@" },
        { "several strings, 300 bytes in all: too long", REG_MULTI_SZ, multi + std::string(300, 'M') + '\0', "" },
    };
    for (const RawCase &c : cases) {
        SCOPED_TRACE(c.title);
        std::string data, written;
        for (char ch : c.data)
            data += ch == '@' ? app_.Path() : std::string(1, ch);
        for (char ch : c.written)
            written += ch == '@' ? app_.Path() : std::string(1, ch);
        registration_.SetRaw(c.type, data.data(), data.size());
        for (DWORD width : { 4096u, 40u }) {
            VarTable table("USERLIST", 4, 32, width);
            table.Add("PK2DIR", "0");
            table.Snapshot();
            EXPECT_EQ(CallLoadUserList(table), 0);
            // Whole, or the empty folder when the slot cannot hold it: never a cut folder.
            const bool fits = written.size() < width;
            if (!(c.orEmpty && table.Value(0).empty())) {
                EXPECT_EQ(table.Value(0), fits ? written : "") << "slots of " << width;
            }
            if (written == app_.Path() && fits) {
                EXPECT_EQ(table.Get("USERLIST"), user_);
            }
            EXPECT_TRUE(table.Changed().count(0) == 1 || written == "0");
            EXPECT_TRUE(table.Intact());
        }
    }
}

TEST_F(OneUserInstall, OddUserNamesAreListedAsTheyAre)
{
    const char *const names[] = {
        "Mary Ann  Smith", " lead", "%FIRSTUSER%", "%s%s%n", "%PK2DIR%", "%%", "%1!s!%", "a&b;c'd(e)f[g]h{i}j~k",
    };
    for (const char *base : names) {
        SCOPED_TRACE(base);
        ScratchFolder app;
        UserKeys keys;
        std::string name = base + Unique("");
        app.MakeFolder("Users\\" + name);
        keys.Add(name);
        for (const char *param : { "USERLIST", "FIRSTUSER", "PK2DIR" }) {
            VarTable table(param, 4);
            table.Add("PK2DIR", app.Path());
            table.Snapshot();
            EXPECT_EQ(CallLoadUserList(table), 0);
            EXPECT_EQ(table.Get(param), name) << "list in " << param;
            EXPECT_EQ(table.Get("FIRSTUSER"), name);
            EXPECT_TRUE(table.Intact());
        }
    }
}

// Installations of many users, each with a key, made once per size: the list holds them all
// when the slot is wide enough, and otherwise whole names only, FIRSTUSER always the first.
TEST(HostileInput, UserListOfLargeInstallations)
{
    const int sizes[] = { 1, 100, 1000, 10000 };
    for (int users : sizes) {
        SCOPED_TRACE(std::to_string(users) + " users");
        ScratchFolder app;
        UserKeys keys;
        app.MakeFolder("Users");
        for (int i = 0; i < users; ++i) {
            char base[16];
            wsprintfA(base, "U%05d", i);
            std::string name = Unique(base);
            ASSERT_TRUE(CreateDirectoryA((app.Path() + "\\Users\\" + name).c_str(), NULL));
            keys.Add(name);
        }
        std::vector<std::string> order = SearchOrder(app.Path() + "\\Users", true);
        ASSERT_EQ(order.size(), (size_t)users);
        std::string all = WholeNamesThatFit(order, (size_t)-1);
        CurrentFolder current(app.Path());
        const size_t widths[] = { all.size() + 1, all.size(), all.size() - 1, 4096, 256,
                                  order[0].size() + 1, order[0].size(), 2 };
        for (size_t width : widths) {
            SCOPED_TRACE("value slots of " + std::to_string(width));
            VarTable table("USERLIST", 4, 32, (DWORD)width);
            table.Add("PK2DIR", ".");
            table.Snapshot();
            DWORD start = GetTickCount();
            EXPECT_EQ(CallLoadUserList(table), 0);
            DWORD took = GetTickCount() - start;
            EXPECT_LT(took, 20000u);
            std::string expected = WholeNamesThatFit(order, width);
            EXPECT_EQ(table.Get("USERLIST"), expected);
            EXPECT_EQ(table.Get("FIRSTUSER"), expected.empty() ? "" : order[0]);
            EXPECT_EQ(table.Changed(), (std::set<DWORD>{ 1, 2 }));
            EXPECT_TRUE(table.Intact());
        }
    }
}

// Every slot width from none up to a little past the keys and the values, in tables of 0, 1 and
// 4 slots: a key is stored only whole in its name slot, a value only whole in its value slot,
// and nothing outside the slots in use and the two the call adds is written.
TEST(HostileInput, EverySlotWidthFromNoneUp)
{
    ScratchFolder app;
    UserKeys keys;
    std::string user = AddKeyedUser(app, &keys, "W");
    CurrentFolder current(app.Path()); // PK2DIR "." fits the narrowest slots
    const size_t firstUserKey = sizeof "%FIRSTUSER%" - 1, pk2dirKey = sizeof "%PK2DIR%" - 1, listKey = 3;
    for (DWORD maxVars : { 0u, 1u, 2u, 4u }) {
        for (DWORD nameWidth = 0; nameWidth <= firstUserKey + 3; ++nameWidth) {
            for (DWORD valueWidth = 0; valueWidth <= user.size() + 3; ++valueWidth) {
                SCOPED_TRACE("MaxVars " + std::to_string(maxVars) + ", NameWidth " + std::to_string(nameWidth) +
                    ", ValueWidth " + std::to_string(valueWidth));
                VarTable table("L", maxVars, nameWidth, valueWidth);
                if (maxVars > 0)
                    table.Add("PK2DIR", ".");
                table.Snapshot();
                EXPECT_EQ(CallLoadUserList(table), 0);
                EXPECT_TRUE(table.Intact());

                const DWORD before = maxVars > 0 ? 1 : 0;
                const bool pk2dir = maxVars > 0 && nameWidth > pk2dirKey;
                if (pk2dir && valueWidth < 2) {
                    EXPECT_TRUE(table.Changed().empty()) << "PK2DIR not whole in its slot";
                    EXPECT_EQ(table.Params()->VarCount, before);
                    continue;
                }
                // Without PK2DIR the Users folder at the root of the drive is searched instead.
                std::map<DWORD, std::string> added; // slot: key
                DWORD next = before;
                if (valueWidth > 0 && nameWidth > listKey && next < maxVars)
                    added[next++] = "%L%";
                if (valueWidth > 0 && nameWidth > firstUserKey && next < maxVars)
                    added[next++] = "%FIRSTUSER%";
                EXPECT_EQ(table.Params()->VarCount, next);
                std::set<DWORD> changed;
                for (const auto &slot : added) {
                    changed.insert(slot.first);
                    EXPECT_EQ(table.Name(slot.first), slot.second);
                    std::string value = table.Value(slot.first);
                    if (pk2dir) {
                        EXPECT_EQ(value, user.size() < valueWidth ? user : "");
                    } else {
                        EXPECT_EQ(value.find(user), std::string::npos);
                    }
                }
                EXPECT_EQ(table.Changed(), changed);
            }
        }
    }
}

// Tables of 65,535 and 65,536 variables and more, full or with room, and counts far above the
// table's size: PK2DIR is found in the last slot in use and the list lands after it.
TEST(HostileInput, VarCountAtAndAboveSixtyFiveThousand)
{
    ScratchFolder app;
    UserKeys keys;
    std::string user = AddKeyedUser(app, &keys, "V");
    struct CountCase {
        DWORD maxVars;
        DWORD varCount;
    };
    const CountCase cases[] = {
        { 65535, 65535 }, { 65536, 65536 }, { 65537, 65535 }, { 65538, 65536 }, { 65540, 65538 },
        { 4, 65535 }, { 4, 65536 }, { 4, 0x7FFFFFFF }, { 65536, 0xFFFFFFFF },
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE("MaxVars " + std::to_string(c.maxVars) + ", VarCount " + std::to_string(c.varCount));
        VarTable table("USERLIST", c.maxVars, 12, 96);
        const DWORD inUse = c.varCount < c.maxVars ? c.varCount : c.maxVars;
        for (DWORD i = 0; i + 1 < inUse; ++i)
            table.WriteName(i, "%V" + std::to_string(i) + "%");
        table.WriteName(inUse - 1, "%PK2DIR%");
        table.WriteValue(inUse - 1, app.Path());
        table.Params()->VarCount = c.varCount;
        table.Snapshot();
        DWORD start = GetTickCount();
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_LT(GetTickCount() - start, 5000u);
        EXPECT_TRUE(table.Intact());
        std::set<DWORD> changed;
        DWORD after = c.varCount;
        for (const char *key : { "%USERLIST%", "%FIRSTUSER%" }) {
            if (after < c.maxVars) {
                changed.insert(after);
                EXPECT_EQ(table.Name(after), key);
                EXPECT_EQ(table.Value(after), user);
                ++after;
            }
        }
        EXPECT_EQ(table.Params()->VarCount, after);
        EXPECT_EQ(table.Changed(), changed);
    }
}

// ---- CheckPakrel2Loaded ----

class RunningInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        EndStrayStandIns();
        ASSERT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL) << "a copy is running already";
    }
    void TearDown() override { EndStrayStandIns(); }
};

TEST_F(RunningInput, AnyArgumentWithNoCopyRunningGivesZeroAndTouchesNothing)
{
    VarTable table("anything", 4);
    table.Add("PK2DIR", "C:\\");
    table.Snapshot();
    void *arguments[] = { NULL, reinterpret_cast<void *>(0x1), reinterpret_cast<void *>(0xFFFFFFF0),
                          reinterpret_cast<void *>(0x80000000), table.Params() };
    for (void *argument : arguments) {
        SCOPED_TRACE(argument);
        RunningCall call(argument);
        EXPECT_EQ(call.WaitForDialog(), (HWND)NULL); // until the call has returned, or a dialog is up
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_EQ(call.Result(), 0);
    }
    EXPECT_TRUE(table.Changed().empty());
    EXPECT_EQ(table.Params()->VarCount, 1u);
    EXPECT_TRUE(table.Intact());
}

// Windows of the application's class made by this program on a thread of their own, which
// fetches their messages: a child of another window, a message-only window, or a main window
// that the thread destroys on request.
class ClassWindows {
public:
    enum Kind { CHILD, MESSAGE_ONLY, TOP_LEVEL };

    explicit ClassWindows(Kind kind) : kind_(kind), window_(NULL), parent_(NULL), closes_(0)
    {
        ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
        thread_ = CreateThread(NULL, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 10000);
    }
    ~ClassWindows()
    {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        if (WaitForSingleObject(thread_, 10000) != WAIT_OBJECT_0)
            TerminateThread(thread_, 1);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    HWND Window() const { return window_; }
    LONG Closes() const { return closes_; }
    // Destroys the window on its own thread, as a copy that ends does.
    void Destroy() { PostThreadMessageA(threadId_, WM_APP, 0, 0); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            ClassWindows *self = reinterpret_cast<ClassWindows *>(GetWindowLongPtrA(window, GWLP_USERDATA));
            if (self != NULL)
                InterlockedIncrement(&self->closes_);
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static DWORD WINAPI Run(LPVOID context)
    {
        ClassWindows *self = static_cast<ClassWindows *>(context);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = "pkctl_frame";
        RegisterClassA(&windowClass); // fails harmlessly when an earlier object registered it
        HWND parent = NULL;
        DWORD style = WS_OVERLAPPEDWINDOW;
        if (self->kind_ == CHILD) {
            self->parent_ = CreateWindowA("STATIC", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200,
                NULL, NULL, NULL, NULL);
            parent = self->parent_;
            style = WS_CHILD | WS_VISIBLE;
        } else if (self->kind_ == MESSAGE_ONLY) {
            parent = HWND_MESSAGE;
            style = 0;
        } else {
            style |= WS_VISIBLE;
        }
        self->window_ = CreateWindowA("pkctl_frame", "made by the test", style, 0, 0, 100, 100, parent, NULL,
            GetModuleHandleA(NULL), NULL);
        SetWindowLongPtrA(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        SetEvent(self->ready_);
        MSG message;
        while (GetMessageA(&message, NULL, 0, 0) > 0) {
            if (message.hwnd == NULL && message.message == WM_APP) {
                DestroyWindow(self->window_);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (IsWindow(self->window_))
            DestroyWindow(self->window_);
        if (self->parent_ != NULL)
            DestroyWindow(self->parent_);
        return 0;
    }

    Kind kind_;
    HWND window_;
    HWND parent_;
    volatile LONG closes_;
    HANDLE ready_;
    HANDLE thread_;
    DWORD threadId_;
};

TEST_F(RunningInput, ChildAndMessageOnlyWindowsOfTheClassAreNoCopies)
{
    for (ClassWindows::Kind kind : { ClassWindows::CHILD, ClassWindows::MESSAGE_ONLY }) {
        SCOPED_TRACE(kind == ClassWindows::CHILD ? "child window" : "message-only window");
        ClassWindows windows(kind);
        ASSERT_NE(windows.Window(), (HWND)NULL);
        RunningCall call;
        // Until the call has returned, or a dialog is up.
        EXPECT_EQ(call.WaitForDialog(), (HWND)NULL) << "a dialog was shown for a window that is no copy";
        ASSERT_TRUE(call.Wait(10000));
        EXPECT_EQ(call.Result(), 0);
        EXPECT_TRUE(IsWindow(windows.Window()));
        EXPECT_EQ(windows.Closes(), 0);
    }
}

TEST_F(RunningInput, CopyWhoseWindowGoesWhileTheDialogIsOpen)
{
    // The dialog belongs to the call's thread, so it stays for the person to answer when its
    // owner is destroyed by another thread; OK then finds nothing to close.
    ClassWindows windows(ClassWindows::TOP_LEVEL);
    ASSERT_NE(windows.Window(), (HWND)NULL);
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    windows.Destroy(); // by the window's own thread, while the call waits in its dialog
    WaitUntil([&] { return !IsWindow(windows.Window()); });
    ASSERT_FALSE(IsWindow(windows.Window()));
    EXPECT_TRUE(IsWindow(dialog));
    call.ClickButton(IDOK);
    ASSERT_TRUE(call.Wait(10000)) << "the call did not come back after its owner went";
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(windows.Closes(), 0);
}

TEST_F(RunningInput, TwentyCopiesAreAllClosed)
{
    ScratchFolder logs;
    std::vector<std::unique_ptr<StandIn>> copies;
    // The copies outlive the test however long the twenty take to start.
    for (int i = 0; i < 20; ++i) {
        copies.emplace_back(new StandIn("close", logs.Path() + "\\copy" + std::to_string(i) + ".log", 600000));
        ASSERT_NE(copies.back()->Window(), (HWND)NULL) << "copy " << i << " did not come up";
    }
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(call.Wait(30000));
    EXPECT_EQ(call.Result(), 0);
    for (auto &copy : copies) {
        EXPECT_TRUE(copy->WaitForExit(5000));
        EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    }
    EXPECT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL);
}

} // namespace
