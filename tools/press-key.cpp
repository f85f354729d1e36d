// press-key: stands in for the person at the screen. Waits for a dialog with the given caption,
// in any process, and presses a key in it: a key-down and a key-up posted to the control that
// has the focus, as a key press arrives there.
//
//   press-key CAPTION enter|escape|tab|space [--wait MS] [--delay MS] [--class CLASS] [--texts]
//             [--page TEXT] [--state] [--raise-owner]
//
// --wait: how long to wait for the dialog (default 30000); --delay: how long it stays open
// before the key (default 1000); --class: the dialog's window class (default #32770, the
// dialog manager's; an installer's dialogs have classes of their own). Space clicks the button
// that has the focus. Once the dialog is up it prints the dialog's owner on standard output
// ("owner: CLASS enabled", "owner: CLASS disabled" or "owner: none"), and "pressing KEY in
// CAPTION" before the key: a dialog answered by it has always been reported. With --texts it
// prints, after the owner, "text: TEXT" in UTF-8 for each visible control that shows a text, so
// that a script can tell which language the dialog speaks. --page waits until a visible control
// of the dialog shows a text that begins with TEXT, as a wizard's page is told by its heading.
// --state prints "window: enabled|disabled front|behind": whether the dialog takes input and is
// the foreground window. --raise-owner brings the dialog's owner to the top, as a person brings
// a program forward, and prints "above owner: yes" when the dialog is still
// shown above it half a second later, else "above owner: no". Exit status 0 after the key, 1 on
// bad usage, 2 when no such dialog came.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Prints the text of a visible control, in UTF-8.
static BOOL CALLBACK PrintText(HWND control, LPARAM)
{
    WCHAR text[512];
    char utf8[1536];
    // An icon's control holds its resource's number, which is no text.
    if (IsWindowVisible(control) && GetWindowTextW(control, text, 512) > 0 && text[0] != 0xFFFF &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) > 0)
        printf("text: %s\n", utf8);
    return TRUE;
}

struct PageSearch {
    const char *heading;
    BOOL found;
};

// Finds a visible control whose text begins with the page's heading.
static BOOL CALLBACK FindHeading(HWND control, LPARAM context)
{
    PageSearch *search = (PageSearch *)context;
    char text[512];
    if (IsWindowVisible(control) && GetWindowTextA(control, text, sizeof text) > 0 &&
        strncmp(text, search->heading, strlen(search->heading)) == 0) {
        search->found = TRUE;
        return FALSE;
    }
    return TRUE;
}

// TRUE when the window lies above the other in the order of top-level windows.
static bool Above(HWND window, HWND other)
{
    for (HWND below = GetWindow(window, GW_HWNDNEXT); below != NULL; below = GetWindow(below, GW_HWNDNEXT))
        if (below == other)
            return true;
    return false;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: press-key CAPTION enter|escape|tab|space [--wait MS] [--delay MS] [--class CLASS] [--texts]\n"
                        "                 [--page TEXT] [--state] [--raise-owner]\n");
        return 1;
    }
    WORD key;
    if (strcmp(argv[2], "enter") == 0) key = VK_RETURN;
    else if (strcmp(argv[2], "escape") == 0) key = VK_ESCAPE;
    else if (strcmp(argv[2], "tab") == 0) key = VK_TAB;
    else if (strcmp(argv[2], "space") == 0) key = VK_SPACE;
    else {
        fprintf(stderr, "press-key: unknown key %s\n", argv[2]);
        return 1;
    }
    DWORD waitMs = 30000, delayMs = 1000;
    const char *windowClass = "#32770";
    bool texts = false, state = false, raiseOwner = false;
    const char *page = NULL;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--texts") == 0) texts = true;
        else if (strcmp(argv[i], "--state") == 0) state = true;
        else if (strcmp(argv[i], "--raise-owner") == 0) raiseOwner = true;
        else if (i + 1 >= argc) break;
        else if (strcmp(argv[i], "--wait") == 0) waitMs = strtoul(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--delay") == 0) delayMs = strtoul(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--class") == 0) windowClass = argv[++i];
        else if (strcmp(argv[i], "--page") == 0) page = argv[++i];
    }

    DWORD start = GetTickCount();
    while (GetTickCount() - start < waitMs) {
        HWND dialog = FindWindowA(windowClass, argv[1]);
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        PageSearch search = { page, page == NULL };
        if (dialog != NULL && page != NULL)
            EnumChildWindows(dialog, FindHeading, (LPARAM)&search);
        if (dialog != NULL && IsWindowVisible(dialog) && search.found &&
            GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info) && info.hwndFocus != NULL) {
            HWND owner = GetWindow(dialog, GW_OWNER);
            char ownerClass[64] = "";
            if (owner == NULL || GetClassNameA(owner, ownerClass, sizeof ownerClass) == 0)
                printf("owner: none\n");
            else
                printf("owner: %s %s\n", ownerClass, IsWindowEnabled(owner) ? "enabled" : "disabled");
            if (texts)
                EnumChildWindows(dialog, PrintText, 0);
            if (state)
                printf("window: %s %s\n", IsWindowEnabled(dialog) ? "enabled" : "disabled",
                    GetForegroundWindow() == dialog ? "front" : "behind");
            if (raiseOwner && owner != NULL) {
                // Not activated: Wine, unlike Windows, puts a window another process makes the
                // foreground one above the windows it owns in other processes.
                SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                Sleep(500);
                printf("above owner: %s\n", IsWindowVisible(dialog) && Above(dialog, owner) ? "yes" : "no");
            }
            fflush(stdout);
            Sleep(delayMs);
            printf("pressing %s in %s\n", argv[2], argv[1]);
            fflush(stdout);
            UINT scan = MapVirtualKeyA(key, 0);
            PostMessageA(info.hwndFocus, WM_KEYDOWN, key, 1 | (scan << 16));
            PostMessageA(info.hwndFocus, WM_KEYUP, key, 1 | (scan << 16) | (1u << 30) | (1u << 31));
            return 0;
        }
        Sleep(50);
    }
    fprintf(stderr, "press-key: no dialog \"%s\" came\n", argv[1]);
    return 2;
}
