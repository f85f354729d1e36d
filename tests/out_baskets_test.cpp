// CheckOutBaskets against real folders: which entries of the users folder count as user folders,
// where the out-basket must be, how the application folder is spelled, and folders too long for
// the library's buffers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/scratch_folder.h"

namespace {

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
    std::vector<std::string> entries;
    int expected;
};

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
        ScratchFolder app;
        for (const std::string &entry : install.entries) {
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
    EXPECT_EQ(CheckOutBaskets(app.Path()), 0);
    app.MakeFile("Users\\USER59\\OUTBASKT.TXT");
    EXPECT_EQ(CheckOutBaskets(app.Path()), 1);
}

TEST(CheckOutBaskets, EmptyFolderMeansUsersAtTheRootOfTheCurrentDrive)
{
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ScratchFolder elsewhere;
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.Path().c_str()));
    char root[4] = { elsewhere.Path()[0], ':', '\\', '\0' };
    std::string user = std::string(root) + "USERS\\CHKPK2T" + std::to_string(GetCurrentProcessId());

    MakeFolders(user);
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
    block.Params()->Param = NULL;
    EXPECT_EQ(check(block.Params()), 0);
}

// Folder names that bring the users folder, its search pattern and an out-basket path to the
// edges of the library's buffers (the users folder, with its terminator, in 256 bytes; pattern
// and path in 260).
std::string PadTo(const std::string &base, size_t length)
{
    // One folder name of the needed length under base; "\\" is counted.
    return base + "\\" + std::string(length - base.size() - 1, 'P');
}

TEST(CheckOutBaskets, LongestPathsThatFitAreChecked)
{
    ScratchFolder scratch;
    // users folder of 240 characters, user "ABCDE": the out-basket path is 259 characters.
    std::string app = PadTo(scratch.Path(), 240 - 6);
    std::string users = app + "\\USERS";
    ASSERT_EQ(users.size(), 240u);
    MakeFolders(users + "\\ABCDE");
    std::string basket = users + "\\ABCDE\\OUTBASKT.TXT";
    ASSERT_EQ(basket.size(), 259u);
    HANDLE file = CreateFileA(basket.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the file system refuses a 259-character path";
    CloseHandle(file);
    EXPECT_EQ(CheckOutBaskets(app), 1);
    EXPECT_EQ(CheckOutBaskets(app + "\\"), 1);
}

TEST(CheckOutBaskets, FoldersTooLongForTheBuffersAnswerNoAndWriteNothing)
{
    struct LongCase {
        size_t length;
        const char *title;
    };
    const LongCase cases[] = {
        { 249, "users folder of 255 characters, the longest that fits" },
        { 250, "users folder of 256 characters" },
        { 255, "255 characters" },
        { 256, "256 characters" },
        { 259, "259 characters" },
        { 260, "260 characters" },
        { 1000, "1,000 characters" },
        { 5000, "5,000 characters" },
    };
    for (const LongCase &c : cases) {
        std::string param = "C:\\" + std::string(c.length - 3, 'L');
        bool intact = false;
        EXPECT_EQ(CheckOutBaskets(param, &intact), 0) << c.title;
        EXPECT_TRUE(intact) << c.title;
        EXPECT_EQ(CheckOutBaskets(param + "\\", &intact), 0) << c.title << " with a backslash";
        EXPECT_TRUE(intact) << c.title << " with a backslash";
    }
}

} // namespace
