#include "support/running_call.h"

#include "support/library.h"

namespace {

const char HOST_CLASS[] = "chkpk2_test_host";
const UINT WM_NUMBERED = WM_APP + 10;
const UINT WM_CALL_AGAIN = WM_APP + 11;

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

bool WaitUntil(const std::function<bool()> &done, DWORD ms)
{
    for (DWORD start = GetTickCount(); !done(); Sleep(20)) {
        if (GetTickCount() - start >= ms)
            return done();
    }
    return true;
}

RunningCall::RunningCall(void *block, Caller caller)
    : block_(block), caller_(caller), thread_(NULL), threadId_(0), ready_(NULL), finished_(0), result_(-99),
      start_(GetTickCount()), elapsed_(0), dialog_(NULL), host_(NULL), hostActiveBefore_(false), posted_(),
      handled_(), enabledAtHandling_(), nestedResult_(-99), hostEnabledAfter_(false), hostActiveAfter_(false), quitAfter_(false),
      quitCodeAfter_(0)
{
    ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    thread_ = CreateThread(NULL, 0, Run, this, 0, &threadId_);
    // The host's window is up before anything of the call is looked at.
    if (thread_ != NULL)
        WaitForSingleObject(ready_, 10000);
}

LRESULT CALLBACK RunningCall::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    RunningCall *call = reinterpret_cast<RunningCall *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (call != NULL && message == WM_NUMBERED && wParam < (WPARAM)MAX_POSTS) {
        call->enabledAtHandling_[wParam] = IsWindowEnabled(window) != FALSE;
        call->handled_[wParam] = GetTickCount();
        return 0;
    }
    if (call != NULL && message == WM_CALL_AGAIN) {
        call->nestedResult_ = Chkpk2Export("CheckPakrel2Loaded")(NULL);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RunningCall::MakeHostWindow()
{
    WNDCLASSA hostClass = {};
    hostClass.lpfnWndProc = HostProc;
    hostClass.hInstance = GetModuleHandleA(NULL);
    hostClass.lpszClassName = HOST_CLASS;
    RegisterClassA(&hostClass); // fails harmlessly when an earlier call registered it
    host_ = CreateWindowA(HOST_CLASS, "CHKPK2 test host", WS_OVERLAPPEDWINDOW, 500, 60, 300, 200, NULL, NULL,
                          GetModuleHandleA(NULL), NULL);
    if (host_ == NULL)
        return;
    SetWindowLongPtrA(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(host_, SW_SHOW);
    SetForegroundWindow(host_);
    SetActiveWindow(host_);
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    hostActiveBefore_ = GetActiveWindow() == host_;
}

void RunningCall::NoteAfterTheCall()
{
    if (host_ != NULL) {
        hostEnabledAfter_ = IsWindowEnabled(host_) != FALSE;
        hostActiveAfter_ = GetActiveWindow() == host_;
    }
    MSG quit;
    quitAfter_ = PeekMessageA(&quit, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    quitCodeAfter_ = quitAfter_ ? quit.wParam : 0;
}

DWORD WINAPI RunningCall::Run(LPVOID self)
{
    RunningCall *call = static_cast<RunningCall *>(self);
    if (call->caller_ == HOST_WINDOW)
        call->MakeHostWindow();
    SetEvent(call->ready_);
    call->start_ = GetTickCount();
    call->result_ = Chkpk2Export("CheckPakrel2Loaded")(static_cast<CallParams *>(call->block_));
    call->elapsed_ = GetTickCount() - call->start_;
    call->NoteAfterTheCall();
    if (call->host_ != NULL)
        DestroyWindow(call->host_);
    InterlockedExchange(&call->finished_, 1);
    return 0;
}

RunningCall::~RunningCall()
{
    if (thread_ != NULL) {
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
    if (ready_ != NULL)
        CloseHandle(ready_);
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

void RunningCall::PostToHost(int n)
{
    if (n < 0 || n >= MAX_POSTS)
        return;
    handled_[n] = 0;
    enabledAtHandling_[n] = false;
    posted_[n] = GetTickCount();
    PostMessageA(host_, WM_NUMBERED, (WPARAM)n, 0);
}

DWORD RunningCall::HandledAfterMs(int n) const
{
    if (n < 0 || n >= MAX_POSTS || handled_[n] == 0)
        return INFINITE;
    return handled_[n] - posted_[n];
}

bool RunningCall::HostEnabledAtHandling(int n) const
{
    return n >= 0 && n < MAX_POSTS && handled_[n] != 0 && enabledAtHandling_[n];
}

void RunningCall::CallAgainFromHost()
{
    PostMessageA(host_, WM_CALL_AGAIN, 0, 0);
}

void RunningCall::PostQuit(WPARAM code) const
{
    PostThreadMessageA(threadId_, WM_QUIT, code, 0);
}
