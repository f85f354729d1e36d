// The running copies: main windows found by the window manager, front to back, and processes
// found in the system's list of processes, placed by the desktop their window is on and the
// session they run in. None of it asks a copy anything, so a copy that hangs cannot hold the
// search.
#include "running/find_copies.h"
#include "base/footprint.h"
#include "base/listed.h"

#include <tlhelp32.h>

// The most main windows whose processes a census tells apart from the processes without one,
// and the most windows of the application's class on other desktops it notes.
#define MAX_REACHED_PROCESSES 64
#define MAX_DISTANT_WINDOWS 16

// The name a desktop's name is compared in, with its terminator.
#define DESKTOP_NAME_SIZE 64

// A copy's main window stands on the desktop. Wine's search also delivers message-only windows
// of the class, which belong to no copy that a person could be asked about.
static BOOL IsMainWindow(HWND window)
{
    return GetAncestor(window, GA_PARENT) == GetDesktopWindow();
}

// The next main window of a copy after `after` (NULL: the front-most), front to back.
static HWND NextCopyWindow(HWND after)
{
    HWND copy = FindWindowExA(NULL, after, PK2_WINDOW_CLASS, NULL);
    while (copy != NULL && !IsMainWindow(copy))
        copy = FindWindowExA(NULL, copy, PK2_WINDOW_CLASS, NULL);
    return copy;
}

HWND FindCopyWindow(const HWND *passedOver, int passedCount)
{
    HWND copy = NextCopyWindow(NULL);
    while (copy != NULL && Listed(passedOver, passedCount, copy))
        copy = NextCopyWindow(copy);
    return copy;
}

BOOL ProcessShowsCopyWindow(DWORD process)
{
    for (HWND copy = NextCopyWindow(NULL); copy != NULL; copy = NextCopyWindow(copy)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(copy, &owner);
        if (owner == process)
            return TRUE;
    }
    return FALSE;
}

// The file name at the end of a process's image path (the list may give the name alone).
static const WCHAR *FileName(const WCHAR *path)
{
    const WCHAR *name = path;
    for (const WCHAR *at = path; *at != L'\0'; ++at)
        if (*at == L'\\')
            name = at + 1;
    return name;
}

// The main windows of the application's class on the other desktops of this window station,
// with their processes.
struct DistantWindows {
    WCHAR ownDesktop[DESKTOP_NAME_SIZE];
    HWND windows[MAX_DISTANT_WINDOWS];
    DWORD processes[MAX_DISTANT_WINDOWS];
    int count;
};

static BOOL CALLBACK NoteDistantWindow(HWND window, LPARAM context)
{
    DistantWindows *distant = (DistantWindows *)context;
    WCHAR className[sizeof PK2_WINDOW_CLASS + 1];
    // Bounded by the buffer's characters; a longer class name is cut, and matches none.
    if (GetClassNameW(window, className, sizeof className / sizeof className[0]) == 0 ||
        lstrcmpW(className, L"" PK2_WINDOW_CLASS) != 0)
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    distant->windows[distant->count] = window;
    distant->processes[distant->count] = process;
    ++distant->count; // below MAX_DISTANT_WINDOWS: the search stops when the list is full
    return distant->count < MAX_DISTANT_WINDOWS;
}

static BOOL CALLBACK LookOnDesktop(LPWSTR name, LPARAM context)
{
    DistantWindows *distant = (DistantWindows *)context;
    if (lstrcmpiW(name, distant->ownDesktop) == 0)
        return TRUE;
    HDESK desktop = OpenDesktopW(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (desktop == NULL)
        return TRUE; // a desktop this user may not look at holds nothing the library can name
    EnumDesktopWindows(desktop, NoteDistantWindow, context);
    CloseDesktop(desktop);
    return distant->count < MAX_DISTANT_WINDOWS;
}

static void FindDistantWindows(DistantWindows *distant)
{
    distant->count = 0;
    distant->ownDesktop[0] = L'\0';
    // Bounded by the buffer's size in bytes; a name that does not fit leaves it empty, and every
    // desktop is then looked at, which finds nothing here that is not already known.
    GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, distant->ownDesktop,
        sizeof distant->ownDesktop, NULL);
    EnumDesktopsW(GetProcessWindowStation(), LookOnDesktop, (LPARAM)distant);
}

static void CountCopy(CopyCensus *census, CopyPlace place, DWORD process, HWND window)
{
    ++census->count[place];
    if (census->listed == MAX_SEEN_COPIES)
        return;
    SeenCopy *seen = &census->copies[census->listed++]; // below MAX_SEEN_COPIES: tested above
    seen->place = place;
    seen->processId = process;
    seen->window = window;
}

// Where a process of the application with no main window here runs. A session the system does
// not tell is another user's: Windows refuses to tell another user's session to a user who
// lacks the rights over that user's processes.
static CopyPlace PlaceOf(DWORD process, BOOL ownSessionKnown, DWORD ownSession, DistantWindows *distant,
    BOOL *distantLooked, HWND *window)
{
    *window = NULL;
    DWORD session = 0;
    if (ownSessionKnown && (!ProcessIdToSessionId(process, &session) || session != ownSession))
        return PLACE_SESSION;
    if (!*distantLooked) {
        FindDistantWindows(distant);
        *distantLooked = TRUE;
    }
    for (int i = 0; i < distant->count; ++i) {
        if (distant->processes[i] == process) {
            *window = distant->windows[i];
            return PLACE_DESKTOP;
        }
    }
    return PLACE_NO_WINDOW;
}

void TakeCensus(CopyCensus *census)
{
    for (int place = 0; place < PLACE_COUNT; ++place)
        census->count[place] = 0;
    census->listed = 0;

    // The processes whose main windows are here: those are copies this library can close.
    DWORD reached[MAX_REACHED_PROCESSES];
    int reachedCount = 0;
    BOOL reachedAll = TRUE;
    for (HWND copy = NextCopyWindow(NULL); copy != NULL; copy = NextCopyWindow(copy)) {
        DWORD process = 0;
        GetWindowThreadProcessId(copy, &process);
        CountCopy(census, PLACE_HERE, process, copy);
        if (reachedCount == MAX_REACHED_PROCESSES)
            reachedAll = FALSE;
        else if (!Listed(reached, reachedCount, process))
            reached[reachedCount++] = process; // bounded by the test above
    }
    // With more windows than the list holds, some process might be taken for one without a
    // window; those windows already tell that copies run.
    if (!reachedAll)
        return;

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    DWORD self = GetCurrentProcessId();
    DWORD ownSession = 0;
    BOOL ownSessionKnown = ProcessIdToSessionId(self, &ownSession);
    // The other desktops are looked at only when a copy without a window here is found.
    DistantWindows distant;
    BOOL distantLooked = FALSE;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || Listed(reached, reachedCount, entry.th32ProcessID) ||
            lstrcmpiW(FileName(entry.szExeFile), PK2_IMAGE_NAME) != 0)
            continue;
        HWND window = NULL;
        CopyPlace place = PlaceOf(entry.th32ProcessID, ownSessionKnown, ownSession, &distant, &distantLooked, &window);
        CountCopy(census, place, entry.th32ProcessID, window);
    }
    CloseHandle(snapshot);
}

int CopiesOutOfReach(const CopyCensus *census)
{
    return census->count[PLACE_DESKTOP] + census->count[PLACE_SESSION] + census->count[PLACE_NO_WINDOW];
}

BOOL CopiesRunning(void)
{
    // A window found is answer enough; the list of processes costs more to take.
    if (NextCopyWindow(NULL) != NULL)
        return TRUE;
    CopyCensus census;
    TakeCensus(&census);
    return CopiesOutOfReach(&census) > 0;
}
