// LoadUserList against the real registry and folders of the prefix: which entries of the Users
// folder become users, where the application folder comes from, and lists, names and folders
// too long for the host's slots or the library's buffers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

const char *const ABSENT = "(absent)";

std::vector<std::string> SplitList(const std::string &list)
{
    std::vector<std::string> names;
    if (list.empty())
        return names;
    size_t start = 0;
    for (;;) {
        size_t end = list.find("\r\n", start);
        names.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return names;
        start = end + 2;
    }
}

std::string JoinList(const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : "\r\n") + name;
    return list;
}

// The names in `accepted`, in the order the search delivers them under folder.
std::vector<std::string> InSearchOrder(const std::string &folder, const std::set<std::string> &accepted)
{
    std::vector<std::string> ordered;
    for (const std::string &name : SearchOrder(folder)) {
        if (accepted.count(name))
            ordered.push_back(name);
    }
    return ordered;
}

// One entry of a Users folder; every name gets this program's unique suffix.
struct Entry {
    const char *name;
    bool folder;
    bool keyed;
    bool accepted;
};

struct InstallCase {
    const char *title;
    bool usersFolder;
    std::vector<Entry> entries;
};

const InstallCase INSTALL_CASES[] = {
    { "folders with and without keys, and a file", true,
      { { "ALICE", true, true, true }, { "BOB", true, false, false }, { "CAROL", true, true, true },
        { "DAVE", false, true, false } } },
    { "empty Users folder", true, {} },
    { "only files, all with keys", true, { { "ERIN", false, true, false }, { "FRANK", false, true, false } } },
    { "only folders without keys", true, { { "GRACE", true, false, false }, { "HEIDI", true, false, false } } },
    { "folder with an extension", true, { { "IVAN.OLD", true, true, false }, { "JUDY", true, true, true } } },
    { "key in another case", true, { { "mallory", true, true, true } } },
    { "file with an extension and a key", true, { { "OSCAR.TXT", false, true, false } } },
};

struct Spelling {
    const char *title;
    const char *suffix;
};
const Spelling SPELLINGS[] = { { "plain", "" }, { "trailing backslash", "\\" } };

TEST(LoadUserList, ListsTheUserFoldersThatHaveKeys)
{
    for (const InstallCase &install : INSTALL_CASES) {
        ScratchFolder app;
        UserKeys keys;
        std::set<std::string> accepted;
        if (install.usersFolder)
            app.MakeFolder("Users");
        for (const Entry &entry : install.entries) {
            std::string name = Unique(entry.name);
            std::string path = "Users\\" + name;
            if (entry.folder)
                app.MakeFolder(path);
            else
                app.MakeFile(path);
            if (entry.keyed) {
                // Keys match without regard to case: key the upper-case form.
                std::string keyName = name;
                for (char &c : keyName)
                    c = (char)toupper((unsigned char)c);
                keys.Add(keyName);
            }
            if (entry.accepted)
                accepted.insert(name);
        }
        std::vector<std::string> expected = InSearchOrder(app.Path() + "\\Users", accepted);
        ASSERT_EQ(expected.size(), accepted.size()) << install.title;

        for (const Spelling &spelling : SPELLINGS) {
            SCOPED_TRACE(std::string(install.title) + ", " + spelling.title);
            VarTable table("USERLIST", 8);
            table.Add("PK2DIR", app.Path() + spelling.suffix);
            table.Snapshot();
            EXPECT_EQ(CallLoadUserList(table), 0);
            EXPECT_EQ(table.Params()->VarCount, 3u);
            EXPECT_EQ(table.Get("PK2DIR"), app.Path() + spelling.suffix) << "used unchanged";
            EXPECT_EQ(table.Get("USERLIST"), JoinList(expected));
            EXPECT_EQ(table.Get("FIRSTUSER"), expected.empty() ? "" : expected[0]);
            EXPECT_EQ(table.Find("USERLIST"), 1) << "the list is added first";
            EXPECT_EQ(table.Changed(), (std::set<DWORD>{ 1, 2 }));
            EXPECT_TRUE(table.Intact());
        }
    }
}

TEST(LoadUserList, NoUsersFolderWritesNothing)
{
    ScratchFolder app;
    app.MakeFile("Users"); // a file of that name is no folder to search
    UserKeys keys;
    for (const std::string &folder : { app.Path(), app.Path() + "\\", app.Path() + "\\nowhere" }) {
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", folder);
        table.Add("USERLIST", "old list");
        table.Snapshot();
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Params()->VarCount, 2u) << folder;
        EXPECT_TRUE(table.Changed().empty()) << folder;
        EXPECT_TRUE(table.Intact()) << folder;
    }
}

TEST(LoadUserList, FirstUserIsTheFirstAcceptedEvenWhenFoundLater)
{
    ScratchFolder app;
    UserKeys keys;
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) {
        made.push_back(Unique("U" + std::to_string(i)));
        app.MakeFolder("Users\\" + made.back());
    }
    std::vector<std::string> order = SearchOrder(app.Path() + "\\Users");
    // Key the last two users the search delivers: every earlier entry is passed over.
    std::vector<std::string> users;
    for (const std::string &name : order) {
        if (name != "." && name != "..")
            users.push_back(name);
    }
    ASSERT_EQ(users.size(), made.size());
    keys.Add(users[users.size() - 2]);
    keys.Add(users[users.size() - 1]);

    VarTable table("USERLIST", 8);
    table.Add("PK2DIR", app.Path());
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("USERLIST"), users[users.size() - 2] + "\r\n" + users[users.size() - 1]);
    EXPECT_EQ(table.Get("FIRSTUSER"), users[users.size() - 2]);
    EXPECT_TRUE(table.Intact());
}

// The registered folder, looked up when PK2DIR begins with "0".
struct RegistrationCase {
    const char *title;
    const char *pk2dir;
    const char *registered; // "@" stands for the application folder; NULL: no value
    const char *written;    // PK2DIR afterwards; "@" as above
    bool listed;            // the application's user is listed
};

const RegistrationCase REGISTRATION_CASES[] = {
    { "registered with a trailing backslash", "0", "@\\", "@", true },
    { "registered without one", "0", "@", "@", true },
    { "two trailing backslashes: one dropped", "0", "@\\\\", "@\\", true },
    { "other values beginning with 0", "0LD", "@\\", "@", true },
    { "", "00", "@\\", "@", true },
    { "", "0:\\elsewhere\\", "@\\", "@", true },
    { "no value: written back empty", "0", NULL, "", false },
    { "empty value", "0", "", "", false },
    { "a lone backslash", "0", "\\", "", false },
    { "not beginning with 0: used unchanged", "@\\", "C:\\elsewhere", "@\\", true },
    { "", "@", "C:\\elsewhere", "@", true },
    { "a space before the 0", " 0", "@", " 0", false },
};

std::string Expand(const char *text, const std::string &app)
{
    std::string out;
    for (const char *p = text; *p; ++p)
        out += *p == '@' ? app : std::string(1, *p);
    return out;
}

TEST(LoadUserList, TakesTheRegisteredFolderWhenPk2dirBeginsWithZero)
{
    Registration registration;
    ScratchFolder app;
    UserKeys keys;
    std::string user = AddKeyedUser(app, &keys, "REGUSER");
    for (const RegistrationCase &c : REGISTRATION_CASES) {
        SCOPED_TRACE(std::string(c.title) + " PK2DIR=" + c.pk2dir);
        if (c.registered == NULL)
            registration.RemovePath();
        else
            registration.SetPath(Expand(c.registered, app.Path()));
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", Expand(c.pk2dir, app.Path()));
        table.Snapshot();
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Get("PK2DIR"), Expand(c.written, app.Path()));
        EXPECT_EQ(table.Find("PK2DIR"), 0);
        std::vector<std::string> listed = SplitList(table.Get("USERLIST"));
        bool found = false;
        for (const std::string &name : listed)
            found = found || name == user;
        EXPECT_EQ(found, c.listed) << table.Get("USERLIST");
        EXPECT_TRUE(table.Intact());
    }
}

TEST(LoadUserList, RegisteredValuesAtTheEdgesOfTheReadAreNeverReadPast)
{
    Registration registration;
    struct RawCase {
        const char *title;
        DWORD type;
        std::string data;
        std::string written;
    };
    std::string c253 = "C:\\" + std::string(250, 'R');
    std::string c254 = c253 + "R";
    const RawCase cases[] = {
        { "253 characters and the terminator: read", REG_SZ, c253 + '\0', c253 },
        { "254 characters: more than the read holds", REG_SZ, c254 + '\0', "" },
        { "254 bytes without a terminator: all read", REG_BINARY, c254, c254 },
        { "255 bytes without a terminator: too long", REG_BINARY, c254 + "R", "" },
        { "bytes after a terminator are not part of it", REG_BINARY, std::string("C:\\P2\0XYZ", 9), "C:\\P2" },
        { "a number: its bytes up to the first zero", REG_DWORD, std::string("C2P\0", 4), "C2P" },
        { "three bytes, no terminator", REG_BINARY, "C:\\", "C:" },
    };
    for (const RawCase &c : cases) {
        SCOPED_TRACE(c.title);
        registration.SetRaw(c.type, c.data.data(), c.data.size());
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Get("PK2DIR"), c.written);
        EXPECT_TRUE(table.Intact());
    }
}

TEST(LoadUserList, LookupCreatesTheMissingRegistrationEmpty)
{
    Registration registration;
    registration.RemoveKey();
    ASSERT_FALSE(Registration::KeyExists());
    VarTable table("USERLIST", 8);
    table.Add("PK2DIR", "0");
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("PK2DIR"), "");
    EXPECT_TRUE(Registration::KeyExists());
    EXPECT_TRUE(table.Intact());
}

TEST(LoadUserList, EmptyFolderMeansUsersAtTheRootOfTheCurrentDrive)
{
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ScratchFolder elsewhere;
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.Path().c_str()));
    std::string root = elsewhere.Path().substr(0, 3);
    std::string user = Unique("ROOTUSER");
    MakeFolders(root + "Users\\" + user);
    UserKeys keys;
    keys.Add(user);

    VarTable absent("USERLIST", 8);
    CallLoadUserList(absent);
    Registration registration;
    registration.RemovePath();
    VarTable unregistered("USERLIST", 8);
    unregistered.Add("PK2DIR", "0");
    CallLoadUserList(unregistered);

    RemoveTree(root + "Users\\" + user);
    SetCurrentDirectoryA(saved);

    for (VarTable *table : { &absent, &unregistered }) {
        std::vector<std::string> listed = SplitList(table->Get("USERLIST"));
        EXPECT_NE(std::find(listed.begin(), listed.end(), user), listed.end()) << table->Get("USERLIST");
        EXPECT_TRUE(table->Intact());
    }
    EXPECT_EQ(absent.Get("PK2DIR"), ABSENT) << "an absent PK2DIR is not added";
    EXPECT_EQ(unregistered.Get("PK2DIR"), "");
}

// Lists and names at the edges of the host's value slot.
TEST(LoadUserList, ListKeepsWholeNamesThatFitTheValueSlot)
{
    ScratchFolder app;
    UserKeys keys;
    for (const char *base : { "AMY", "BEN", "CAT" }) {
        app.MakeFolder("Users\\" + Unique(base));
        keys.Add(Unique(base));
    }
    std::vector<std::string> users = InSearchOrder(app.Path() + "\\Users",
        { Unique("AMY"), Unique("BEN"), Unique("CAT") });
    ASSERT_EQ(users.size(), 3u);
    const size_t n = users[0].size(); // all three are as long
    const size_t two = 2 * n + 2, three = 3 * n + 4;
    struct WidthCase {
        size_t width;
        size_t names;
    };
    const WidthCase cases[] = {
        { three + 1, 3 }, { three, 2 }, { two + 1, 2 }, { two, 1 }, { n + 1, 1 }, { n, 0 }, { 1, 0 },
    };
    // PK2DIR "." reaches the folder through the current directory and fits the narrowest slot.
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(app.Path().c_str()));
    for (const WidthCase &c : cases) {
        SCOPED_TRACE("value width " + std::to_string(c.width));
        VarTable table("L", 4, 32, (DWORD)c.width);
        table.Add("PK2DIR", c.width > 1 ? "." : "");
        table.Snapshot();
        EXPECT_EQ(CallLoadUserList(table), 0);
        std::vector<std::string> expected(users.begin(), users.begin() + c.names);
        EXPECT_EQ(table.Get("L"), JoinList(expected));
        EXPECT_EQ(table.Get("FIRSTUSER"), c.names ? users[0] : "") << "never a cut name";
        EXPECT_TRUE(table.Intact());
    }
    SetCurrentDirectoryA(saved);
}

TEST(LoadUserList, NarrowValueSlotsHoldWholeNamesOrNone)
{
    // A short folder, reached through the current drive's root, so that PK2DIR fits narrow slots.
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ScratchFolder app;
    UserKeys keys;
    std::string user = AddKeyedUser(app, &keys, "N");
    ASSERT_TRUE(SetCurrentDirectoryA(app.Path().c_str()));
    for (DWORD width = 1; width <= user.size() + 3; ++width) {
        SCOPED_TRACE("value width " + std::to_string(width));
        VarTable table("L", 4, 32, width);
        table.Add("PK2DIR", ".");
        table.Snapshot();
        EXPECT_EQ(CallLoadUserList(table), 0);
        std::string expected = user.size() < width ? user : "";
        if (width == 1) {
            // "." fills the slot without a terminator: a folder that cannot be used.
            EXPECT_TRUE(table.Changed().empty());
            expected = ABSENT;
        }
        EXPECT_EQ(table.Get("L"), expected);
        EXPECT_EQ(table.Get("FIRSTUSER"), expected);
        EXPECT_TRUE(table.Intact());
    }
    SetCurrentDirectoryA(saved);
}

TEST(LoadUserList, HundredsOfLongNamesFitWhole)
{
    ScratchFolder app;
    UserKeys keys;
    std::set<std::string> all;
    for (int i = 0; i < 300; ++i) {
        std::string name = Unique("USER" + std::to_string(i) + "_" + std::string(90, 'N'));
        app.MakeFolder("Users\\" + name);
        keys.Add(name);
        all.insert(name);
    }
    std::vector<std::string> expected = InSearchOrder(app.Path() + "\\Users", all);
    std::string list = JoinList(expected);
    ASSERT_GT(list.size(), 30000u);
    VarTable table("USERLIST", 4, 32, 65536);
    table.Add("PK2DIR", app.Path());
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("USERLIST"), list);
    EXPECT_EQ(table.Get("FIRSTUSER"), expected[0]);
    EXPECT_TRUE(table.Intact());
}

// The longest user name this registry takes as a key name, up to 255 characters, with the key
// made; 0 when none of them is taken.
size_t MakeLongestUserKey(const std::string &prefix, char fill, std::string *name)
{
    for (size_t length = 255; length > 200; --length) {
        std::string candidate = prefix + std::string(length - prefix.size(), fill);
        HKEY key = NULL;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (TEST_USER_KEY_PREFIX + candidate).c_str(), 0, NULL, 0,
                KEY_ALL_ACCESS, NULL, &key, NULL) == ERROR_SUCCESS) {
            RegCloseKey(key);
            *name = candidate;
            return length;
        }
    }
    return 0;
}

TEST(LoadUserList, FirstUserHoldsTheLongestName)
{
    ScratchFolder app;
    app.MakeFolder("Users");
    std::string name;
    size_t length = MakeLongestUserKey(Unique("F"), 'F', &name);
    ASSERT_GT(length, 200u);
    printf("longest key name taken: %u characters\n", (unsigned)length);
    app.MakeFolder("Users\\" + name);
    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", app.Path());
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("FIRSTUSER"), name);
    EXPECT_EQ(table.Get("USERLIST"), name);
    EXPECT_TRUE(table.Intact());
    RegDeleteKeyA(HKEY_CURRENT_USER, (TEST_USER_KEY_PREFIX + name).c_str());
}

// Folders that do not exist, of any length up to the platform's limit and past it: nothing is
// written.
TEST(LoadUserList, FoldersThatDoNotExistWriteNothingAtAnyLength)
{
    for (size_t length : { 251u, 255u, 256u, 259u, 260u, 1000u, 4000u, 32767u, 40000u }) {
        SCOPED_TRACE("PK2DIR of " + std::to_string(length) + " characters");
        VarTable table("USERLIST", 4, 32, 65536);
        table.Add("PK2DIR", "C:\\" + std::string(length - 3, 'L'));
        table.Snapshot();
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Params()->VarCount, 1u);
        EXPECT_TRUE(table.Changed().empty());
        EXPECT_TRUE(table.Intact());
    }
}

TEST(LoadUserList, LongFoldersAreSearched)
{
    // 250 characters make the longest pattern an ANSI search takes; the others pass it. Wine
    // keeps a path within the 4,096 bytes of a Unix path, its prefix folder included.
    for (size_t length : { 250u, 251u, 300u, 1000u, 3500u }) {
        SCOPED_TRACE("PK2DIR of " + std::to_string(length) + " characters");
        ScratchFolder scratch;
        std::string app = PathOfLength(scratch.Path(), length);
        ASSERT_EQ(app.size(), length);
        UserKeys keys;
        std::string user = Unique("LONGDIR");
        MakeFolders(app + "\\Users\\" + user);
        keys.Add(user);
        for (const std::string &folder : { app, app + "\\" }) {
            VarTable table("USERLIST", 4, 32, 8192);
            table.Add("PK2DIR", folder);
            EXPECT_EQ(CallLoadUserList(table), 0);
            EXPECT_EQ(table.Get("USERLIST"), user);
            EXPECT_EQ(table.Get("FIRSTUSER"), user);
            EXPECT_TRUE(table.Intact());
        }
    }
}

TEST(LoadUserList, RegisteredFolderPastMaxPathIsSearched)
{
    // The registration holds at most 253 characters, a backslash included; its Users folder
    // and a long user name take the search past MAX_PATH.
    Registration registration;
    ScratchFolder scratch;
    std::string app = PathOfLength(scratch.Path(), 252);
    UserKeys keys;
    std::string user = Unique("R") + std::string(40, 'R');
    MakeFolders(app + "\\Users\\" + user);
    keys.Add(user);
    registration.SetPath(app + "\\");
    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", "0");
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("PK2DIR"), app);
    EXPECT_EQ(table.Get("USERLIST"), user);
    EXPECT_TRUE(table.Intact());
}

// User folders named outside and inside the ANSI code page, each with every key its name
// could be given: its own (made wide) and the ANSI spellings a lossy conversion gives.
struct NamedUser {
    const char *title;
    std::wstring name;
    bool listed;
};

std::string Spell(const std::wstring &name, DWORD flags)
{
    char ansi[2 * MAX_PATH];
    int length = WideCharToMultiByte(CP_ACP, flags, name.c_str(), -1, ansi, sizeof ansi, NULL, NULL);
    return length > 0 ? std::string(ansi) : std::string();
}

TEST(LoadUserList, NamesTheCodePageCannotSpellAreLeftOut)
{
    const std::wstring suffix = Widen(Unique(""));
    const NamedUser users[] = {
        { "Latin", L"ALICE" + suffix, true },
        { "Latin letters of the code page", L"Zo\x00EB" + suffix, true },
        { "Greek", L"\x03A9\x03BC\x03AD\x03B3\x03B1" + suffix, false },
        { "Cyrillic", L"\x0416\x0435\x043D\x044F" + suffix, false },
        { "Latin with one Greek letter", L"ANNA\x03A3" + suffix, false },
        { "a letter the code page would best fit (L with stroke as L)", L"\x0141UKASZ" + suffix, false },
    };
    ScratchFolder app;
    UserKeys keys;
    std::set<std::string> expected;
    for (const NamedUser &user : users) {
        app.MakeFolder(L"Users\\" + user.name);
        // The user's own key, and keys for the spellings a conversion that best fits or puts
        // the default character in gives, so that a lossy name would be listed.
        std::wstring key = Widen(TEST_USER_KEY_PREFIX) + user.name;
        HKEY handle = NULL;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &handle, NULL),
            ERROR_SUCCESS);
        RegCloseKey(handle);
        std::string bestFit = Spell(user.name, 0);
        std::string defaulted = Spell(user.name, WC_NO_BEST_FIT_CHARS);
        keys.Add(bestFit);
        if (defaulted != bestFit)
            keys.Add(defaulted);
        if (user.listed)
            expected.insert(bestFit); // the exact spelling: nothing to fit
    }
    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", app.Path());
    EXPECT_EQ(CallLoadUserList(table), 0);
    std::vector<std::string> listed = SplitList(table.Get("USERLIST"));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << table.Get("USERLIST");
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(table.Intact());
    for (const NamedUser &user : users)
        RegDeleteKeyW(HKEY_CURRENT_USER, (Widen(TEST_USER_KEY_PREFIX) + user.name).c_str());
}

// A registered folder whose name the code page cannot spell, beside the folder a best fit makes
// of it (a Latin O for a Greek capital omega), which has users of its own: the registration
// gives no folder, and neither folder's users are listed. The first look that holds a folder
// decides, so a registration of the near spelling under the current user is not taken either.
// A name the code page spells is the folder itself.
struct RegisteredName {
    const char *title;
    std::wstring name;
    bool spelled;
};

TEST(LoadUserList, RegisteredFolderTheCodePageCannotSpellIsNoFolder)
{
    const RegisteredName names[] = {
        { "Greek capital omega", L"\x03A9mega", false },
        { "L with stroke", L"\x0141ukasz", false },
        { "Latin letters of the code page", L"Zo\x00EB", true },
    };
    Registration registration;
    Registration forUser(HKEY_CURRENT_USER, TEST_APP_PATHS_USER_KEY, 0);
    ScratchFolder scratch;
    UserKeys keys;
    for (const RegisteredName &c : names) {
        SCOPED_TRACE(c.title);
        std::string nearSpelling = Spell(c.name, 0);
        ASSERT_FALSE(nearSpelling.empty());
        ASSERT_EQ(Widen(nearSpelling) == c.name, c.spelled) << "the test needs a code page such as 1252";
        std::string own = Unique("OWN"), other = Unique("OTHER");
        scratch.MakeFolder(c.name + L"\\Users\\" + Widen(own));
        keys.Add(own);
        std::string nearFolder = scratch.Path() + "\\" + nearSpelling;
        if (!c.spelled) {
            scratch.MakeFolder(nearSpelling + "\\Users\\" + other);
            keys.Add(other);
        }
        registration.SetPath(Widen(scratch.Path()) + L"\\" + c.name + L"\\");
        forUser.SetPath(nearFolder + "\\");
        VarTable table("USERLIST", 4);
        table.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Get("PK2DIR"), c.spelled ? nearFolder : "");
        std::vector<std::string> listed = SplitList(table.Get("USERLIST"));
        EXPECT_EQ(std::count(listed.begin(), listed.end(), other), 0) << "the near spelling's user is listed";
        EXPECT_EQ(std::count(listed.begin(), listed.end(), own), c.spelled ? 1 : 0) << table.Get("USERLIST");
        EXPECT_TRUE(table.Intact());
    }
}

// A system whose ANSI code page is UTF-8, as Windows offers it: the code page spells every name,
// and the conversion to it refuses the best-fit flag and the question whether a default
// character was used, as Windows does, failing with ERROR_INVALID_PARAMETER. The conversion
// from it reads UTF-8, so that the folders the library is given are searched as they are named.
ImportPatch *utf8Conversion = NULL;
ImportPatch *utf8Widening = NULL;

UINT WINAPI Utf8Acp()
{
    return CP_UTF8;
}

int WINAPI Utf8WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR out, int outSize,
                                   LPCCH defaultChar, LPBOOL usedDefault)
{
    if (codePage == CP_ACP || codePage == CP_UTF8) {
        if ((flags & ~(DWORD)WC_ERR_INVALID_CHARS) != 0 || defaultChar != NULL || usedDefault != NULL) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        codePage = CP_UTF8;
    }
    return utf8Conversion->Original<decltype(&WideCharToMultiByte)>()(codePage, flags, wide, wideLength, out,
                                                                      outSize, defaultChar, usedDefault);
}

int WINAPI Utf8MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int textLength, LPWSTR out, int outSize)
{
    return utf8Widening->Original<decltype(&MultiByteToWideChar)>()(codePage == CP_ACP ? CP_UTF8 : codePage, flags,
                                                                    text, textLength, out, outSize);
}

std::string Utf8(const std::wstring &text)
{
    char utf8[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, NULL, NULL);
    return length > 0 ? std::string(utf8) : std::string();
}

// The users' names and the registered folder, Greek ones too, are spelled in UTF-8.
TEST(LoadUserList, WhereTheCodePageIsUtf8EveryNameAndFolderIsSpelled)
{
    const std::wstring suffix = Widen(Unique(""));
    const std::wstring names[] = { L"ALICE" + suffix, L"\x03A9\x03BC\x03AD\x03B3\x03B1" + suffix };
    Registration registration;
    ScratchFolder scratch;
    const std::wstring folder = Widen(scratch.Path()) + L"\\\x03A9mega";
    UserKeys keys;
    std::set<std::string> expected;
    for (const std::wstring &name : names) {
        MakeFolders(folder + L"\\Users\\" + name);
        keys.Add(Utf8(name)); // the key as a script on that system names it
        expected.insert(Utf8(name));
    }
    registration.SetPath(folder + L"\\");
    ImportPatch acp(Chkpk2(), "KERNEL32.dll", "GetACP", (const void *)Utf8Acp);
    ImportPatch conversion(Chkpk2(), "KERNEL32.dll", "WideCharToMultiByte", (const void *)Utf8WideCharToMultiByte);
    ImportPatch widening(Chkpk2(), "KERNEL32.dll", "MultiByteToWideChar", (const void *)Utf8MultiByteToWideChar);
    ASSERT_TRUE(acp.Applied());
    ASSERT_TRUE(conversion.Applied());
    ASSERT_TRUE(widening.Applied());
    utf8Conversion = &conversion;
    utf8Widening = &widening;
    for (const char *pk2dir : { "given", "0" }) {
        SCOPED_TRACE(std::string("PK2DIR ") + pk2dir);
        VarTable table("USERLIST", 4);
        table.Add("PK2DIR", pk2dir[0] == '0' ? "0" : Utf8(folder));
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Get("PK2DIR"), Utf8(folder)) << "the registered folder was not spelled";
        std::vector<std::string> listed = SplitList(table.Get("USERLIST"));
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << "every user was left out";
        EXPECT_EQ(listed.size(), expected.size());
        EXPECT_TRUE(table.Intact());
    }
}

} // namespace
