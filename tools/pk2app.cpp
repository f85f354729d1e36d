// pk2app: a stand-in for the Pakrel2 application. It shows one top-level window of the class
// "pkctl_frame", behaves on WM_CLOSE as its mode says, writes what it received to a log file and
// ends by itself after its lifetime, so that no copy outlives a test or a demonstration.
//
//   pk2app [--mode close|refuse|ask|slow|hang|hang-on-close] [--busy-ms MS] [--log FILE]
//          [--lifetime MS] [--title TEXT]
//
// Modes: close          ends on WM_CLOSE (the default);
//        refuse         answers WM_CLOSE and stays;
//        ask            asks "Close this copy?" in a message box owned by its window, and ends
//                       on Yes;
//        slow           spends --busy-ms (default 5000) in WM_CLOSE without fetching messages,
//                       as a copy saving its work, then ends;
//        hang           stops fetching messages once its window is up, as a copy that has hung;
//        hang-on-close  answers every message until it is sent WM_CLOSE, then stops fetching
//                       messages.
// Log lines, one an event, written at once: "started HWND", "raised", "close N" (the Nth
// WM_CLOSE), "question open", "question yes" or "question no", "saved", "ended",
// "lifetime over".
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum Mode { MODE_CLOSE, MODE_REFUSE, MODE_ASK, MODE_SLOW, MODE_HANG, MODE_HANG_ON_CLOSE };

Mode mode = MODE_CLOSE;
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

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_WINDOWPOSCHANGING: {
        const WINDOWPOS *pos = reinterpret_cast<const WINDOWPOS *>(lParam);
        if (ready && !(pos->flags & SWP_NOZORDER) && (pos->hwndInsertAfter == HWND_TOP))
            Log("raised");
        break;
    }
    case WM_CLOSE:
        Log("close %d", ++closeCount);
        if (mode == MODE_REFUSE)
            return 0;
        if (mode == MODE_HANG_ON_CLOSE)
            Sleep(INFINITE); // the watchdog ends the process
        if (mode == MODE_SLOW) {
            Sleep(busyMs);
            Log("saved");
        }
        if (mode == MODE_ASK) {
            Log("question open");
            int answer = MessageBoxA(window, "Close this copy?", "pk2app question", MB_YESNO | MB_ICONQUESTION);
            Log(answer == IDYES ? "question yes" : "question no");
            if (answer != IDYES)
                return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Usage()
{
    fprintf(stderr, "usage: pk2app [--mode close|refuse|ask|slow|hang|hang-on-close] [--busy-ms MS] [--log FILE]\n"
                    "              [--lifetime MS] [--title TEXT]\n");
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const char *logPath = NULL;
    const char *title = "Pakrel2 (stand-in)";
    for (int i = 1; i < __argc; ++i) {
        const char *option = __argv[i];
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
            else if (strcmp(value, "slow") == 0) mode = MODE_SLOW;
            else if (strcmp(value, "hang") == 0) mode = MODE_HANG;
            else if (strcmp(value, "hang-on-close") == 0) mode = MODE_HANG_ON_CLOSE;
            else { Usage(); return 1; }
        } else if (strcmp(option, "--busy-ms") == 0) {
            busyMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--log") == 0) {
            logPath = value;
        } else if (strcmp(option, "--lifetime") == 0) {
            lifetimeMs = strtoul(value, NULL, 10);
        } else if (strcmp(option, "--title") == 0) {
            title = value;
        } else {
            Usage();
            return 1;
        }
    }
    if (logPath != NULL && (logFile = fopen(logPath, "a")) == NULL) {
        fprintf(stderr, "pk2app: cannot open the log %s\n", logPath);
        return 1;
    }
    HANDLE watchdog = CreateThread(NULL, 0, EndAfterLifetime, NULL, 0, NULL);
    if (watchdog != NULL)
        CloseHandle(watchdog);

    WNDCLASSA frameClass = {};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    frameClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    frameClass.lpszClassName = "pkctl_frame";
    if (!RegisterClassA(&frameClass))
        return 1;
    HWND frame = CreateWindowA("pkctl_frame", title, WS_OVERLAPPEDWINDOW, 40, 40, 360, 200,
                               NULL, NULL, instance, NULL);
    if (frame == NULL)
        return 1;
    ShowWindow(frame, SW_SHOWNOACTIVATE);
    UpdateWindow(frame);
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    ready = true;
    Log("started %p", (void *)frame);

    if (mode == MODE_HANG) {
        Sleep(INFINITE); // the watchdog ends the process
    }
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    Log("ended");
    return 0;
}
