// RestartCopies: the copies of a restart record started again, each checked first: the record
// comes through the script's variables, which anything may have written.
#include "running/restart_copies.h"
#include "base/footprint.h"
#include "running/restart_record.h"

// The show command a copy is started with, for each state its window was in: a minimised copy
// comes back minimised without taking the activation.
static WORD StartShown(ShownAs shown)
{
    return shown == SHOWN_MAXIMISED ? SW_SHOWMAXIMIZED : shown == SHOWN_MINIMISED ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
}

// TRUE when the path is a full one (a drive's or a share's) to an existing file of the
// application's own name, and has no quote, which the command line puts around it.
static BOOL IsApplicationImage(const WCHAR *image)
{
    const WCHAR *name = image;
    for (const WCHAR *at = image; *at != L'\0'; ++at) {
        if (*at == L'"')
            return FALSE;
        if (*at == L'\\')
            name = at + 1;
    }
    BOOL full = (image[0] != L'\0' && image[1] == L':' && image[2] == L'\\') || (image[0] == L'\\' && image[1] == L'\\');
    DWORD attributes = full && lstrcmpiW(name, PK2_IMAGE_NAME) == 0 ? GetFileAttributesW(image) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The desktop shell's process, opened to be the parent of a new process; NULL when no shell
// runs (a session without one, as the system account's) or it cannot be opened.
static HANDLE OpenShellProcess(void)
{
    HWND shell = GetShellWindow();
    DWORD processId = 0;
    if (shell == NULL || GetWindowThreadProcessId(shell, &processId) == 0)
        return NULL;
    return OpenProcess(PROCESS_CREATE_PROCESS, FALSE, processId);
}

// Room for the list of the one attribute a start may take, the parent process: the platform
// measures what it needs, a few dozen bytes.
#define ATTRIBUTE_LIST_ROOM 32

// Starts the copy with the command line, as a child of parent when it is not NULL (with its
// token, in its session). TRUE when it started.
static BOOL StartProcess(const RecordedCopy *copy, WCHAR *line, HANDLE parent)
{
    ULONG_PTR listRoom[ATTRIBUTE_LIST_ROOM];
    STARTUPINFOEXW startup;
    SecureZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = StartShown(copy->shown);
    startup.lpAttributeList = (LPPROC_THREAD_ATTRIBUTE_LIST)listRoom;
    SIZE_T size = sizeof listRoom;
    // Bounded by the room's size, which the platform checks against what it needs.
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size))
        return FALSE;
    PROCESS_INFORMATION started;
    BOOL ok = (parent == NULL || UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                                           &parent, sizeof parent, NULL, NULL)) &&
        CreateProcessW(copy->image, line, NULL, NULL, FALSE, EXTENDED_STARTUPINFO_PRESENT, NULL,
                       copy->folder[0] != L'\0' ? copy->folder : NULL, &startup.StartupInfo, &started);
    if (ok) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    return ok;
}

// Starts one recorded copy. TRUE when it started.
static BOOL StartCopy(const RecordedCopy *copy, BOOL callerElevated)
{
    // A copy that ran elevated comes back only from an elevated caller, which asks nobody.
    if (!IsApplicationImage(copy->image) || (copy->elevated && !callerElevated))
        return FALSE;
    HANDLE parent = NULL;
    if (callerElevated && !copy->elevated && (parent = OpenShellProcess()) == NULL)
        return FALSE; // never with the caller's rights
    // The command line: the image in quotes, a blank and the arguments as the copy had them.
    HANDLE heap = GetProcessHeap();
    int imageLength = lstrlenW(copy->image);
    int argumentsLength = lstrlenW(copy->arguments);
    WCHAR *line = (WCHAR *)HeapAlloc(heap, 0, ((size_t)imageLength + argumentsLength + 4) * sizeof(WCHAR));
    BOOL started = FALSE;
    if (line != NULL) {
        // Fits: the block holds both texts, two quotes, a blank and the terminator.
        WCHAR *at = line;
        *at++ = L'"';
        lstrcpyW(at, copy->image);
        at += imageLength;
        *at++ = L'"';
        if (argumentsLength > 0)
            *at++ = L' ';
        lstrcpyW(at, copy->arguments);
        started = StartProcess(copy, line, parent);
        HeapFree(heap, 0, line);
    }
    if (parent != NULL)
        CloseHandle(parent);
    return started;
}

int RestartCopies(const char *record)
{
    if (record[0] == '\0')
        return 0;
    if (!RecordIsWhole(record))
        return 1;
    BOOL callerElevated = ProcessElevated(GetCurrentProcess());
    int result = 0;
    for (const char *at = RecordEntries(record); *at == ';';) {
        RecordedCopy copy;
        if (!ReadEntry(&at, &copy)) {
            result = 1;
            continue;
        }
        if (!StartCopy(&copy, callerElevated))
            result = 1;
        HeapFree(GetProcessHeap(), 0, copy.image);
    }
    return result;
}
