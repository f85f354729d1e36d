// The running copies: main windows found by the window manager, front to back, and processes
// found in the system's list of processes. Neither asks a copy anything, so a copy that hangs
// cannot hold the search.
#include "running/find_copies.h"
#include "host/footprint.h"
#include "host/listed.h"

#include <tlhelp32.h>

// The most main windows whose processes a census tells apart from the processes without one.
#define MAX_REACHED_PROCESSES 64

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

void TakeCensus(CopyCensus *census)
{
    census->here = 0;
    census->elsewhere = 0;
    census->otherUser = FALSE;

    // The processes whose main windows are here: those are copies this library can close.
    DWORD reached[MAX_REACHED_PROCESSES];
    int reachedCount = 0;
    BOOL reachedAll = TRUE;
    for (HWND copy = NextCopyWindow(NULL); copy != NULL; copy = NextCopyWindow(copy)) {
        ++census->here;
        DWORD process = 0;
        GetWindowThreadProcessId(copy, &process);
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
    BOOL sessionKnown = ProcessIdToSessionId(self, &ownSession);
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || Listed(reached, reachedCount, entry.th32ProcessID) ||
            lstrcmpiW(FileName(entry.szExeFile), PK2_IMAGE_NAME) != 0)
            continue;
        ++census->elsewhere;
        DWORD session = 0;
        if (sessionKnown && ProcessIdToSessionId(entry.th32ProcessID, &session) && session != ownSession)
            census->otherUser = TRUE;
    }
    CloseHandle(snapshot);
}

BOOL CopiesRunning(void)
{
    // A window found is answer enough; the list of processes costs more to take.
    if (NextCopyWindow(NULL) != NULL)
        return TRUE;
    CopyCensus census;
    TakeCensus(&census);
    return census.elsewhere > 0;
}
