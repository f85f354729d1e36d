// 64-bit Windows, where the library and its host are 32-bit programs under WOW64 and a copy of
// Pakrel2 may be a 64-bit program. Run in a 64-bit prefix; in a 32-bit one, where a 64-bit
// program cannot run, the copy's test is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "support/call_block.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

bool UnderWow64(HANDLE process = GetCurrentProcess())
{
    BOOL wow64 = FALSE;
    return IsWow64Process(process, &wow64) && wow64;
}

// Whether the window's process is a 64-bit program: on 64-bit Windows, one not under WOW64.
bool SixtyFourBitProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == NULL)
        return false;
    BOOL wow64 = TRUE;
    bool sixtyFour = IsWow64Process(process, &wow64) && !wow64;
    CloseHandle(process);
    return sixtyFour;
}

// The test command says which kind of Windows a run is meant to have; a run meant for 64-bit
// Windows that is not under WOW64 would test nothing of it.
TEST(Wow64, TheRunHasTheWindowsItWasMeantFor)
{
    const char *arch = getenv("WINEARCH");
    if (arch == NULL)
        GTEST_SKIP() << "WINEARCH is not set: no kind of Windows was asked for";
    EXPECT_EQ(UnderWow64(), std::string(arch) == "win64") << "WINEARCH=" << arch;
}

class Wow64Copy : public StandInTest {};

TEST_F(Wow64Copy, ASixtyFourBitCopyIsClosedWithOneClose)
{
    if (!UnderWow64())
        GTEST_SKIP() << "a 32-bit Windows runs no 64-bit program: the 64-bit copy is closed only on 64-bit Windows";
    std::unique_ptr<StandIn> copy(new StandIn("pk2app64.exe", "close", folder_.Path() + "\\copy64.log", 60000, ""));
    ASSERT_NE(copy->Window(), (HWND)NULL) << "the 64-bit stand-in copy did not come up:\n" << copy->Log();
    ASSERT_EQ(FindWindowA("pkctl_frame", NULL), copy->Window()) << "the handle it logged is not its window";
    ASSERT_TRUE(SixtyFourBitProcess(copy->Window())) << "the copy is not a 64-bit program";

    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_NE(GetWindow(dialog, GW_OWNER), copy->Window()) << "the dialog belongs to the 64-bit copy";
    call.ClickButton(IDOK);
    ASSERT_TRUE(call.Wait(10000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(copy->WaitForExit(5000));
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    std::string log = copy->Log();
    EXPECT_NE(log.find("raised"), std::string::npos) << "not brought to the front:\n" << log;
    EXPECT_NE(log.find("ended"), std::string::npos) << log;
    EXPECT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL);
}

// A 64-bit copy of the application's own file, with no window the 32-bit library could reach,
// is still found in the system's list of processes, which gives a 32-bit program the 64-bit
// ones too.
TEST_F(Wow64Copy, ASixtyFourBitCopyWithoutAWindowIsCounted)
{
    if (!UnderWow64())
        GTEST_SKIP() << "a 32-bit Windows runs no 64-bit program";
    StandInPlace place;
    place.program = StandInProgramAs(folder_.Path(), "Pakrel232.exe", "pk2app64.exe");
    std::unique_ptr<StandIn> copy = StartAt(place, "close", "copy64", "--no-window");
    ASSERT_TRUE(copy->Started()) << copy->Log();
    EXPECT_EQ(Chkpk2Export("IsPakrel2Running")(NULL), 1);
    copy->End();
    EXPECT_EQ(Chkpk2Export("IsPakrel2Running")(NULL), 0);
}

} // namespace
