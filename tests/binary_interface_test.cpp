// The library's binary interface as a host meets it: loading and unloading, the exports by name
// and by ordinal, the stdcall convention, and the entry function.
#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>

#include "support/call_block.h"
#include "support/library.h"
#include "support/stack_check.h"
#include "support/var_table.h"

namespace {

struct ExportEntry {
    const char *name;
    WORD ordinal;
};

const ExportEntry EXPORTS[] = {
    { "CheckPakrel2Loaded", 1 },
    { "LoadUserList", 2 },
    { "CheckOutBaskets", 3 },
    { "IsPakrel2Running", 4 },
    { "ClosePakrel2", 5 },
    { "RestartPakrel2", 6 },
    { "ListPakrel2Copies", 7 },
};

TEST(BinaryInterface, LoadsFromTheProgramFolder)
{
    ASSERT_NE(Chkpk2(), (HMODULE)NULL) << "LoadLibraryA(\"CHKPK2.dll\") failed, error " << GetLastError();
}

TEST(BinaryInterface, EachExportHasItsNameAndOrdinal)
{
    for (const ExportEntry &entry : EXPORTS) {
        FARPROC byName = GetProcAddress(Chkpk2(), entry.name);
        FARPROC byOrdinal = GetProcAddress(Chkpk2(), MAKEINTRESOURCEA(entry.ordinal));
        EXPECT_NE(byName, (FARPROC)NULL) << entry.name;
        EXPECT_EQ(byName, byOrdinal) << entry.name << " is not ordinal " << entry.ordinal;
    }
}

TEST(BinaryInterface, ExportsNoDecoratedNamesAndNoEntryFunction)
{
    const char *absent[] = {
        "DllMain", "_DllMain@12", "DllMain@12", "CheckOutBaskets@4", "_CheckOutBaskets@4",
        "checkoutbaskets", "CheckPakrel2Loaded@4", "_CheckPakrel2Loaded@4", "RunningDlgProc",
        "CenterWindow",
        "checkoutbaskets", "LoadUserList@4", "_LoadUserList@4", "loaduserlist",
        "ClosePakrel2@4", "_ClosePakrel2@4", "RestartPakrel2@4", "_RestartPakrel2@4", "RestartCopies",
        "IsPakrel2Running@4", "_IsPakrel2Running@4", "FindCopyWindow", "ListPakrel2Copies@4", "ListCopies",
    };
    for (const char *name : absent)
        EXPECT_EQ(GetProcAddress(Chkpk2(), name), (FARPROC)NULL) << name;
}

TEST(BinaryInterface, ExportsRemoveTheirArgumentFromTheStack)
{
    CallBlock block("C:\\no such folder");
    int result = -1;
    int shift = StackShiftAcrossCall(Chkpk2Export("CheckOutBaskets"), block.Params(), &result);
    EXPECT_EQ(shift, 0) << "the callee must pop its one 4-byte argument";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(block.Intact());

    // The running-copy check ignores its argument: a null block will do. With no copy of the
    // application running it shows nothing and answers 0.
    ASSERT_EQ(FindWindowA("pkctl_frame", NULL), (HWND)NULL);
    result = -1;
    shift = StackShiftAcrossCall(Chkpk2Export("CheckPakrel2Loaded"), NULL, &result);
    EXPECT_EQ(shift, 0) << "CheckPakrel2Loaded must pop its one 4-byte argument";
    EXPECT_EQ(result, 0);
    result = -1;
    shift = StackShiftAcrossCall(Chkpk2Export("IsPakrel2Running"), NULL, &result);
    EXPECT_EQ(shift, 0) << "IsPakrel2Running must pop its one 4-byte argument";
    EXPECT_EQ(result, 0);
    // The closing with a record, and the restart of an empty one.
    for (const char *name : { "ClosePakrel2", "RestartPakrel2" }) {
        VarTable restart("quiet", 4);
        result = -1;
        shift = StackShiftAcrossCall(Chkpk2Export(name), restart.Params(), &result);
        EXPECT_EQ(shift, 0) << name << " must pop its one 4-byte argument";
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(restart.Get("PK2RESTART"), "") << name;
        EXPECT_TRUE(restart.Intact()) << name;
    }
    // LoadUserList with PK2DIR naming a folder that cannot be searched.
    VarTable table("USERLIST", 4);
    table.Add("PK2DIR", "C:\\no such folder");
    shift = StackShiftAcrossCall(Chkpk2Export("LoadUserList"), table.Params(), &result);
    EXPECT_EQ(shift, 0) << "LoadUserList must pop its one 4-byte argument";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(table.Intact());
}

// The entry point named by the loaded image's own headers.
typedef BOOL(WINAPI *EntryFunction)(HINSTANCE, DWORD, LPVOID);

EntryFunction EntryPoint(HMODULE module)
{
    const BYTE *image = reinterpret_cast<const BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const IMAGE_NT_HEADERS32 *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(image + dos->e_lfanew);
    return reinterpret_cast<EntryFunction>(const_cast<BYTE *>(image) + nt->OptionalHeader.AddressOfEntryPoint);
}

TEST(BinaryInterface, EntryFunctionAnswersTrueForEveryNotification)
{
    HMODULE module = Chkpk2();
    ASSERT_NE(module, (HMODULE)NULL);
    EntryFunction entry = EntryPoint(module);
    const DWORD reasons[] = { DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH };
    for (DWORD reason : reasons)
        EXPECT_EQ(entry(module, reason, NULL), TRUE) << "reason " << reason;
}

DWORD WINAPI CallFromThread(LPVOID)
{
    CallBlock block("C:\\no such folder");
    return (DWORD)Chkpk2Export("CheckOutBaskets")(block.Params());
}

TEST(BinaryInterface, SurvivesThreadsAndReloading)
{
    ASSERT_NE(Chkpk2(), (HMODULE)NULL);
    // Threads started and ended while the library is loaded reach its entry function.
    for (int i = 0; i < 4; ++i) {
        HANDLE thread = CreateThread(NULL, 0, CallFromThread, NULL, 0, NULL);
        ASSERT_NE(thread, (HANDLE)NULL);
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(thread);
    }
    // A second, separate load and its unload: process attach and detach both succeed, and the
    // library loads again afterwards.
    for (int i = 0; i < 3; ++i) {
        HMODULE again = LoadLibraryA("CHKPK2.dll");
        ASSERT_EQ(again, Chkpk2());
        EXPECT_TRUE(FreeLibrary(again));
    }
}

} // namespace
