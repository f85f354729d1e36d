// Loading and unloading the library completely, several times over, in a process that holds no
// other reference to it: process attach and detach both succeed and leave nothing behind.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/call_block.h"
#include "support/library.h"

namespace {

TEST(DllLifecycle, UnloadsCompletelyAndLoadsAgain)
{
    ASSERT_EQ(GetModuleHandleA("CHKPK2.dll"), (HMODULE)NULL) << "something else holds the library";
    for (int i = 0; i < 5; ++i) {
        HMODULE module = LoadLibraryA("CHKPK2.dll");
        ASSERT_NE(module, (HMODULE)NULL) << "load " << i << ", error " << GetLastError();
        ExportFunction check = (ExportFunction)(void *)GetProcAddress(module, "CheckOutBaskets");
        ASSERT_NE(check, (ExportFunction)NULL);
        CallBlock block("C:\\no such folder");
        EXPECT_EQ(check(block.Params()), 0);
        EXPECT_TRUE(block.Intact());
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleA("CHKPK2.dll"), (HMODULE)NULL) << "still loaded after FreeLibrary";
    }
}

} // namespace
