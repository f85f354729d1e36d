// Inputs chosen to break the library through its front door: arguments of every length around
// the library's buffers, user folder names as long and as odd as the file system allows, and
// installations of up to 10,000 users. Every case ends with the ordinary result and nothing
// written outside what the call may change.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/call_block.h"
#include "support/library.h"
#include "support/scratch_folder.h"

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
    // path then no longer fits the ANSI path limit, and the user is passed over.
    ScratchFolder app;
    size_t lengths[] = { 200, 230, 240, 255 };
    for (size_t length : lengths) {
        std::string name(length, 'N');
        CreateDirectoryA((app.Path() + "\\Users").c_str(), NULL);
        CreateDirectoryA((app.Path() + "\\Users\\" + name).c_str(), NULL);
    }
    EXPECT_EQ(CallCheckOutBaskets(app.Path()), 0);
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

} // namespace
