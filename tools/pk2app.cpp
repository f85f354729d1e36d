// pk2app: a stand-in for the Pakrel2 application. It shows one top-level window of the class
// "pkctl_frame", behaves on WM_CLOSE as its mode says, writes what it received to a log file and
// ends by itself after its lifetime, so that no copy outlives a test or a demonstration.
//
//   pk2app [--mode MODE] [--busy-ms MS] [--ask-after MS] [--ownerless] [--box-at-start]
//          [--palette] [--minimized] [--maximized] [--no-window] [--window-after MS]
//          [--hang-after MS] [--log FILE] [--log-start] [--lifetime MS] [--title TEXT] [--hold FILE]
//
// Modes: close            ends on WM_CLOSE (the default);
//        refuse           answers WM_CLOSE and stays;
//        ask              asks "Close this copy?" in a message box while it handles WM_CLOSE,
//                         and ends on Yes;
//        ask-posted       returns from WM_CLOSE at once, having posted itself the question,
//                         which it asks right after; ends on Yes;
//        ask-later        returns from WM_CLOSE at once and asks --ask-after milliseconds later
//                         (default 600); ends on Yes;
//        ask-thread       returns from WM_CLOSE at once and asks on a second thread, with no
//                         owner; ends on Yes;
//        ask-inside       returns from WM_CLOSE at once and asks inside its main window, with a
//                         line of text and the buttons Yes and No; ends on Yes;
//        slow             spends --busy-ms (default 5000) in WM_CLOSE without fetching messages,
//                         as a copy saving its work, then ends;
//        save-after-window  closes its window on WM_CLOSE, then spends --busy-ms saving its work
//                         before its process ends;
//        save-after-loop  answers WM_CLOSE at once and leaves its message loop, then spends
//                         --busy-ms saving its work before it ends;
//        hang             stops fetching messages once its window is up, as a copy that has hung;
//        hang-on-close    answers every message until it is sent WM_CLOSE, then stops fetching
//                         messages;
//        hide             hides its window on WM_CLOSE and runs on, as a program that goes to the
//                         notification area;
//        come-back        on WM_CLOSE destroys its window and opens a new main window, as a copy
//                         that a watchdog starts again.
// Options: --title TEXT    its main window's title, read as UTF-8 (or in the ANSI code page when
//                          it is not UTF-8), so that a title of any letters can be given;
//          --ownerless     the question has no owner, so the main window stays enabled;
//          --box-at-start  opens a box of its own ("pk2app box", owned by its window) as soon as
//                          it is up, which stays until the person closes it;
//          --no-window     shows no window at all, as a copy starting up or living in the
//                          notification area;
//          --palette       shows a palette, a small tool window owned by its main window;
//          --minimized     starts minimised;
//          --maximized     starts maximised;
//          --window-after MS  starts with no window, as a copy starting up, and shows its main
//                          window MS milliseconds later;
//          --hang-after MS stops fetching messages MS milliseconds after it is up, whatever its
//                          mode;
//          --log-start     logs how it was started, before "started": "arguments TEXT" (its
//                          command line after the program's name, in UTF-8), "folder PATH" (its
//                          current folder, in UTF-8) and "shown normal|minimised|maximised" (its
//                          main window once it is up);
//          --log-env NAME  with --log-start, logs "env NAME=VALUE" (or "env NAME unset") for the
//                          variable NAME of its environment; may be given several times.
// As Windows does (Wine does not for every first show), its main window takes the show command
// it is started with (STARTF_USESHOWWINDOW) when it is first shown.
// As on Windows, the windows it owns are hidden while it is minimised and shown again when it is
// restored, and in the modes that ask, a minimised copy restores itself on WM_CLOSE to ask.
// Log lines, one an event, written at once: "started HWND", "raised", "close N" (the Nth
// WM_CLOSE), "question open", "question yes" or "question no", "box open", "box closed",
// "saved", "hung", "hidden", "reopened HWND", "window HWND" (the late main window), "minimised",
// "restored", "ended", "lifetime over", "no window" (it cannot make its window: under Wine, no
// display). "raised" is logged whenever another program brings the main window up in front of
// others (to the top, or just under one of its own windows).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

enum Mode {
    MODE_CLOSE, MODE_REFUSE, MODE_ASK, MODE_ASK_POSTED, MODE_ASK_LATER, MODE_ASK_THREAD, MODE_ASK_INSIDE,
    MODE_SLOW, MODE_SAVE_AFTER_WINDOW, MODE_SAVE_AFTER_LOOP, MODE_HANG, MODE_HANG_ON_CLOSE, MODE_COME_BACK,
    MODE_HIDE
};

// Posted to the frame: ask the question about closing now; open the box of its own; the
// question on the second thread was answered Yes.
const UINT WM_ASK_POSTED = WM_APP + 1;
const UINT WM_OPEN_BOX = WM_APP + 2;
const UINT WM_ANSWERED_YES = WM_APP + 3;
const UINT_PTR HANG_TIMER = 1;
const UINT_PTR ASK_TIMER = 2;
// The question inside the main window: its buttons.
const int ID_INSIDE_YES = 101;
const int ID_INSIDE_NO = 102;
const int MAX_HIDDEN = 8;

Mode mode = MODE_CLOSE;
bool ownerless = false;
bool boxAtStart = false;
bool withPalette = false;
bool noWindow = false;
bool startMinimized = false;
bool startMaximized = false;
bool logStart = false;
// The environment variables --log-env names, logged with the start.
const char *logEnv[8];
int logEnvCount = 0;
DWORD windowAfterMs = 0;
DWORD askAfterMs = 600;
HWND insideText = NULL, insideYes = NULL, insideNo = NULL;
// The windows it owns that it hid when it was minimised.
HWND hidden[MAX_HIDDEN];
int hiddenCount = 0;
bool minimised = false;
DWORD hangAfterMs = 0;
HINSTANCE instance = NULL;
const char *title = "Pakrel2 (stand-in)";
FILE *logFile = NULL;
bool ready = false; // set once the window is up, so that showing it is not logged as a raise
int closeCount = 0;
DWORD lifetimeMs = 60000;
DWORD busyMs = 5000;

void Log(const char *format, ...)
{
    if (logFile == NULL)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fputc('\n', logFile);
    fflush(logFile);
}

DWORD WINAPI EndAfterLifetime(LPVOID)
{
    Sleep(lifetimeMs);
    Log("lifetime over");
    ExitProcess(3);
}

HWND CreateFrame();

// Asks the question about closing; true when the person says Yes.
bool Ask(HWND window)
{
    Log("question open");
    int answer = MessageBoxA(ownerless ? NULL : window, "Close this copy?", "pk2app question",
                             MB_YESNO | MB_ICONQUESTION);
    Log(answer == IDYES ? "question yes" : "question no");
    return answer == IDYES;
}

DWORD WINAPI AskOnSecondThread(LPVOID frame)
{
    Log("question open");
    int answer = MessageBoxA(NULL, "Close this copy?", "pk2app question", MB_YESNO | MB_ICONQUESTION);
    Log(answer == IDYES ? "question yes" : "question no");
    if (answer == IDYES)
        PostMessageA(static_cast<HWND>(frame), WM_ANSWERED_YES, 0, 0);
    return 0;
}

void AskInside(HWND window)
{
    if (insideText != NULL)
        return;
    Log("question open");
    HINSTANCE self = GetModuleHandleA(NULL);
    insideText = CreateWindowA("STATIC", "Close this copy?", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, window, NULL,
                               self, NULL);
    insideYes = CreateWindowA("BUTTON", "Yes", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 40, 80, 24, window,
                              (HMENU)(INT_PTR)ID_INSIDE_YES, self, NULL);
    insideNo = CreateWindowA("BUTTON", "No", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 40, 80, 24, window,
                             (HMENU)(INT_PTR)ID_INSIDE_NO, self, NULL);
}

// Windows hides the windows of a minimised owner and shows them again on restore; Wine does not,
// so the stand-in does it itself.
BOOL CALLBACK HideOwned(HWND window, LPARAM owner)
{
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) && IsWindowVisible(window) &&
        hiddenCount < MAX_HIDDEN) {
        hidden[hiddenCount++] = window;
        ShowWindow(window, SW_HIDE);
    }
    return TRUE;
}

void FollowMinimised(HWND window, WPARAM how)
{
    if (how == SIZE_MINIMIZED && !minimised) {
        minimised = true;
        if (ready)
            Log("minimised");
        EnumWindows(HideOwned, reinterpret_cast<LPARAM>(window));
    } else if ((how == SIZE_RESTORED || how == SIZE_MAXIMIZED) && minimised) {
        minimised = false;
        Log("restored");
        for (int i = 0; i < hiddenCount; ++i)
            ShowWindow(hidden[i], SW_SHOWNOACTIVATE);
        hiddenCount = 0;
    }
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == HANG_TIMER) {
            Log("hung");
            Sleep(INFINITE); // the watchdog ends the process
        }
        if (wParam == ASK_TIMER) {
            KillTimer(window, ASK_TIMER);
            if (Ask(window))
                DestroyWindow(window);
        }
        break;
    case WM_SIZE:
        FollowMinimised(window, wParam);
        break;
    case WM_ANSWERED_YES:
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_INSIDE_YES) {
            Log("question yes");
            DestroyWindow(window);
            return 0;
        }
        if (LOWORD(wParam) == ID_INSIDE_NO) {
            Log("question no");
            DestroyWindow(insideText);
            DestroyWindow(insideYes);
            DestroyWindow(insideNo);
            insideText = insideYes = insideNo = NULL;
            return 0;
        }
        break;
    case WM_OPEN_BOX:
        Log("box open");
        MessageBoxA(window, "Options of this copy", "pk2app box", MB_OK);
        Log("box closed");
        return 0;
    case WM_ASK_POSTED:
        if (Ask(window))
            DestroyWindow(window);
        return 0;
    case WM_WINDOWPOSCHANGING: {
        const WINDOWPOS *pos = reinterpret_cast<const WINDOWPOS *>(lParam);
        if (ready && !(pos->flags & SWP_NOZORDER) && pos->hwndInsertAfter != HWND_BOTTOM &&
            pos->hwndInsertAfter != HWND_NOTOPMOST && pos->hwndInsertAfter != HWND_TOPMOST &&
            (pos->hwndInsertAfter == HWND_TOP || GetWindowThreadProcessId(pos->hwndInsertAfter, NULL) != GetCurrentThreadId()))
            Log("raised");
        break;
    }
    case WM_CLOSE:
        Log("close %d", ++closeCount);
        if (mode == MODE_REFUSE)
            return 0;
        if (mode == MODE_HIDE) {
            ShowWindow(window, SW_HIDE);
            Log("hidden");
            return 0;
        }
        // A program that asks first comes back from the task bar, so that its question is seen.
        if ((mode == MODE_ASK || mode == MODE_ASK_POSTED || mode == MODE_ASK_LATER || mode == MODE_ASK_THREAD ||
             mode == MODE_ASK_INSIDE) && IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        if (mode == MODE_ASK_LATER) {
            SetTimer(window, ASK_TIMER, askAfterMs, NULL);
            return 0;
        }
        if (mode == MODE_ASK_THREAD) {
            HANDLE asker = CreateThread(NULL, 0, AskOnSecondThread, window, 0, NULL);
            if (asker != NULL)
                CloseHandle(asker);
            return 0;
        }
        if (mode == MODE_ASK_INSIDE) {
            AskInside(window);
            return 0;
        }
        if (mode == MODE_HANG_ON_CLOSE)
            Sleep(INFINITE); // the watchdog ends the process
        if (mode == MODE_SLOW) {
            Sleep(busyMs);
            Log("saved");
        }
        if (mode == MODE_ASK_POSTED) {
            PostMessageA(window, WM_ASK_POSTED, 0, 0);
            return 0;
        }
        if (mode == MODE_SAVE_AFTER_LOOP) {
            PostQuitMessage(0); // the window stays until the work is saved
            return 0;
        }
        if (mode == MODE_ASK && !Ask(window))
            return 0;
        if (mode == MODE_COME_BACK) {
            DestroyWindow(window);
            HWND again = CreateFrame();
            Log("reopened %p", (void *)again);
            return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (mode != MODE_COME_BACK)
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The title as given, read as UTF-8 (so that a test can give any title through an ANSI command
// line), or in the ANSI code page when it is not UTF-8.
std::wstring WideTitle()
{
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, title, -1, NULL, 0);
    UINT codePage = length > 0 ? CP_UTF8 : CP_ACP;
    length = MultiByteToWideChar(codePage, 0, title, -1, NULL, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(codePage, 0, title, -1, &wide[0], length);
    return wide;
}

HWND CreateFrame()
{
    HWND frame = CreateWindowW(L"pkctl_frame", WideTitle().c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 360, 200, NULL,
                               NULL, instance, NULL);
    if (frame != NULL) {
        ShowWindow(frame, SW_SHOWNOACTIVATE);
        UpdateWindow(frame);
    }
    return frame;
}

// A small tool window owned by the main window, as a program's palette of tools is.
HWND CreatePalette(HWND frame)
{
    HWND palette = CreateWindowExW(WS_EX_TOOLWINDOW, L"pk2app_palette", L"pk2app palette", WS_POPUP | WS_CAPTION,
                                   420, 40, 120, 160, frame, NULL, instance, NULL);
    if (palette != NULL)
        ShowWindow(palette, SW_SHOWNOACTIVATE);
    return palette;
}

bool RegisterFrameClass(const wchar_t *name, WNDPROC procedure, int colour)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(INT_PTR)(colour + 1);
    windowClass.lpszClassName = name;
    return RegisterClassW(&windowClass) != 0;
}

// Logs a line of a label and wide text in UTF-8.
void LogWide(const char *label, const wchar_t *text)
{
    char utf8[8192];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) == 0)
        lstrcpyA(utf8, "(too long)");
    Log("%s %s", label, utf8);
}

// How the program was started: its arguments (the command line after its name, read as the C
// runtime reads the name), its current folder, and its main window's state.
void LogStart(HWND frame)
{
    const wchar_t *line = GetCommandLineW();
    if (*line == L'"') {
        for (++line; *line != L'\0' && *line != L'"'; ++line) {
        }
        if (*line != L'\0')
            ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    LogWide("arguments", line);
    wchar_t folder[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, folder) == 0)
        folder[0] = L'\0';
    LogWide("folder", folder);
    for (int i = 0; i < logEnvCount; ++i) {
        char value[1024];
        DWORD length = GetEnvironmentVariableA(logEnv[i], value, sizeof value);
        if (length == 0 || length >= sizeof value)
            Log("env %s unset", logEnv[i]);
        else
            Log("env %s=%s", logEnv[i], value);
    }
    Log("shown %s", frame == NULL ? "none" : IsIconic(frame) ? "minimised" : IsZoomed(frame) ? "maximised" : "normal");
}

void Usage()
{
    fprintf(stderr, "usage: pk2app [--mode close|refuse|ask|ask-posted|ask-later|ask-thread|ask-inside|slow|\n"
                    "                     save-after-window|save-after-loop|hang|hang-on-close|come-back|hide]\n"
                    "              [--busy-ms MS] [--ask-after MS] [--ownerless] [--box-at-start] [--palette]\n"
                    "              [--minimized] [--maximized] [--no-window] [--window-after MS] [--hang-after MS]\n"
                    "              [--log FILE] [--log-start] [--lifetime MS]\n"
                    "              [--title TEXT] [--hold FILE]\n");
}

} // namespace

int WINAPI WinMain(HINSTANCE thisInstance, HINSTANCE, LPSTR, int)
{
    instance = thisInstance;
    const char *logPath = NULL;
    const char *heldPath = NULL;
    for (int i = 1; i < __argc; ++i) {
        const char *option = __argv[i];
        // The options that stand alone, each setting one switch.
        static const struct { const char *name; bool *value; } switches[] = {
            {"--ownerless", &ownerless}, {"--box-at-start", &boxAtStart}, {"--no-window", &noWindow},
            {"--palette", &withPalette}, {"--minimized", &startMinimized}, {"--maximized", &startMaximized},
            {"--log-start", &logStart},
        };
        bool isSwitch = false;
        for (size_t k = 0; k < sizeof switches / sizeof switches[0] && !isSwitch; ++k) {
            if (strcmp(option, switches[k].name) == 0) {
                *switches[k].value = true;
                isSwitch = true;
            }
        }
        if (isSwitch)
            continue;
        const char *value = i + 1 < __argc ? __argv[i + 1] : NULL;
        if (value == NULL) {
            Usage();
            return 1;
        }
        ++i;
        if (strcmp(option, "--mode") == 0) {
            if (strcmp(value, "close") == 0) mode = MODE_CLOSE;
            else if (strcmp(value, "refuse") == 0) mode = MODE_REFUSE;
            else if (strcmp(value, "ask") == 0) mode = MODE_ASK;
            else if (strcmp(value, "ask-posted") == 0) mode = MODE_ASK_POSTED;
            else if (strcmp(value, "ask-later") == 0) mode = MODE_ASK_LATER;
            else if (strcmp(value, "ask-thread") == 0) mode = MODE_ASK_THREAD;
            else if (strcmp(value, "ask-inside") == 0) mode = MODE_ASK_INSIDE;
            else if (strcmp(value, "slow") == 0) mode = MODE_SLOW;
            else if (strcmp(value, "save-after-window") == 0) mode = MODE_SAVE_AFTER_WINDOW;
            else if (strcmp(value, "save-after-loop") == 0) mode = MODE_SAVE_AFTER_LOOP;
            else if (strcmp(value, "hang") == 0) mode = MODE_HANG;
            else if (strcmp(value, "hang-on-close") == 0) mode = MODE_HANG_ON_CLOSE;
            else if (strcmp(value, "come-back") == 0) mode = MODE_COME_BACK;
            else if (strcmp(value, "hide") == 0) mode = MODE_HIDE;
            else { Usage(); return 1; }
        } else if (strcmp(option, "--busy-ms") == 0) {
            busyMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--ask-after") == 0) {
            askAfterMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--window-after") == 0) {
            windowAfterMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--hang-after") == 0) {
            hangAfterMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--log") == 0) {
            logPath = value;
        } else if (strcmp(option, "--lifetime") == 0) {
            lifetimeMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--log-env") == 0 && logEnvCount < 8) {
            logEnv[logEnvCount++] = value;
        } else if (strcmp(option, "--title") == 0) {
            title = value;
        } else if (strcmp(option, "--hold") == 0) {
            heldPath = value;
        } else {
            Usage();
            return 1;
        }
    }
    if (logPath != NULL && (logFile = fopen(logPath, "a")) == NULL) {
        fprintf(stderr, "pk2app: cannot open the log %s\n", logPath);
        return 1;
    }
    // A file it keeps open for its lifetime, shared for reading only: a file in use, which no
    // other program can write, replace or delete until the process ends.
    if (heldPath != NULL) {
        HANDLE held = CreateFileA(heldPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (held == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "pk2app: cannot hold %s\n", heldPath);
            return 1;
        }
        Log("holding");
    }
    HANDLE watchdog = CreateThread(NULL, 0, EndAfterLifetime, NULL, 0, NULL);
    if (watchdog != NULL)
        CloseHandle(watchdog);

    if (!RegisterFrameClass(L"pkctl_frame", FrameProc, COLOR_WINDOW) ||
        !RegisterFrameClass(L"pk2app_palette", DefWindowProcW, COLOR_BTNFACE))
        return 1;
    // A copy starting up, or one living in the notification area: a process without a main
    // window, until its lifetime is over.
    if (noWindow) {
        if (logStart)
            LogStart(NULL);
        Log("started %p", (void *)NULL);
        Sleep(INFINITE); // the watchdog ends the process
    }
    // A copy starting up: its process is there a while before its main window.
    if (windowAfterMs != 0) {
        Log("started %p", (void *)NULL);
        Sleep(windowAfterMs);
    }
    HWND frame = CreateFrame();
    if (frame == NULL) {
        // Under Wine a window needs an X display: without DISPLAY nothing can be shown, and a
        // script waiting for "started" in the log would wait for ever.
        fprintf(stderr, "pk2app: cannot create its window; under Wine, DISPLAY must name an X display "
                        "(Xvfb :42 & export DISPLAY=:42)\n");
        Log("no window");
        return 1;
    }
    if (withPalette && CreatePalette(frame) == NULL)
        return 1;
    if (startMinimized)
        ShowWindow(frame, SW_SHOWMINNOACTIVE);
    if (startMaximized)
        ShowWindow(frame, SW_SHOWMAXIMIZED);
    STARTUPINFOW startup;
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow != SW_HIDE)
        ShowWindow(frame, startup.wShowWindow);
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    ready = true;
    if (logStart)
        LogStart(frame);
    if (windowAfterMs != 0)
        Log("window %p", (void *)frame);
    else
        Log("started %p", (void *)frame);

    if (mode == MODE_HANG) {
        Sleep(INFINITE); // the watchdog ends the process
    }
    if (hangAfterMs != 0)
        SetTimer(frame, HANG_TIMER, hangAfterMs, NULL);
    if (boxAtStart)
        PostMessageA(frame, WM_OPEN_BOX, 0, 0);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (mode == MODE_SAVE_AFTER_LOOP || mode == MODE_SAVE_AFTER_WINDOW) {
        Sleep(busyMs);
        Log("saved");
    }
    Log("ended");
    return 0;
}
