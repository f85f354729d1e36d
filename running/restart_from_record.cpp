// RestartFromRecord: the copies of a bound restart record started again. The record comes through
// a script's variables, an installer's property or a file, so nothing of it chooses what is
// started, from where, or with which rights: only the installation's own image, named by the
// library, starts, and only as the person.
#include "running/restart_from_record.h"
#include "base/footprint.h"
#include "running/copy_entry.h"
#include "running/person_run_once.h"
#include "running/restart_binding.h"
#include "running/shell_process.h"

// The longest path the library resolves, in UTF-16 units with the terminator.
#define PATH_UNITS 1024

// A file resolved: its full, long path and its identity.
struct ResolvedFile {
    WCHAR path[PATH_UNITS];
    BY_HANDLE_FILE_INFORMATION identity;
};

// CreateEnvironmentBlock and DestroyEnvironmentBlock, from userenv.dll loaded by its full path.
typedef BOOL(WINAPI *CreateEnvironmentBlockCall)(void **environment, HANDLE token, BOOL inherit);
typedef BOOL(WINAPI *DestroyEnvironmentBlockCall)(void *environment);
struct UserEnvironment {
    HMODULE module;
    CreateEnvironmentBlockCall create;
    DestroyEnvironmentBlockCall destroy;
};

// The show command a copy is started with, for each state its window was in: a minimised copy
// comes back minimised without taking the activation.
static WORD StartShown(ShownAs shown)
{
    return shown == SHOWN_MAXIMISED ? SW_SHOWMAXIMIZED : shown == SHOWN_MINIMISED ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
}

static BOOL IsSlash(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

// Resolves a full path (a drive's or a share's, never a device's or the \\?\ form, which the
// platform takes literally) to the long full path of an existing file and its identity. FALSE
// when it is no such path, or names no file.
static BOOL ResolveFile(const WCHAR *path, ResolvedFile *file)
{
    BOOL drive = ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') && path[1] == L':' && IsSlash(path[2]);
    BOOL share = IsSlash(path[0]) && IsSlash(path[1]) && path[2] != L'?' && path[2] != L'.' && path[2] != L'\0' &&
        !IsSlash(path[2]);
    if (!drive && !share)
        return FALSE;
    for (const WCHAR *at = path; *at != L'\0'; ++at)
        if (*at == L'"' || *at < 0x20)
            return FALSE; // no file's name holds either
    WCHAR full[PATH_UNITS];
    // Each bounded by its buffer: a longer answer is a count above it.
    DWORD length = GetFullPathNameW(path, PATH_UNITS, full, NULL);
    if (length == 0 || length >= PATH_UNITS)
        return FALSE;
    length = GetLongPathNameW(full, file->path, PATH_UNITS);
    if (length == 0 || length >= PATH_UNITS)
        return FALSE;
    HANDLE handle = CreateFileW(file->path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL known = GetFileInformationByHandle(handle, &file->identity) &&
        (file->identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return known;
}

// The installation's own image, appFolder's Pakrel232.exe, resolved. FALSE when there is none.
static BOOL ResolveInstalledImage(const char *appFolder, ResolvedFile *installed)
{
    WCHAR path[PATH_UNITS];
    int length = appFolder[0] != '\0' ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, appFolder, -1, path, PATH_UNITS - 16) : 0;
    if (length <= 1)
        return FALSE;
    WCHAR *end = path + length - 1; // at the terminator
    if (!IsSlash(end[-1]))
        *end++ = L'\\';
    lstrcpyW(end, PK2_IMAGE_NAME); // fits: 16 units were kept for it
    return ResolveFile(path, installed);
}

// TRUE when the recorded image, resolved, is the installed image: the same path and the same file.
static BOOL IsInstalledImage(const WCHAR *image, const ResolvedFile *installed, ResolvedFile *seen)
{
    return ResolveFile(image, seen) && lstrcmpiW(seen->path, installed->path) == 0 &&
        seen->identity.dwVolumeSerialNumber == installed->identity.dwVolumeSerialNumber &&
        seen->identity.nFileIndexHigh == installed->identity.nFileIndexHigh &&
        seen->identity.nFileIndexLow == installed->identity.nFileIndexLow;
}

// Loads userenv.dll from the system folder, never from anywhere a search would look. FALSE when
// it or its two calls cannot be had.
static BOOL LoadUserEnvironment(UserEnvironment *environment)
{
    WCHAR path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    environment->module = NULL;
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    lstrcpyW(path + length, L"\\userenv.dll"); // fits: 16 units were kept for it
    environment->module = LoadLibraryW(path);
    if (environment->module == NULL)
        return FALSE;
    environment->create = (CreateEnvironmentBlockCall)(void (*)(void))GetProcAddress(environment->module, "CreateEnvironmentBlock");
    environment->destroy = (DestroyEnvironmentBlockCall)(void (*)(void))GetProcAddress(environment->module, "DestroyEnvironmentBlock");
    return environment->create != NULL && environment->destroy != NULL;
}

// Room for the list of the one attribute a start may take, the parent process: the platform
// measures what it needs, a few dozen bytes.
#define ATTRIBUTE_LIST_ROOM 32

// Starts the image with the command line in the folder, as a child of parent when it is not
// NULL (with its token, in its session, and the environment block given). TRUE when it started.
static BOOL StartProcess(const WCHAR *image, WCHAR *line, const WCHAR *folder, ShownAs shown, HANDLE parent,
                         void *environment)
{
    ULONG_PTR listRoom[ATTRIBUTE_LIST_ROOM];
    STARTUPINFOEXW startup;
    SecureZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = StartShown(shown);
    startup.lpAttributeList = (LPPROC_THREAD_ATTRIBUTE_LIST)listRoom;
    SIZE_T size = sizeof listRoom;
    // Bounded by the room's size, which the platform checks against what it needs.
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size))
        return FALSE;
    PROCESS_INFORMATION started;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (environment != NULL ? CREATE_UNICODE_ENVIRONMENT : 0);
    BOOL ok = (parent == NULL || UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS,
                                                           &parent, sizeof parent, NULL, NULL)) &&
        CreateProcessW(image, line, NULL, NULL, FALSE, flags, environment, folder, &startup.StartupInfo, &started);
    if (ok) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    return ok;
}

// The command line a copy is started with: the installed image in quotes, a blank and the
// arguments as the copy had them, in a block of the process heap; NULL when memory runs out.
static WCHAR *CommandLine(const ResolvedFile *installed, const RecordedCopy *copy)
{
    int imageLength = lstrlenW(installed->path);
    int argumentsLength = lstrlenW(copy->arguments);
    WCHAR *line = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, ((size_t)imageLength + argumentsLength + 4) * sizeof(WCHAR));
    if (line != NULL) {
        // Fits: the block holds both texts, two quotes, a blank and the terminator.
        WCHAR *at = line;
        *at++ = L'"';
        lstrcpyW(at, installed->path);
        at += imageLength;
        *at++ = L'"';
        if (argumentsLength > 0)
            *at++ = L' ';
        lstrcpyW(at, copy->arguments);
    }
    return line;
}

// Starts the installed image with the copy's command line and folder, as the person: as the
// shell's child with the shell's token and environment when the caller is elevated, else as the
// caller itself.
static EntryOutcome StartAsThePerson(const ResolvedFile *installed, const RecordedCopy *copy, WCHAR *line,
                                     UserEnvironment *userEnvironment)
{
    HANDLE parent = NULL;
    void *environment = NULL;
    if (userEnvironment != NULL) {
        // The shell, to be the parent of the new process and to read its token.
        if ((parent = OpenShellProcess(PROCESS_CREATE_PROCESS | PROCESS_QUERY_INFORMATION)) == NULL)
            return ENTRY_NO_SHELL; // never with the caller's rights
        HANDLE token = NULL;
        BOOL made = userEnvironment->module != NULL && OpenProcessToken(parent, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token) &&
            userEnvironment->create(&environment, token, FALSE);
        if (token != NULL)
            CloseHandle(token);
        if (!made) {
            CloseHandle(parent);
            return ENTRY_START_FAILED; // never with the caller's environment
        }
    }
    BOOL started = StartProcess(installed->path, line, copy->folder, copy->shown, parent, environment);
    if (environment != NULL)
        userEnvironment->destroy(environment);
    if (parent != NULL)
        CloseHandle(parent);
    return started ? ENTRY_STARTED : ENTRY_START_FAILED;
}

// Puts the command line in the person's RunOnce as a REG_SZ value, under a name of the update's
// and the copy's own: "Pakrel2 restart ", the record's id (which ends its text), "-" and the
// entry's number in hexadecimal.
static EntryOutcome Schedule(HKEY runOnce, const WCHAR *line, const char *id, int entry)
{
    int length = lstrlenW(line);
    if (runOnce == NULL || length > RUN_ONCE_LINE_LIMIT)
        return ENTRY_NOT_SCHEDULED;
    // Fits: the prefix's 16 characters, the id's 32 digits, the dash, at most eight digits and
    // the terminator; plain ASCII, the same in every code page.
    char name[64];
    WCHAR wideName[64];
    wsprintfA(name, "Pakrel2 restart %s-%08X", id, entry);
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64);
    // Bounded by the line's length, its terminator included.
    return RegSetValueExW(runOnce, wideName, 0, REG_SZ, (const BYTE *)line, (DWORD)(length + 1) * sizeof(WCHAR)) == ERROR_SUCCESS
        ? ENTRY_AFTER_REBOOT : ENTRY_NOT_SCHEDULED;
}

// TRUE while the process of a copy recorded as asked still runs: the same id, created at the
// same time. A process that cannot be opened is none of the person's copies: theirs was read
// when it was closed.
static BOOL AskedCopyRuns(const RecordedCopy *copy)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, copy->processId);
    if (process == NULL)
        return FALSE;
    FILETIME created, exited, kernel, user;
    BOOL runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetProcessTimes(process, &created, &exited, &kernel, &user) &&
        created.dwLowDateTime == copy->created.dwLowDateTime && created.dwHighDateTime == copy->created.dwHighDateTime;
    CloseHandle(process);
    return runs;
}

// How a restart goes: as the person (userEnvironment not NULL for an elevated caller), or into
// the person's RunOnce after a reboot.
struct RestartWay {
    UserEnvironment *userEnvironment;
    BOOL afterReboot;
    HKEY runOnce; // NULL when it cannot be opened
    const char *id; // the record's
};

// What becomes of one entry: checked, then started, left alone or put in RunOnce.
static EntryOutcome RestartEntry(const RecordedCopy *copy, int entry, const ResolvedFile *installed, ResolvedFile *seen,
                                 const RestartWay *way)
{
    if (installed == NULL || !IsInstalledImage(copy->image, installed, seen))
        return ENTRY_ELSEWHERE;
    DWORD attributes = GetFileAttributesW(copy->folder);
    if (copy->folder[0] == L'\0' || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENTRY_FOLDER_GONE;
    // A copy that ran elevated would come back only with rights a record must never give.
    if (copy->elevated)
        return ENTRY_RAN_ELEVATED;
    if (!way->afterReboot && copy->asked && AskedCopyRuns(copy))
        return ENTRY_STILL_RUNNING;
    WCHAR *line = CommandLine(installed, copy);
    if (line == NULL)
        return way->afterReboot ? ENTRY_NOT_SCHEDULED : ENTRY_START_FAILED;
    EntryOutcome outcome = way->afterReboot ? Schedule(way->runOnce, line, way->id, entry)
                                            : StartAsThePerson(installed, copy, line, way->userEnvironment);
    HeapFree(GetProcessHeap(), 0, line);
    return outcome;
}

static RecordCheck CheckRecord(const char *record, RecordView *view, PersonBindingKey personSide)
{
    switch (ReadRecord(record, view)) {
    case RECORD_EMPTY:
        return RECORD_CHECK_EMPTY;
    case RECORD_NOT_WHOLE:
        return RECORD_CHECK_NOT_WHOLE;
    default:
        break;
    }
    switch (UseBinding(record, view, personSide)) {
    case BINDING_HOLDS:
        return RECORD_CHECK_BOUND;
    case BINDING_UNKNOWN:
        return RECORD_CHECK_UNKNOWN;
    case BINDING_CHANGED:
        return RECORD_CHECK_CHANGED;
    default:
        return RECORD_CHECK_UNCHECKED;
    }
}

int RestartFromRecord(const char *record, const char *appFolder, RestartReport *report)
{
    report->entries = 0;
    for (int i = 0; i < ENTRY_OUTCOMES; ++i)
        report->outcomes[i] = 0;
    RecordView view;
    report->record = CheckRecord(record, &view, report->personSide);
    if (report->record != RECORD_CHECK_BOUND)
        return report->record == RECORD_CHECK_EMPTY ? 0 : 1;

    HANDLE heap = GetProcessHeap();
    ResolvedFile *files = (ResolvedFile *)HeapAlloc(heap, 0, 2 * sizeof(ResolvedFile));
    const ResolvedFile *installed = files != NULL && ResolveInstalledImage(appFolder, &files[0]) ? &files[0] : NULL;
    UserEnvironment userEnvironment;
    RestartWay way = { NULL, report->afterReboot, NULL, view.id };
    BOOL elevated = ProcessElevated(GetCurrentProcess());
    if (way.afterReboot) {
        way.runOnce = OpenPersonRunOnce(elevated);
    } else if (elevated) {
        LoadUserEnvironment(&userEnvironment); // without it nothing is started
        way.userEnvironment = &userEnvironment;
    }
    for (const char *at = view.entries; *at == ';';) {
        WCHAR *room = (WCHAR *)HeapAlloc(heap, 0, EntryUnits(at) * sizeof(WCHAR));
        RecordedCopy copy;
        EntryOutcome outcome = way.afterReboot ? ENTRY_NOT_SCHEDULED : ENTRY_START_FAILED;
        if (room == NULL) {
            ReadEntry(&at, NULL, NULL); // passed over
            copy.shown = SHOWN_NORMAL;
            copy.elevated = FALSE;
            copy.image = copy.arguments = copy.folder = (WCHAR *)L"";
        } else {
            ReadEntry(&at, room, &copy);
            if (files != NULL)
                outcome = RestartEntry(&copy, report->entries, installed, &files[1], &way);
        }
        ++report->entries;
        ++report->outcomes[outcome];
        if (report->tell != NULL)
            report->tell(report->context, outcome, &copy);
        if (room != NULL)
            HeapFree(heap, 0, room);
    }
    if (way.runOnce != NULL)
        RegCloseKey(way.runOnce);
    if (way.userEnvironment != NULL && userEnvironment.module != NULL)
        FreeLibrary(userEnvironment.module);
    if (files != NULL)
        HeapFree(heap, 0, files);
    int done = report->outcomes[ENTRY_STARTED] + report->outcomes[ENTRY_STILL_RUNNING] + report->outcomes[ENTRY_AFTER_REBOOT];
    return done == report->entries ? 0 : 1;
}
