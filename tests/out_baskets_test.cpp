// CheckOutBaskets against real folders: which entries of the users folder count as user folders,
// where the out-basket must be, how the application folder is spelled, paths past MAX_PATH and
// user folders named outside the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"

namespace {

// Runs the export once on a block of its own and returns its answer. Without `intact` the helper
// itself expects the block to be unharmed; a caller that passes a pointer gets the finding instead
// and must check it, which lets it add its own message, as the long-path test does with the
// length.
int CheckOutBaskets(const std::string &param, bool *intact = NULL)
{
    CallBlock block(param);
    int result = Chkpk2Export("CheckOutBaskets")(block.Params());
    if (intact != NULL)
        *intact = block.Intact();
    else
        EXPECT_TRUE(block.Intact()) << "the call wrote outside what it may change";
    return result;
}

// An installation: paths relative to the application folder; a path ending in a backslash is a
// folder, any other a file.
struct InstallCase {
    const char *title;
    // A file entry may stand without its folders being listed: "Users\\ALICE\\OUTBASKT.TXT" alone
    // must yield both folders and the file.
    std::vector<std::string> entries;
    // A yes or no, not a count: two users with out-baskets still give 1.
    int expected;
};

// Each case isolates one rule. The match is by name alone, so a folder called OUTBASKT.TXT counts;
// it must lie exactly one level below Users; and a user folder with a dot in its name is passed
// over even when it holds the file.
const InstallCase INSTALL_CASES[] = {
    { "no users folder", { "Pakrel232.exe" }, 0 },
    { "empty users folder", { "Users\\" }, 0 },
    { "users folder holding only files", { "Users\\ALICE", "Users\\BOB.DAT", "Users\\OUTBASKT" }, 0 },
    { "user folder without an out-basket", { "Users\\ALICE\\", "Users\\ALICE\\INBASKET.TXT" }, 0 },
    { "user folder with an out-basket, no registry key", { "Users\\ALICE\\OUTBASKT.TXT" }, 1 },
    { "out-basket that is a folder", { "Users\\ALICE\\OUTBASKT.TXT\\" }, 1 },
    { "out-basket directly in the users folder", { "Users\\OUTBASKT.TXT", "Users\\ALICE\\" }, 0 },
    { "user folder with an extension", { "Users\\ALICE.OLD\\OUTBASKT.TXT", "Users\\BOB\\" }, 0 },
    { "names in other cases", { "users\\alice\\outbaskt.txt" }, 1 },
    { "similar file names only", { "Users\\ALICE\\OUTBASKT.TXT.BAK", "Users\\ALICE\\OUTBASKT" }, 0 },
    { "two users with out-baskets", { "Users\\ALICE\\OUTBASKT.TXT", "Users\\BOB\\OUTBASKT.TXT" }, 1 },
    { "out-basket below a deeper folder", { "Users\\ALICE\\SUB\\OUTBASKT.TXT" }, 0 },
};

struct SpellingCase {
    const char *title;
    const char *suffix; // appended to the application folder
};

const SpellingCase SPELLINGS[] = {
    { "plain", "" },
    { "trailing backslash", "\\" },
};

TEST(CheckOutBaskets, AnswersForEachInstallation)
{
    for (const InstallCase &install : INSTALL_CASES) {
        // Made anew for each case, so that no entry of one installation can answer for the next.
        ScratchFolder app;
        for (const std::string &entry : install.entries) {
            // The marker is cut off before the folder is made: "Users\\ALICE\\" becomes
            // MakeFolder("Users\\ALICE"). back() requires that no entry is an empty string.
            if (entry.back() == '\\')
                app.MakeFolder(entry.substr(0, entry.size() - 1));
            else
                app.MakeFile(entry);
        }
        for (const SpellingCase &spelling : SPELLINGS) {
            EXPECT_EQ(CheckOutBaskets(app.Path() + spelling.suffix), install.expected)
                << install.title << ", " << spelling.title;
        }
    }
}

TEST(CheckOutBaskets, FindsTheOutBasketOfTheLastOfManyUsers)
{
    ScratchFolder app;
    for (int i = 0; i < 60; ++i)
        app.MakeFolder("Users\\USER" + std::to_string(i));
    // With 60 user folders and no out-basket the answer must be 0, so the 1 below can come only
    // from the file added for USER59.
    EXPECT_EQ(CheckOutBaskets(app.Path()), 0);
    app.MakeFile("Users\\USER59\\OUTBASKT.TXT");
    EXPECT_EQ(CheckOutBaskets(app.Path()), 1);
}

TEST(CheckOutBaskets, EmptyFolderMeansUsersAtTheRootOfTheCurrentDrive)
{
    // The current folder belongs to the whole process, so it is kept here and put back before
    // `elsewhere` is destroyed; Windows does not remove a folder that is some process's current
    // one.
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ScratchFolder elsewhere;
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.Path().c_str()));
    // The drive letter of the scratch folder, now the current drive, makes a root such as "C:\".
    char root[4] = { elsewhere.Path()[0], ':', '\\', '\0' };
    // The process id keeps this user folder apart from that of another run on the same drive.
    std::string user = std::string(root) + "USERS\\CHKPK2T" + std::to_string(GetCurrentProcessId());

    MakeFolders(user);
    // Both answers are only stored here and judged after RemoveTree, so a wrong answer still
    // leaves the drive's root tidied.
    int without = CheckOutBaskets("");
    HANDLE file = CreateFileA((user + "\\OUTBASKT.TXT").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    int with = CheckOutBaskets("");
    RemoveTree(user);
    SetCurrentDirectoryA(saved);

    EXPECT_EQ(without, 0) << "another user folder at " << root << "USERS holds an out-basket";
    EXPECT_EQ(with, 1);
}

TEST(CheckOutBaskets, NullBlockOrArgumentAnswersNo)
{
    ExportFunction check = Chkpk2Export("CheckOutBaskets");
    EXPECT_EQ(check(NULL), 0);
    CallBlock block("");
    // The block itself is present and only its argument is null, a separate case from the null
    // block above.
    block.Params()->Param = NULL;
    EXPECT_EQ(check(block.Params()), 0);
}

TEST(CheckOutBaskets, LongestAnsiPathsAreChecked)
{
    ScratchFolder scratch;
    // users folder of 240 characters, user "ABCDE": the out-basket path is 259 characters.
    std::string app = PathOfLength(scratch.Path(), 240 - 6);
    // 234 characters for the application folder and 6 for "\\USERS" make 240; "\\ABCDE" adds 6 and
    // "\\OUTBASKT.TXT" 13, giving 259, the longest path that fits MAX_PATH with its terminator.
    std::string users = app + "\\USERS";
    ASSERT_EQ(users.size(), 240u);
    std::string basket = users + "\\ABCDE\\OUTBASKT.TXT";
    ASSERT_EQ(basket.size(), 259u);
    MakeFile(Widen(basket));
    EXPECT_EQ(CheckOutBaskets(app), 1);
    EXPECT_EQ(CheckOutBaskets(app + "\\"), 1);
}

// Installations whose out-basket paths pass MAX_PATH, made through the wide functions, and the
// ways a script may spell their application folder.
struct LongCase {
    const char *title;
    size_t appLength;  // of the application folder's full path; 0: the scratch folder itself
    size_t userLength; // of the user folder's name
};

// The out-basket path is the application folder plus 20 characters plus the user name: 245 + 20 +
// 5 = 270, and 1000 + 20 + 240 = 1260. The first case passes the limit through the user name
// alone.
const LongCase LONG_CASES[] = {
    { "user folder name of 240 characters", 0, 240 },
    { "application folder of 245 characters", 245, 5 },
    { "application folder of 300 characters", 300, 5 },
    { "application folder of 1,000 characters", 1000, 5 },
    { "application folder of 1,000 characters, user folder name of 240", 1000, 240 },
};

struct LongSpelling {
    const char *title;
    std::string (*spell)(const std::string &app, const std::string &scratch);
};

// The relative forms rely on `app` beginning with the scratch path. For scratch "C:\T\s" and app
// "C:\T\s\LL" they give "LL", "..\s\LL" and "C:LL"; when both are the same folder, the first and
// last become "." and "C:.".
const LongSpelling LONG_SPELLINGS[] = {
    { "plain", [](const std::string &app, const std::string &) { return app; } },
    { "trailing backslash", [](const std::string &app, const std::string &) { return app + "\\"; } },
    { "already in the \\\\?\\ form", [](const std::string &app, const std::string &) { return "\\\\?\\" + app; } },
    // The current folder is the scratch folder.
    { "relative", [](const std::string &app, const std::string &scratch) {
          return app.size() > scratch.size() ? app.substr(scratch.size() + 1) : std::string("."); } },
    { "relative through ..", [](const std::string &app, const std::string &scratch) {
          return "..\\" + scratch.substr(scratch.rfind('\\') + 1) + app.substr(scratch.size()); } },
    { "drive-relative", [](const std::string &app, const std::string &scratch) {
          return scratch.substr(0, 2) + (app.size() > scratch.size() ? app.substr(scratch.size() + 1) : "."); } },
};

TEST(CheckOutBaskets, OutBasketsPastMaxPathAreFound)
{
    for (const LongCase &c : LONG_CASES) {
        ScratchFolder scratch;
        std::string app = PathOfLength(scratch.Path(), c.appLength);
        std::string user(c.userLength, 'U');
        std::string basket = app + "\\Users\\" + user + "\\OUTBASKT.TXT";
        ASSERT_GT(basket.size(), (size_t)MAX_PATH) << c.title;
        MakeFolders(Widen(app + "\\Users\\" + user));
        // A second user folder, never given an out-basket, so the search has more than one folder
        // to go through.
        MakeFolders(Widen(app + "\\Users\\OTHER"));
        char saved[MAX_PATH];
        ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
        ASSERT_TRUE(SetCurrentDirectoryA(scratch.Path().c_str()));
        // The loop variable is also the expected answer: 0 before the file exists, 1 after it.
        for (int withBasket = 0; withBasket < 2; ++withBasket) {
            if (withBasket)
                MakeFile(Widen(basket));
            for (const LongSpelling &spelling : LONG_SPELLINGS) {
                EXPECT_EQ(CheckOutBaskets(spelling.spell(app, scratch.Path())), withBasket)
                    << c.title << ", " << spelling.title;
            }
        }
        SetCurrentDirectoryA(saved);
    }
}

TEST(CheckOutBaskets, FoldersThatDoNotExistAnswerNoAtAnyLength)
{
    // Up to the platform's limit of 32,767 characters and past it.
    for (size_t length : { 249u, 250u, 255u, 256u, 259u, 260u, 1000u, 5000u, 32760u, 32767u, 40000u }) {
        std::string param = "C:\\" + std::string(length - 3, 'L');
        // The helper overwrites this on each call, so each check below speaks of the call just
        // before it.
        bool intact = false;
        EXPECT_EQ(CheckOutBaskets(param, &intact), 0) << length << " characters";
        EXPECT_TRUE(intact) << length << " characters";
        EXPECT_EQ(CheckOutBaskets(param + "\\", &intact), 0) << length << " characters with a backslash";
        EXPECT_TRUE(intact) << length << " characters with a backslash";
    }
}

// User folders whose names the ANSI code page cannot spell: a search in that code page would
// deliver them with "?" in their names.
struct ForeignNameCase {
    const char *title;
    std::wstring name;
};

// A \x escape takes in every hex digit that follows. "\x0141UKASZ" works because U is not one; a
// letter from A to F there would become part of the character.
const ForeignNameCase FOREIGN_NAMES[] = {
    { "Greek", L"\x03A9\x03BC\x03AD\x03B3\x03B1" },
    { "Cyrillic", L"\x0416\x0435\x043D\x044F" },
    { "Latin with one Greek letter", L"ANNA\x03A3" },
    { "a letter the code page would best fit", L"\x0141UKASZ" },
};

// Whether the ANSI code page spells the name exactly.
bool CodePageSpells(const std::wstring &name)
{
    char ansi[MAX_PATH * 2];
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS the conversion could turn the barred L into a plain L and leave
    // usedDefault unset, and the name would pass as spelled exactly.
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, ansi, sizeof ansi, NULL,
        &usedDefault);
    return length > 0 && !usedDefault;
}

TEST(CheckOutBaskets, UserFoldersNamedOutsideTheCodePageAreLookedAt)
{
    for (const ForeignNameCase &c : FOREIGN_NAMES) {
        // A precondition of the case: where the code page has these letters, as a Greek one has
        // the Greek name, the case would prove nothing, so the test stops and names the code page.
        ASSERT_FALSE(CodePageSpells(c.name)) << c.title << " in code page " << GetACP();
        ScratchFolder app;
        app.MakeFolder(L"Users\\ALICE");
        app.MakeFolder(L"Users\\" + c.name);
        EXPECT_EQ(CheckOutBaskets(app.Path()), 0) << c.title;
        app.MakeFile(L"Users\\" + c.name + L"\\OUTBASKT.TXT");
        EXPECT_EQ(CheckOutBaskets(app.Path()), 1) << c.title;
        EXPECT_EQ(CheckOutBaskets(app.Path() + "\\"), 1) << c.title;
    }
}

// A share, \\server\share, as Wine gives it: a folder "unc\server\share" in the prefix's
// dosdevices folder.
TEST(CheckOutBaskets, ApplicationFolderOnAShare)
{
    char prefix[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    // The length is 0 when the variable is unset, and at least the buffer's size when the value
    // did not fit.
    if (length == 0 || length >= sizeof prefix || prefix[0] != '/')
        GTEST_SKIP() << "not under Wine: no share to make";
    std::string server = Unique("chkpk2srv");
    std::string root = "Z:" + std::string(prefix) + "/dosdevices/unc/" + server;
    for (char &c : root)
        c = c == '/' ? '\\' : c;
    MakeFolders(Widen(root + "\\share\\P2\\Users\\ALICE"));
    std::string share = "\\\\" + server + "\\share\\P2";
    int without = CheckOutBaskets(share);
    MakeFile(Widen(root + "\\share\\P2\\Users\\ALICE\\OUTBASKT.TXT"));
    int with = CheckOutBaskets(share);
    int withBackslash = CheckOutBaskets(share + "\\");
    // P3 is never made, so the out-basket in P2 must not answer for another folder on the same
    // share.
    int elsewhere = CheckOutBaskets("\\\\" + server + "\\share\\P3");
    // The made-up server leaves the prefix before any answer is judged.
    RemoveTree(Widen(root));
    EXPECT_EQ(without, 0);
    EXPECT_EQ(with, 1);
    EXPECT_EQ(withBackslash, 1);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
