#include "support/running_call.h"

#include "support/library.h"

namespace {

struct DialogSearch {
    HWND found;
};

BOOL CALLBACK FindCheckerDialog(HWND window, LPARAM context)
{
    char className[32] = "";
    char title[64] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (lstrcmpA(className, "#32770") == 0 && lstrcmpA(title, "Pakrel2 Checker") == 0 && IsWindowVisible(window)) {
        reinterpret_cast<DialogSearch *>(context)->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

RunningCall::RunningCall(void *block)
    : block_(block), thread_(NULL), threadId_(0), finished_(0), result_(-99), start_(GetTickCount()),
      elapsed_(0), dialog_(NULL)
{
    thread_ = CreateThread(NULL, 0, Run, this, 0, &threadId_);
}

DWORD WINAPI RunningCall::Run(LPVOID self)
{
    RunningCall *call = static_cast<RunningCall *>(self);
    call->result_ = Chkpk2Export("CheckPakrel2Loaded")(static_cast<CallParams *>(call->block_));
    call->elapsed_ = GetTickCount() - call->start_;
    InterlockedExchange(&call->finished_, 1);
    return 0;
}

RunningCall::~RunningCall()
{
    if (thread_ == NULL)
        return;
    for (int attempt = 0; attempt < 3 && !Wait(attempt == 0 ? 0 : 5000); ++attempt) {
        DialogSearch search = { NULL };
        EnumThreadWindows(threadId_, FindCheckerDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL)
            PostMessageA(search.found, WM_COMMAND, IDCANCEL, 0);
    }
    if (!Wait(0))
        TerminateThread(thread_, 1);
    CloseHandle(thread_);
}

HWND RunningCall::WaitForDialog(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && finished_ == 0) {
        DialogSearch search = { NULL };
        EnumThreadWindows(threadId_, FindCheckerDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL) {
            dialog_ = search.found;
            if (Focus() != NULL)
                return dialog_;
        }
        Sleep(20);
    }
    return NULL;
}

bool RunningCall::Wait(DWORD ms)
{
    return thread_ != NULL && WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0;
}

HWND RunningCall::Focus() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId_, &info))
        return NULL;
    return info.hwndFocus;
}

void RunningCall::PressKey(WORD key) const
{
    HWND target = Focus();
    UINT scan = MapVirtualKeyA(key, 0);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

void RunningCall::ClickButton(int id) const
{
    PostMessageA(GetDlgItem(dialog_, id), BM_CLICK, 0, 0);
}

void RunningCall::CloseFromCaption() const
{
    PostMessageA(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
}
