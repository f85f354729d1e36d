// The version resource a host author or an installer reads from the built file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/library.h"

namespace {

std::vector<BYTE> VersionInfo()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(Chkpk2(), path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return {};
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data()))
        return {};
    return info;
}

std::string StringValue(std::vector<BYTE> &info, const char *name)
{
    std::string query = std::string("\\StringFileInfo\\080904E4\\") + name;
    char *value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), (void **)&value, &length) || value == NULL)
        return "(absent)";
    return value;
}

TEST(VersionResource, NamesTheFileAndItsVersion)
{
    ASSERT_NE(Chkpk2(), (HMODULE)NULL);
    std::vector<BYTE> info = VersionInfo();
    ASSERT_FALSE(info.empty()) << "no version resource";

    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);

    char numbers[32];
    wsprintfA(numbers, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(StringValue(info, "FileVersion"), numbers);
    EXPECT_EQ(StringValue(info, "ProductVersion"), numbers);
    EXPECT_EQ(StringValue(info, "OriginalFilename"), "CHKPK2.dll");
    EXPECT_NE(StringValue(info, "FileDescription"), "(absent)");
}

} // namespace
