#include "support/running_call.h"

#include "support/library.h"

namespace {

const char HOST_CLASS[] = "chkpk2_test_host";
const UINT WM_NUMBERED = WM_APP + 10;
const UINT WM_CALL_AGAIN = WM_APP + 11;
const UINT WM_BUSY = WM_APP + 12;

struct DialogSearch {
    HWND found;
    int count;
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

namespace {

BOOL CALLBACK NoteCheckerDialog(HWND window, LPARAM context)
{
    DialogSearch *search = reinterpret_cast<DialogSearch *>(context);
    if (FindCheckerDialog(window, reinterpret_cast<LPARAM>(search)) == FALSE)
        ++search->count;
    return TRUE;
}

} // namespace

int CheckerDialogsShown(DWORD thread, HWND *last)
{
    DialogSearch search = { NULL, 0 };
    if (thread != 0)
        EnumThreadWindows(thread, NoteCheckerDialog, reinterpret_cast<LPARAM>(&search));
    else
        EnumWindows(NoteCheckerDialog, reinterpret_cast<LPARAM>(&search));
    if (last != NULL)
        *last = search.found;
    return search.count;
}

bool WaitUntil(const std::function<bool()> &done, DWORD ms)
{
    for (DWORD start = GetTickCount(); !done(); Sleep(20)) {
        if (GetTickCount() - start >= ms)
            return done();
    }
    return true;
}

RunningCall::RunningCall(void *block, Caller caller, HWND inFront)
    : block_(block), caller_(caller), inFront_(inFront), installerThread_(NULL), release_(NULL), clicks_(0),
      busy_(0), thread_(NULL), threadId_(0), ready_(NULL), finished_(0), result_(-99),
      start_(GetTickCount()), elapsed_(0), dialog_(NULL), host_(NULL), hostActiveBefore_(false), posted_(),
      handled_(), enabledAtHandling_(), nestedResult_(-99), hostEnabledAfter_(false), hostActiveAfter_(false), quitAfter_(false),
      quitCodeAfter_(0)
{
    ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    release_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    // The installer's main thread, with its window, is up before the worker thread calls.
    if (HostOnOtherThread()) {
        installerThread_ = CreateThread(NULL, 0, RunInstallerThread, this, 0, NULL);
        if (installerThread_ != NULL)
            WaitForSingleObject(ready_, 10000);
        ResetEvent(ready_);
    }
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
    if (call != NULL && message == WM_LBUTTONDOWN) {
        InterlockedIncrement(&call->clicks_);
        return 0;
    }
    if (call != NULL && message == WM_BUSY) {
        InterlockedExchange(&call->busy_, 1);
        Sleep((DWORD)wParam); // fetches no message meanwhile, as a thread at work
        InterlockedExchange(&call->busy_, 2);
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
        // Another thread's window is active on its own thread: it is the foreground then.
        hostActiveAfter_ = HostOnOtherThread() ? GetForegroundWindow() == host_ : GetActiveWindow() == host_;
    }
    MSG quit;
    quitAfter_ = PeekMessageA(&quit, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    quitCodeAfter_ = quitAfter_ ? quit.wParam : 0;
}

// The installer's main thread: its window, and its message loop until the call is over, or,
// hung, no message fetched at all.
DWORD WINAPI RunningCall::RunInstallerThread(LPVOID self)
{
    RunningCall *call = static_cast<RunningCall *>(self);
    call->MakeHostWindow();
    SetEvent(call->ready_);
    if (call->caller_ == HOST_WINDOW_HUNG) {
        WaitForSingleObject(call->release_, INFINITE);
    } else {
        while (MsgWaitForMultipleObjects(1, &call->release_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG message;
            while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
    if (call->host_ != NULL)
        DestroyWindow(call->host_);
    return 0;
}

DWORD WINAPI RunningCall::Run(LPVOID self)
{
    RunningCall *call = static_cast<RunningCall *>(self);
    if (call->caller_ == HOST_WINDOW || call->caller_ == HOST_WINDOW_BEHIND)
        call->MakeHostWindow();
    // Another program comes to the front: the calling thread keeps its window, not the
    // activation.
    if (call->caller_ == HOST_WINDOW_BEHIND && call->inFront_ != NULL) {
        SetForegroundWindow(call->inFront_);
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        call->hostActiveBefore_ = GetActiveWindow() == call->host_;
    }
    SetEvent(call->ready_);
    call->start_ = GetTickCount();
    call->result_ = Chkpk2Export("CheckPakrel2Loaded")(static_cast<CallParams *>(call->block_));
    call->elapsed_ = GetTickCount() - call->start_;
    call->NoteAfterTheCall();
    if (call->host_ != NULL && !call->HostOnOtherThread())
        DestroyWindow(call->host_);
    InterlockedExchange(&call->finished_, 1);
    return 0;
}

RunningCall::~RunningCall()
{
    if (thread_ != NULL) {
        for (int attempt = 0; attempt < 3 && !Wait(attempt == 0 ? 0 : 5000); ++attempt) {
            DialogSearch search = { NULL, 0 };
            EnumThreadWindows(threadId_, FindCheckerDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found != NULL)
                PostMessageA(search.found, WM_COMMAND, IDCANCEL, 0);
        }
        if (!Wait(0))
            TerminateThread(thread_, 1);
        CloseHandle(thread_);
    }
    if (installerThread_ != NULL) {
        SetEvent(release_);
        if (WaitForSingleObject(installerThread_, 5000) != WAIT_OBJECT_0)
            TerminateThread(installerThread_, 1);
        CloseHandle(installerThread_);
    }
    if (ready_ != NULL)
        CloseHandle(ready_);
    if (release_ != NULL)
        CloseHandle(release_);
}

HWND RunningCall::WaitForDialog(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && finished_ == 0) {
        DialogSearch search = { NULL, 0 };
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

std::wstring RunningCall::WideText(HWND window) const
{
    WCHAR text[2048] = L"";
    DWORD_PTR copied = 0;
    if (window == NULL || !SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0],
                                               reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, &copied))
        return L"";
    return std::wstring(text, copied < sizeof text / sizeof text[0] ? copied : 0);
}

std::wstring RunningCall::WideHeading() const
{
    return WideText(GetDlgItem(dialog_, 1000));
}

std::wstring RunningCall::WideSentence() const
{
    // The sentence follows the heading in the template's order.
    return WideText(GetWindow(GetDlgItem(dialog_, 1000), GW_HWNDNEXT));
}

std::wstring RunningCall::WideButtonText(int id) const
{
    return WideText(GetDlgItem(dialog_, id));
}

// The text in the ANSI code page, as the tests spell what they expect.
static std::string InAnsi(const std::wstring &wide)
{
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), NULL, 0, NULL, NULL);
    std::string text((size_t)(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &text[0], length, NULL, NULL);
    return text;
}

std::string RunningCall::Heading() const
{
    return InAnsi(WideHeading());
}

std::string RunningCall::Sentence() const
{
    return InAnsi(WideSentence());
}

std::string RunningCall::ButtonText(int id) const
{
    return InAnsi(WideButtonText(id));
}

bool RunningCall::ButtonShown(int id) const
{
    return IsWindowVisible(GetDlgItem(dialog_, id)) != FALSE;
}

void RunningCall::ClickHost() const
{
    RECT place;
    if (host_ == NULL || !GetWindowRect(host_, &place))
        return;
    // Absolute mouse coordinates run from 0 to 65535 across the screen.
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT &event : input) {
        event.type = INPUT_MOUSE;
        event.mi.dx = ((place.left + place.right) / 2) * 65535 / (width - 1);
        event.mi.dy = ((place.top + place.bottom) / 2) * 65535 / (height - 1);
    }
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, input, sizeof input[0]);
}

bool RunningCall::Activate() const
{
    SetForegroundWindow(dialog_);
    for (int i = 0; i < 100; ++i) {
        HWND focus = Focus();
        if (focus != NULL && GetParent(focus) == dialog_)
            return true;
        Sleep(20);
    }
    return false;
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

bool RunningCall::KeepHostBusy(DWORD ms)
{
    InterlockedExchange(&busy_, 0);
    PostMessageA(host_, WM_BUSY, (WPARAM)ms, 0);
    return WaitUntil([this] { return busy_ != 0; });
}

void RunningCall::CallAgainFromHost()
{
    PostMessageA(host_, WM_CALL_AGAIN, 0, 0);
}

void RunningCall::PostQuit(WPARAM code) const
{
    PostThreadMessageA(threadId_, WM_QUIT, code, 0);
}
