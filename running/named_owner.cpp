#include "running/named_owner.h"
#include "running/host_messages.h"
#include "running/parent_process.h"

// TRUE when the process began before this one. A process id is given again once its process
// has ended: the process that has the parent's id now is the parent only if it is older.
static BOOL StartedBeforeThisProcess(DWORD process)
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == NULL)
        return FALSE;
    FILETIME itsStart, ownStart, exited, kernel, user;
    BOOL older = GetProcessTimes(handle, &itsStart, &exited, &kernel, &user) &&
        GetProcessTimes(GetCurrentProcess(), &ownStart, &exited, &kernel, &user) &&
        CompareFileTime(&itsStart, &ownStart) <= 0;
    CloseHandle(handle);
    return older;
}

// TRUE when the window's process started this one and waits on it, as far as can be told: the
// parent that is still the same process.
static BOOL ProcessWaitsOnThisOne(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process != 0 && process != GetCurrentProcessId() && process == ParentProcess(GetCurrentProcessId()) &&
        StartedBeforeThisProcess(process);
}

NamedOwner JudgeNamedOwner(HWND window)
{
    if (window == NULL || !IsWindow(window))
        return NAMED_OWNER_NO_WINDOW;
    // The desktop window of this thread's desktop is the parent of its top-level windows alone:
    // not of child windows, message-only windows, nor the windows of another desktop.
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0 || GetAncestor(window, GA_PARENT) != GetDesktopWindow())
        return NAMED_OWNER_NOT_TOP_LEVEL;
    if (!IsWindowEnabled(window) && !ProcessWaitsOnThisOne(window))
        return NAMED_OWNER_DISABLED;
    return WindowAnswers(window) ? NAMED_OWNER_TAKEN : NAMED_OWNER_NOT_ANSWERING;
}
