// The library in a program whose ANSI code page is UTF-8, as a program's manifest asks Windows
// (and Wine) for it: every name is spelled, so user folders and a registered folder that a
// Western code page cannot spell are taken as they are, the search finds them, and the folder's
// users are listed.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

std::string Utf8(const std::wstring &text)
{
    char utf8[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, NULL, NULL);
    return length > 0 ? std::string(utf8) : std::string();
}

std::set<std::string> Listed(const std::string &list)
{
    std::set<std::string> names;
    for (size_t start = 0; start <= list.size() && !list.empty();) {
        size_t end = list.find("\r\n", start);
        names.insert(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return names;
}

class Utf8CodePage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), (UINT)CP_UTF8) << "the program's manifest asks for the UTF-8 code page"; }
};

// A registered folder named in Greek, beside the folder a best fit would make of it in code page
// 1252, which has a user of its own: the registered folder itself is searched, given back in
// UTF-8, and its users, Greek names among them, are listed; its out-basket is found.
TEST_F(Utf8CodePage, RegisteredFolderAndUserNamesOutsideAnyWesternCodePage)
{
    Registration registration;
    ScratchFolder scratch;
    UserKeys keys;
    const std::wstring folder = Widen(scratch.Path()) + L"\\\x03A9mega";
    const std::wstring suffix = Widen(Unique(""));
    std::set<std::string> expected;
    for (const std::wstring &name : { L"ALICE" + suffix, L"\x03A9\x03BC\x03AD\x03B3\x03B1" + suffix }) {
        MakeFolders(folder + L"\\Users\\" + name);
        keys.Add(Utf8(name));
        expected.insert(Utf8(name));
    }
    MakeFolders(Widen(scratch.Path()) + L"\\Omega\\Users\\MALLORY" + suffix);
    keys.Add(Utf8(L"MALLORY" + suffix));
    registration.SetPath(folder + L"\\");

    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", "0");
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Get("PK2DIR"), Utf8(folder));
    EXPECT_EQ(Listed(table.Get("USERLIST")), expected) << table.Get("USERLIST");
    EXPECT_TRUE(table.Intact());

    MakeFile(folder + L"\\Users\\\x03A9\x03BC\x03AD\x03B3\x03B1" + suffix + L"\\OUTBASKT.TXT");
    CallBlock block(Utf8(folder));
    EXPECT_EQ(Chkpk2Export("CheckOutBaskets")(block.Params()), 1);
    EXPECT_TRUE(block.Intact());
}

} // namespace
