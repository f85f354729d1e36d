// Folder names in a double-byte ANSI code page (932, Japanese), where the trail byte of a
// character can be 0x5C, the backslash's code: such a name ends in a whole character that is
// not a backslash. The test program runs with a Japanese locale, so Wine gives it code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/call_block.h"
#include "support/library.h"
#include "support/scratch_folder.h"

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

} // namespace
