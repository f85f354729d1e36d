// Copies that do not simply close, one kind at a time: one that refuses WM_CLOSE, one that has
// stopped responding, one that asks its own question first, one that saves its work first, one
// that the platform will not let the host send to. The closing must leave a copy within its
// bounds and tell the person of it (the call then answers 1 once the person chooses Exit), must
// wait for a copy that is still asking or saving, and must never send any copy a second
// WM_CLOSE.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

namespace {

// Longer than the library's whole give-up time for a copy that refuses, and a little more.
const DWORD PAST_GIVING_UP_MS = 6000;

// A copy busy with its WM_CLOSE for this long is left running; one that takes less is waited for.
const DWORD BUSY_BOUND_MS = 30000;

class RunningBounds : public StandInTest {
protected:
    // Opens the dialog, presses Enter on OK, waits for the face that tells of the copy left
    // running, and chooses Exit there; the time from the key to that face.
    DWORD ConfirmUntilTold(RunningCall &call, DWORD waitMs = 20000)
    {
        EXPECT_NE(call.WaitForDialog(), (HWND)NULL);
        DWORD pressed = GetTickCount();
        call.PressKey(VK_RETURN);
        bool told = ExitOnceTold(call, waitMs);
        DWORD took = GetTickCount() - pressed;
        EXPECT_TRUE(told) << "the closing left a copy running without a word";
        EXPECT_TRUE(call.Wait(PROMPTLY_MS * 5)) << "Exit on the told face did not end the call";
        return took;
    }
};

TEST_F(RunningBounds, RefusingCopyIsLeftRunningWithinTheBound)
{
    std::unique_ptr<StandIn> copy = Start("refuse", "refusing");
    RunningCall call;
    DWORD took = ConfirmUntilTold(call);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_LT(took, CLOSING_BOUND_MS);
    EXPECT_TRUE(copy->Running());
    EXPECT_EQ(copy->ClosesReceived(), 1) << "a refusing copy is never asked again";
}

TEST_F(RunningBounds, OtherCopiesAreClosedPastARefusingOne)
{
    std::unique_ptr<StandIn> refusing = Start("refuse", "refusing");
    std::unique_ptr<StandIn> closing = Start("close", "closing");
    RunningCall call;
    DWORD took = ConfirmUntilTold(call);
    EXPECT_EQ(call.Result(), 1);
    EXPECT_LT(took, CLOSING_BOUND_MS);
    EXPECT_TRUE(closing->WaitForExit(3000)) << closing->Log();
    EXPECT_EQ(closing->ClosesReceived(), 1);
    EXPECT_TRUE(refusing->Running());
}

TEST_F(RunningBounds, HungCopyBlocksNeitherTheDialogNorTheClosing)
{
    std::unique_ptr<StandIn> copy = Start("hang", "hung");
    RunningCall call;
    HWND dialog = call.WaitForDialog(5000);
    ASSERT_NE(dialog, (HWND)NULL) << "the dialog did not open beside a hung copy";
    DWORD pressed = GetTickCount();
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(ExitOnceTold(call, 20000)) << "the closing is held by the hung copy, or left it without a word";
    EXPECT_LT(GetTickCount() - pressed, CLOSING_BOUND_MS);
    ASSERT_TRUE(call.Wait(PROMPTLY_MS * 5));
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(copy->Running());
}

TEST_F(RunningBounds, CopyAskingItsQuestionIsWaitedForAndNotAskedTwice)
{
    std::unique_ptr<StandIn> copy = Start("ask", "asking");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    HWND question = copy->WaitForQuestion(5000);
    ASSERT_NE(question, (HWND)NULL) << copy->Log();
    // The person takes longer than the library would wait for a copy that refuses.
    Sleep(PAST_GIVING_UP_MS);
    EXPECT_FALSE(call.Wait(0)) << "the call gave up while the copy's question was open";
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    EXPECT_EQ(copy->Count("question open"), 1);
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_TRUE(copy->WaitForExit(3000));
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

TEST_F(RunningBounds, CopyWhosePersonSaysNoIsNotAskedAgain)
{
    std::unique_ptr<StandIn> copy = Start("ask", "asking");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    HWND question = copy->WaitForQuestion(5000);
    ASSERT_NE(question, (HWND)NULL) << copy->Log();
    Sleep(1000); // the person reads the question
    DWORD answered = GetTickCount();
    PostMessageA(question, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(call.Wait(20000)) << copy->Log();
    EXPECT_LT(GetTickCount() - answered, PROMPTLY_MS) << "the answer No took long to reach the script";
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(copy->Running());
    EXPECT_EQ(copy->Count("question no"), 1);
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
}

// Copies that save their work before they end, for longer than a copy that refuses may take,
// within what a copy saving its work may: one saves while it handles WM_CLOSE, the other handles
// WM_CLOSE at once and then answers nothing while it saves, after leaving its message loop.
struct SavingCase {
    const char *title;
    const char *mode;
    DWORD savingMs;
};

const SavingCase SAVING_CASES[] = {
    { "saving in WM_CLOSE", "slow", 7000 },
    { "saving after its message loop", "save-after-loop", 6000 },
};

TEST_F(RunningBounds, CopySavingItsWorkIsWaitedFor)
{
    for (const SavingCase &saving : SAVING_CASES) {
        SCOPED_TRACE(saving.title);
        std::unique_ptr<StandIn> copy = Start(saving.mode, "saving", "--busy-ms " + std::to_string(saving.savingMs));
        RunningCall call;
        ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
        DWORD pressed = GetTickCount();
        call.PressKey(VK_RETURN);
        // The call comes back promptly once the copy has saved and ended, counted from its end,
        // however long the machine took to bring the copy there.
        ASSERT_TRUE(copy->WaitForExit(BUSY_BOUND_MS + 10000)) << "the copy did not end:\n" << copy->Log();
        ASSERT_TRUE(call.Wait(PROMPTLY_MS)) << "the call did not come back once the copy had ended";
        DWORD took = GetTickCount() - pressed;
        EXPECT_EQ(call.Result(), 0) << "a copy that was closing was reported as running:\n" << copy->Log();
        EXPECT_GE(took + 200, saving.savingMs);
        EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
        EXPECT_EQ(copy->Count("saved"), 1) << copy->Log();
        EndStrayStandIns();
    }
}

TEST_F(RunningBounds, CopyThatKeepsComingBackDoesNotKeepTheCallGoing)
{
    // Each WM_CLOSE closes its main window, and a new one opens at once.
    std::unique_ptr<StandIn> copy = Start("come-back", "returning");
    RunningCall call;
    ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
    call.PressKey(VK_RETURN);
    ASSERT_TRUE(call.Wait(CLOSING_BOUND_MS)) << "the call kept closing the copy that came back";
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(copy->Running());
    EXPECT_GE(copy->ClosesReceived(), 2) << copy->Log();
}

// Sends to one chosen window fail at once with access denied, as they do on Windows to a copy
// running with higher rights than the host; every other send goes through.
HWND deniedWindow = NULL;
ImportPatch *sendPatch = NULL;
volatile LONG deniedSends = 0;

LRESULT WINAPI DenyingSendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                         UINT timeoutMs, PDWORD_PTR result)
{
    if (window == deniedWindow) {
        InterlockedIncrement(&deniedSends);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return sendPatch->Original<decltype(&SendMessageTimeoutA)>()(window, message, wParam, lParam, flags, timeoutMs,
                                                                 result);
}

TEST_F(RunningBounds, CopyThatRefusesTheHostsMessagesIsLeftAtOnce)
{
    std::unique_ptr<StandIn> closing = Start("close", "closing");
    std::unique_ptr<StandIn> denying = Start("close", "denying");
    ImportPatch patch(Chkpk2(), "USER32.dll", "SendMessageTimeoutA", (const void *)DenyingSendMessageTimeout);
    ASSERT_TRUE(patch.Applied());
    sendPatch = &patch;
    deniedWindow = denying->Window();
    deniedSends = 0;
    RunningCall call;
    ConfirmUntilTold(call);
    deniedWindow = NULL;
    EXPECT_EQ(call.Result(), 1);
    // Left at once: the first refused message is the last, where a copy that does not answer
    // would be probed again and again for seconds.
    EXPECT_EQ(deniedSends, 1) << "the call waited on a copy it may not send to";
    EXPECT_TRUE(denying->Running());
    EXPECT_EQ(denying->ClosesReceived(), 0);
    EXPECT_TRUE(closing->WaitForExit(3000)) << "the copy behind it was not closed:\n" << closing->Log();
    EXPECT_EQ(closing->ClosesReceived(), 1);
}

int ThreadsOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

struct Person {
    DWORD callThread;
    bool answered;
};

BOOL CALLBACK FindChecker(HWND window, LPARAM found)
{
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    if (lstrcmpA(title, "Pakrel2 Checker") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The person at the screen: chooses OK once the dialog of the call's thread is up, then Exit
// once the dialog tells of the copy left running.
DWORD WINAPI ChooseOkThenExit(LPVOID context)
{
    Person *person = static_cast<Person *>(context);
    HWND dialog = NULL;
    for (int i = 0; i < 500 && dialog == NULL; ++i) {
        EnumThreadWindows(person->callThread, FindChecker, reinterpret_cast<LPARAM>(&dialog));
        if (dialog == NULL)
            Sleep(20);
    }
    if (dialog == NULL)
        return 0;
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    for (int i = 0; i < 3000 && IsWindow(dialog); ++i) {
        char heading[64] = "";
        GetDlgItemTextA(dialog, 1000, heading, sizeof heading);
        if (lstrcmpA(heading, "Pakrel2 Is Still Running") == 0) {
            PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
            person->answered = true;
            break;
        }
        Sleep(20);
    }
    return 0;
}

TEST_F(RunningBounds, CopyBusyPastItsBoundIsLeftRunningAndNothingOfTheCallOutlivesIt)
{
    // The copy finishes its WM_CLOSE after the library has given up on it and been unloaded.
    const DWORD SAVING_MS = BUSY_BOUND_MS + 6000;
    std::unique_ptr<StandIn> copy = Start("slow", "saving", "--busy-ms " + std::to_string(SAVING_MS));

    // A library of its own, loaded from a file of another name, so that it can be unloaded.
    char own[MAX_PATH];
    GetModuleFileNameA(NULL, own, sizeof own);
    std::string folder(own);
    folder.erase(folder.find_last_of('\\'));
    std::string unloadable = folder_.Path() + "\\CHKPK2-unloadable.dll";
    ASSERT_TRUE(CopyFileA((folder + "\\CHKPK2.dll").c_str(), unloadable.c_str(), FALSE));
    HMODULE library = LoadLibraryA(unloadable.c_str());
    ASSERT_NE(library, (HMODULE)NULL);
    ExportFunction check = (ExportFunction)(void *)GetProcAddress(library, "CheckPakrel2Loaded");
    ASSERT_NE(check, (ExportFunction)NULL);

    int threadsBefore = ThreadsOfThisProcess();
    Person person = { GetCurrentThreadId(), false };
    HANDLE personThread = CreateThread(NULL, 0, ChooseOkThenExit, &person, 0, NULL);
    ASSERT_NE(personThread, (HANDLE)NULL);
    DWORD start = GetTickCount();
    int result = check(NULL);
    DWORD took = GetTickCount() - start;
    WaitForSingleObject(personThread, 70000);
    CloseHandle(personThread);
    ASSERT_TRUE(person.answered);
    EXPECT_EQ(result, 1);
    EXPECT_GE(took, BUSY_BOUND_MS);
    EXPECT_LT(took, BUSY_BOUND_MS + 3000);
    EXPECT_TRUE(copy->Running());
    EXPECT_EQ(copy->ClosesReceived(), 1) << copy->Log();
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the call left a thread behind";

    // The library goes; this thread goes on fetching messages while the copy ends. Nothing may
    // arrive for the library: no timer, no reply handed to a callback.
    ASSERT_TRUE(FreeLibrary(library));
    int timers = 0;
    DWORD until = GetTickCount() + (SAVING_MS - took) + 3000;
    while (GetTickCount() < until && copy->Running()) {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER)
                ++timers;
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    EXPECT_EQ(timers, 0);
    EXPECT_TRUE(copy->WaitForExit(3000)) << copy->Log();
    EXPECT_EQ(copy->Count("saved"), 1) << copy->Log();
}

} // namespace
