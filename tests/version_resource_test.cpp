// The version resource a host author or an installer reads from the built files: the DLL, and its
// companions chkpk2.exe and CHKPK2MSI.dll beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/library.h"

namespace {

// The file's version resource; name is a file beside the loaded DLL.
std::vector<BYTE> VersionInfo(const char *name)
{
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(Chkpk2(), folder, sizeof folder);
    // The call returns 0 on failure and the buffer size when the path was cut short, so both give
    // an empty result.
    if (length == 0 || length >= sizeof folder)
        return {};
    std::string path(folder, length);
    // Adding 1 keeps the backslash, and with no backslash npos + 1 wraps to 0, leaving name alone.
    path = path.substr(0, path.find_last_of('\\') + 1) + name;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data()))
        return {};
    return info;
}

std::string StringValue(std::vector<BYTE> &info, const char *name)
{
    // Only this one string table is searched, so strings stored under another language or code
    // page read as "(absent)".
    std::string query = std::string("\\StringFileInfo\\080904E4\\") + name;
    char *value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), (void **)&value, &length) || value == NULL)
        return "(absent)";
    return value;
}

TEST(VersionResource, NamesTheFileAndItsVersion)
{
    // With a null module, GetModuleFileNameA would give the test program's own path, and the files
    // would be looked for beside that.
    ASSERT_NE(Chkpk2(), (HMODULE)NULL);
    struct Case {
        const char *file;
        DWORD type;
    };
    const Case cases[] = { { "CHKPK2.dll", VFT_DLL }, { "chkpk2.exe", VFT_APP }, { "CHKPK2MSI.dll", VFT_DLL } };
    std::string descriptions;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<BYTE> info = VersionInfo(c.file);
        ASSERT_FALSE(info.empty()) << "no version resource";

        VS_FIXEDFILEINFO *fixed = NULL;
        UINT length = 0;
        // The root block lies inside info, so fixed is valid only while info is alive and
        // unresized.
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileType, c.type);
        EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
        EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);

        char numbers[32];
        wsprintfA(numbers, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(StringValue(info, "FileVersion"), numbers);
        EXPECT_EQ(StringValue(info, "ProductVersion"), numbers);
        EXPECT_EQ(StringValue(info, "OriginalFilename"), c.file);
        std::string description = StringValue(info, "FileDescription");
        EXPECT_NE(description, "(absent)");
        // Each file says what it is for.
        EXPECT_EQ(descriptions.find("|" + description + "|"), std::string::npos) << description;
        // Bars on both sides make the search match whole descriptions: after "|Setup tool|", a
        // later "Setup" is not taken for a duplicate.
        descriptions += "|" + description + "|";
    }
}

} // namespace
