// Folder names in a double-byte ANSI code page (932, Japanese), where the trail byte of a
// character can be 0x5C, the backslash's code: such a name ends in a whole character that is
// not a backslash. The test program runs with a Japanese locale, so Wine gives it code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

// "表" (U+8868) in code page 932: lead byte 0x95, trail byte 0x5C.
const char HYOU[] = "\x95\x5C";
// "ソ" (U+30BD) in code page 932: lead byte 0x83, trail byte 0x5C.
const char SO[] = "\x83\x5C";

int CheckOutBaskets(const std::string &param)
{
    CallBlock block(param);
    int result = Chkpk2Export("CheckOutBaskets")(block.Params());
    EXPECT_TRUE(block.Intact());
    return result;
}

class DoubleByte : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 932u) << "run this program with LC_ALL=ja_JP.UTF-8";
        ASSERT_TRUE(IsDBCSLeadByte((BYTE)HYOU[0]));
    }
};

TEST_F(DoubleByte, FolderEndingInATrailByteLikeABackslashGetsItsSeparator)
{
    struct Case {
        const char *title;
        std::string folder; // below the scratch folder
        std::string suffix; // appended to the Param
    };
    const Case cases[] = {
        { "ends in HYOU", std::string("APP") + HYOU, "" },
        { "ends in SO", std::string("APP") + SO, "" },
        { "ends in HYOU, then a backslash", std::string("APP") + HYOU, "\\" },
        { "all double-byte", std::string(HYOU) + SO + HYOU, "" },
    };
    for (const Case &c : cases) {
        ScratchFolder scratch;
        scratch.MakeFile(c.folder + "\\Users\\ALICE\\OUTBASKT.TXT");
        std::string param = scratch.Path() + "\\" + c.folder + c.suffix;
        EXPECT_EQ(CheckOutBaskets(param), 1) << c.title;
    }
}

TEST_F(DoubleByte, UserFolderNamesInTheCodePage)
{
    ScratchFolder scratch;
    std::string user = std::string(HYOU) + SO;
    scratch.MakeFolder("Users\\" + user);
    EXPECT_EQ(CheckOutBaskets(scratch.Path()), 0);
    scratch.MakeFile("Users\\" + user + "\\OUTBASKT.TXT");
    EXPECT_EQ(CheckOutBaskets(scratch.Path()), 1);
}

TEST_F(DoubleByte, UsersWhoseNamesHoldTrailBytesLikeABackslashAreListed)
{
    ScratchFolder app;
    UserKeys keys;
    const std::string names[] = { std::string(HYOU) + SO, "A" + std::string(HYOU), std::string(SO) + "B" + HYOU };
    std::vector<std::string> made;
    for (const std::string &base : names) {
        made.push_back(base + Unique(""));
        app.MakeFolder("Users\\" + made.back());
        keys.Add(made.back()); // a trail byte 0x5C is no separator in a key name
    }
    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", app.Path());
    EXPECT_EQ(CallLoadUserList(table), 0);
    std::string list = table.Get("USERLIST");
    for (const std::string &name : made)
        EXPECT_NE(list.find(name), std::string::npos) << list;
    EXPECT_EQ(list.size(), made[0].size() + made[1].size() + made[2].size() + 4);
    EXPECT_EQ(list.substr(0, table.Get("FIRSTUSER").size()), table.Get("FIRSTUSER"));
    EXPECT_TRUE(table.Get("FIRSTUSER") == made[0] || table.Get("FIRSTUSER") == made[1] ||
        table.Get("FIRSTUSER") == made[2]);
    EXPECT_TRUE(table.Intact());
}

TEST_F(DoubleByte, RegisteredFolderEndingInATrailByteLikeABackslash)
{
    Registration registration;
    ScratchFolder scratch;
    UserKeys keys;
    std::string user = Unique("DBUSER");
    keys.Add(user);
    struct Case {
        const char *title;
        std::string folder;     // below the scratch folder
        std::string registered; // after the folder
    };
    const Case cases[] = {
        { "ends in HYOU, then one backslash: the backslash goes", std::string("APP") + HYOU, "\\" },
        { "ends in SO, no backslash: the character stays whole", std::string("APP") + SO, "" },
        { "ends in HYOU, then two backslashes: one goes", std::string("APP2") + HYOU, "\\\\" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string folder = scratch.Path() + "\\" + c.folder;
        scratch.MakeFolder(c.folder + "\\Users\\" + user);
        registration.SetPath(folder + c.registered);
        std::string expected = folder + (c.registered.size() == 2 ? "\\" : "");
        VarTable table("USERLIST", 4);
        table.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Get("PK2DIR"), expected);
        if (c.registered.size() < 2) {
            EXPECT_EQ(table.Get("USERLIST"), user);
        }
        EXPECT_TRUE(table.Intact());
    }
}

TEST_F(DoubleByte, RegisteredFolderIsWrittenWholeOrNotAtAll)
{
    // The registered folder written back into slots of every width across its double-byte
    // characters: the whole folder where it fits, else the empty one, never a cut folder.
    Registration registration;
    ScratchFolder scratch;
    std::string folder = scratch.Path() + "\\" + HYOU + "A" + SO + HYOU + HYOU;
    scratch.MakeFolder(folder.substr(scratch.Path().size() + 1));
    registration.SetPath(folder + "\\");
    for (size_t width = scratch.Path().size(); width <= folder.size() + 1; ++width) {
        SCOPED_TRACE("value slots of " + std::to_string(width));
        VarTable table("USERLIST", 4, 32, (DWORD)width);
        table.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_EQ(table.Value(0), folder.size() < width ? folder : "");
        EXPECT_TRUE(table.Intact());
    }
}

TEST_F(DoubleByte, ListCutToANarrowSlotEndsAfterAWholeName)
{
    ScratchFolder app;
    UserKeys keys;
    std::vector<std::string> made;
    for (const char *base : { "\x95\x5C\x83\x5C", "\x83\x5C\x95\x5C" }) {
        made.push_back(base + Unique(""));
        app.MakeFolder("Users\\" + made.back());
        keys.Add(made.back());
    }
    // The order the search delivers them.
    WIN32_FIND_DATAA entry;
    std::vector<std::string> order;
    HANDLE search = FindFirstFileA((app.Path() + "\\Users\\*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        if (entry.cFileName[0] != '.')
            order.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    ASSERT_EQ(order.size(), 2u);
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(app.Path().c_str()));
    const std::string both = order[0] + "\r\n" + order[1];
    for (size_t width = 2; width <= both.size() + 1; ++width) {
        SCOPED_TRACE("value slots of " + std::to_string(width));
        VarTable table("L", 4, 32, (DWORD)width);
        table.Add("PK2DIR", ".");
        EXPECT_EQ(CallLoadUserList(table), 0);
        std::string expected = width > both.size() ? both : width > order[0].size() ? order[0] : "";
        EXPECT_EQ(table.Get("L"), expected);
        EXPECT_EQ(table.Get("FIRSTUSER"), expected.empty() ? "" : order[0]);
        EXPECT_TRUE(table.Intact());
    }
    SetCurrentDirectoryA(saved);
}

} // namespace
