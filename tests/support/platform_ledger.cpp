#include "support/platform_ledger.h"

#include <sstream>

#include <winternl.h>

namespace {

// The replacements must keep the platform's own signatures, which leave no room for a context
// argument, so they find their ledger here. It is set before the first import is patched and
// cleared after the last is restored; a replacement run outside that span would dereference NULL.
PlatformLedger *active = NULL;

// The real functions, as the library's import table held them before the patch.
LONG(WINAPI *realRegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
LONG(WINAPI *realRegOpenKeyA)(HKEY, LPCSTR, PHKEY);
LONG(WINAPI *realRegOpenKeyExA)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
LONG(WINAPI *realRegCreateKeyExW)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
LONG(WINAPI *realRegOpenKeyExW)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
LONG(WINAPI *realRegQueryValueExW)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LONG(WINAPI *realRegCloseKey)(HKEY);
HANDLE(WINAPI *realFindFirstFileW)(LPCWSTR, LPWIN32_FIND_DATAW);
BOOL(WINAPI *realFindNextFileW)(HANDLE, LPWIN32_FIND_DATAW);
BOOL(WINAPI *realFindClose)(HANDLE);
DWORD(WINAPI *realGetFileAttributesW)(LPCWSTR);
DWORD(WINAPI *realGetFullPathNameW)(LPCWSTR, DWORD, LPWSTR, LPWSTR *);
int(WINAPI *realMultiByteToWideChar)(UINT, DWORD, LPCSTR, int, LPWSTR, int);
int(WINAPI *realWideCharToMultiByte)(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL);
LPVOID(WINAPI *realHeapAlloc)(HANDLE, DWORD, SIZE_T);
BOOL(WINAPI *realHeapFree)(HANDLE, DWORD, LPVOID);
HFONT(WINAPI *realCreateFontIndirectW)(const LOGFONTW *);
BOOL(WINAPI *realDeleteObject)(HGDIOBJ);
INT_PTR(WINAPI *realDialogBoxParamW)(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM);
BOOL(WINAPI *realEnableWindow)(HWND, BOOL);
UINT_PTR(WINAPI *realSetTimer)(HWND, UINT_PTR, UINT, TIMERPROC);
HANDLE(WINAPI *realCreateToolhelp32Snapshot)(DWORD, DWORD);
HANDLE(WINAPI *realOpenProcess)(DWORD, BOOL, DWORD);
HANDLE(WINAPI *realCreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL(WINAPI *realCloseHandle)(HANDLE);
BOOL(WINAPI *realKillTimer)(HWND, UINT_PTR);
HDESK(WINAPI *realOpenDesktopW)(LPCWSTR, DWORD, BOOL, ACCESS_MASK);
BOOL(WINAPI *realCloseDesktop)(HDESK);
HDC(WINAPI *realGetDC)(HWND);
int(WINAPI *realReleaseDC)(HWND, HDC);
HRSRC(WINAPI *realFindResourceExW)(HMODULE, LPCWSTR, LPCWSTR, WORD);
BOOL(WINAPI *realOpenProcessToken)(HANDLE, DWORD, PHANDLE);
BOOL(WINAPI *realGetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
NTSTATUS(NTAPI *realNtQueryInformationProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
BOOL(WINAPI *realReadProcessMemory)(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T *);
BOOL(WINAPI *realQueryFullProcessImageNameW)(HANDLE, DWORD, LPWSTR, PDWORD);
BOOL(WINAPI *realIsWow64Process)(HANDLE, PBOOL);
HWND(WINAPI *realGetShellWindow)(void);
BOOL(WINAPI *realInitializeProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
BOOL(WINAPI *realUpdateProcThreadAttribute)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
VOID(WINAPI *realDeleteProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST);
BOOL(WINAPI *realCreateProcessW)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
    LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// The library's imports that the ledger lets pass: they acquire nothing, and the library
// meets no failure of theirs that the fault suite needs to make.
const char *const PASSED_IMPORTS[] = {
    "GetObjectA", "GetStockObject", "GetACP", "GetLastError", "GetProcessHeap", "GetTickCount",
    "IsDBCSLeadByte", "SetLastError", "GetCurrentThreadId",
    "lstrcmpA", "lstrcpyA", "lstrcpynA", "lstrlenA", "CharPrevA", "ClientToScreen", "EndDialog",
    "FindWindowExA", "GetAncestor", "GetClientRect", "GetDesktopWindow", "GetDlgItem",
    "GetWindowRect", "IsWindow", "IsWindowEnabled", "MoveWindow", "SendMessageA",
    "SendMessageTimeoutA", "SetWindowPos", "wsprintfA", "DispatchMessageA", "EnumThreadWindows",
    "GetActiveWindow", "GetWindowThreadProcessId", "IsWindowVisible", "MsgWaitForMultipleObjects",
    "PeekMessageA", "PostQuitMessage", "SetForegroundWindow", "TranslateMessage", "GetCurrentProcessId",
    "AllowSetForegroundWindow", "EnumWindows", "GetWindow", "GetWindowLongA", "GetWindowTextA",
    "IsDialogMessageA", "IsIconic", "PostMessageA", "SetDlgItemTextA", "SetWindowLongA", "SetWindowTextA",
    "ShowWindow", "ShowWindowAsync", "Process32FirstW", "Process32NextW", "ProcessIdToSessionId", "lstrcmpiW",
    "WaitForSingleObject", "EnumDesktopsW", "EnumDesktopWindows", "GetProcessWindowStation", "GetThreadDesktop",
    "GetUserObjectInformationW", "GetClassNameW", "lstrcmpW", "MonitorFromWindow", "MonitorFromPoint",
    "GetMonitorInfoW", "LoadResource", "LockResource", "SizeofResource", "GetThreadUILanguage",
    "GetUserDefaultUILanguage", "lstrcpynW", "lstrlenW", "DispatchMessageW", "DrawTextW", "EnumChildWindows",
    "GetWindowLongW", "GetWindowTextW", "IsDialogMessageW", "PeekMessageW", "PostMessageW", "SelectObject",
    "SendMessageW", "SetDlgItemTextW", "SetWindowLongW", "SetWindowTextW", "GetObjectW", "MapDialogRect",
    "GetCurrentProcess", "lstrcpyW", "IsZoomed",
    // The restart record's binding and the restart's checks, passed on uncounted.
    "ConvertStringSecurityDescriptorToSecurityDescriptorA", "LocalFree", "CryptAcquireContextW",
    "CryptReleaseContext", "CryptCreateHash", "CryptDestroyHash", "CryptHashData", "CryptGetHashParam",
    "RegSetKeySecurity", "RegSetValueExW", "RegDeleteValueW", "SystemFunction036", "GetFileInformationByHandle",
    "GetLongPathNameW", "GetSystemDirectoryW", "GetProcAddress", "LoadLibraryW", "FreeLibrary",
    // The shell user's SID for the person's RunOnce, and an asked copy's process times.
    "ConvertSidToStringSidW", "GetProcessTimes",
};

// Counts the call and answers whether the plan makes it fail.
bool Fails(PlatformCall call)
{
    // Numbers start at 1, so 0 in failAt can mean no planned failure. With failAt at 3, calls 1
    // and 2 pass, call 3 fails and call 4 passes again. failAlways fails every call whatever its
    // number. Failed calls are counted too.
    long n = ++active->calls[call];
    bool fail = active->failAlways[call] || (active->failAt[call] != 0 && n == active->failAt[call]);
    if (fail)
        ++active->faultsInjected;
    return fail;
}

// Callers pass only values that a successful call returned. A value already in the set adds no
// second entry yet still raises acquired, which is why LedgerSetTimer looks in the set first.
template <typename T>
void Acquire(std::set<T> *live, T value)
{
    live->insert(value);
    ++active->acquired;
}

// Gives Release a printable form of a plain handle. The overloads for pairs below win over this
// template for timers and device contexts, and must stay above Release to be found when it is
// instantiated.
template <typename T>
const void *Named(T value)
{
    return (const void *)value;
}

// Timer 7 of a window reads as the window's address followed by "/7".
std::string Named(const std::pair<HWND, UINT_PTR> &timer)
{
    std::ostringstream text;
    text << (const void *)timer.first << "/" << timer.second;
    return text.str();
}

std::string Named(const std::pair<HWND, HDC> &context)
{
    std::ostringstream text;
    text << (const void *)context.first << "/" << (const void *)context.second;
    return text.str();
}

// Only a value still in the set counts as released. Anything else is written down with the name of
// the releasing function, and a single such entry makes Balanced() false even when every set is
// empty. A second close of one handle therefore shows as one release and one stray.
template <typename T>
void Release(std::set<T> *live, T value, const char *what)
{
    if (live->erase(value) == 1) {
        ++active->released;
    } else {
        std::ostringstream text;
        text << what << " " << Named(value);
        active->strayReleases.push_back(text.str());
    }
}

// The platform's root keys are fixed numbers, not handles that an open hands out;
// HKEY_LOCAL_MACHINE, for example, is 0x80000002. Keeping them out of openKeys stops a root from
// looking like a leaked key.
bool IsPredefinedKey(HKEY key)
{
    return (ULONG_PTR)key >= 0x80000000u && (ULONG_PTR)key <= 0x80000006u;
}

// Rights to change a key, what it holds or who may: refused to a standard user under
// HKEY_LOCAL_MACHINE.
const REGSAM CHANGE_RIGHTS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether the standard user of the plan is refused this open; `creates` when the call would
// make a key that does not exist.
bool RefusedToStandardUser(HKEY root, const char *path, REGSAM access, bool creates)
{
    if (!active->standardUser || root != HKEY_LOCAL_MACHINE)
        return false;
    // One change right among many is enough. KEY_READ shares no bit with the mask and goes on,
    // while KEY_WRITE carries KEY_SET_VALUE and is refused here.
    if ((access & CHANGE_RIGHTS) != 0)
        return true;
    // A plain open of a key that does not exist is left to the real call, so the library sees the
    // platform's own answer for a missing key.
    if (!creates)
        return false;
    // The test's own import, not the library's: this look is not counted. It looks in the
    // registry view the call names.
    HKEY key = NULL;
    // Any failure to open counts as a missing key, which a create call would have to make, and so
    // is refused. Without the two view bits taken from access, a key present only in the other
    // registry view could be mistaken for the one asked for.
    if (RegOpenKeyExA(root, path, 0, KEY_READ | (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)), &key) != ERROR_SUCCESS)
        return true;
    // The open only proved that the key exists, so its handle is closed at once and stays out of
    // the ledger.
    RegCloseKey(key);
    return false;
}

LONG WINAPI LedgerRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options,
    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    // Fails stands first so that the call is counted even when the standard user is then refused.
    // Such a refusal does not raise faultsInjected, though the library gets the same error code
    // either way.
    if (Fails(CALL_REG_CREATE_KEY_EX) || RefusedToStandardUser(root, path, access, true))
        return ERROR_ACCESS_DENIED;
    LONG status = realRegCreateKeyExA(root, path, reserved, cls, options, access, security, result, disposition);
    // The result is read only after success, since a failed call need not have stored a key there.
    if (status == ERROR_SUCCESS)
        Acquire(&active->openKeys, *result);
    return status;
}

// This call takes no access rights, so the standard-user rule, which judges by them, is not
// applied here.
LONG WINAPI LedgerRegOpenKeyA(HKEY root, LPCSTR path, PHKEY result)
{
    if (Fails(CALL_REG_OPEN_KEY))
        return ERROR_ACCESS_DENIED;
    LONG status = realRegOpenKeyA(root, path, result);
    // An empty path answers the root itself, which is not the caller's to close.
    if (status == ERROR_SUCCESS && !IsPredefinedKey(*result))
        Acquire(&active->openKeys, *result);
    return status;
}

LONG WINAPI LedgerRegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result)
{
    // The last argument is false because an open cannot create: for the standard user only the
    // rights asked for decide.
    if (Fails(CALL_REG_OPEN_KEY_EX) || RefusedToStandardUser(root, path, access, false))
        return ERROR_ACCESS_DENIED;
    LONG status = realRegOpenKeyExA(root, path, options, access, result);
    if (status == ERROR_SUCCESS && !IsPredefinedKey(*result))
        Acquire(&active->openKeys, *result);
    return status;
}

// The restart record's binding key: counted, never failed.
LONG WINAPI LedgerRegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options,
    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    LONG status = realRegCreateKeyExW(root, path, reserved, cls, options, access, security, result, disposition);
    if (status == ERROR_SUCCESS)
        Acquire(&active->openKeys, *result);
    return status;
}

LONG WINAPI LedgerRegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY result)
{
    LONG status = realRegOpenKeyExW(root, path, options, access, result);
    if (status == ERROR_SUCCESS && !IsPredefinedKey(*result))
        Acquire(&active->openKeys, *result);
    return status;
}

// Registry functions return their error instead of setting the last error. The injected
// ERROR_MORE_DATA says that the value outgrew the buffer, but type, data and size stay as the
// caller left them.
LONG WINAPI LedgerRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (Fails(CALL_REG_QUERY_VALUE_EX))
        return ERROR_MORE_DATA;
    return realRegQueryValueExW(key, name, reserved, type, data, size);
}

// A root key was not entered when opened, so releasing it would be reported as a stray. The real
// close still receives it.
LONG WINAPI LedgerRegCloseKey(HKEY key)
{
    if (!IsPredefinedKey(key))
        Release(&active->openKeys, key, "RegCloseKey");
    return realRegCloseKey(key);
}

// A failed search is INVALID_HANDLE_VALUE, not NULL, both in the injected answer and in the test
// that decides whether to record the handle.
HANDLE WINAPI LedgerFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW entry)
{
    if (Fails(CALL_FIND_FIRST_FILE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search = realFindFirstFileW(pattern, entry);
    if (search != INVALID_HANDLE_VALUE)
        Acquire(&active->openSearches, search);
    return search;
}

// ERROR_ACCESS_DENIED differs from ERROR_NO_MORE_FILES, so the library meets a listing that breaks
// off, not one that ends. The search stays in openSearches and must still be closed.
BOOL WINAPI LedgerFindNextFileW(HANDLE search, LPWIN32_FIND_DATAW entry)
{
    if (Fails(CALL_FIND_NEXT_FILE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return realFindNextFileW(search, entry);
}

// Releasing functions have no number in PlatformCall and so cannot be made to fail. The release is
// noted before the real call and whatever that call answers.
BOOL WINAPI LedgerFindClose(HANDLE search)
{
    Release(&active->openSearches, search, "FindClose");
    return realFindClose(search);
}

// The error says that the path could not be examined, which differs from the not-found errors a
// caller may take as proof of absence.
DWORD WINAPI LedgerGetFileAttributesW(LPCWSTR path)
{
    if (Fails(CALL_GET_FILE_ATTRIBUTES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return realGetFileAttributesW(path);
}

// Zero is this function's failure. A buffer that is too small is a different case, in which the
// real call returns the size it needs.
DWORD WINAPI LedgerGetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR *filePart)
{
    if (Fails(CALL_GET_FULL_PATH_NAME)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return realGetFullPathNameW(path, size, buffer, filePart);
}

// A call that only measures, with size 0, is numbered like any other. For a caller that measures
// and then converts, failAt of 1 fails the measuring and failAt of 2 fails the conversion.
int WINAPI LedgerMultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int size)
{
    if (Fails(CALL_MULTI_BYTE_TO_WIDE_CHAR)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return realMultiByteToWideChar(codePage, flags, text, length, wide, size);
}

// On an injected failure neither the text buffer nor the usedDefault flag is written.
int WINAPI LedgerWideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
    LPCSTR defaultChar, LPBOOL usedDefault)
{
    if (Fails(CALL_WIDE_CHAR_TO_MULTI_BYTE)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return realWideCharToMultiByte(codePage, flags, wide, length, text, size, defaultChar, usedDefault);
}

// HeapAlloc reports failure by NULL alone and does not set the last error, so none is set here.
// Blocks are recorded by address, whichever heap they came from.
LPVOID WINAPI LedgerHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    if (Fails(CALL_HEAP_ALLOC))
        return NULL;
    LPVOID block = realHeapAlloc(heap, flags, size);
    if (block != NULL)
        Acquire(&active->liveBlocks, block);
    return block;
}

// NULL is not entered by LedgerHeapAlloc, so freeing it must not count as a stray release; the
// platform still gets the call.
BOOL WINAPI LedgerHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    if (block != NULL)
        Release(&active->liveBlocks, block, "HeapFree");
    return realHeapFree(heap, flags, block);
}

// The font is stored as HGDIOBJ because that is the type in which LedgerDeleteObject receives it
// back.
HFONT WINAPI LedgerCreateFontIndirectW(const LOGFONTW *description)
{
    if (Fails(CALL_CREATE_FONT_INDIRECT))
        return NULL;
    HFONT font = realCreateFontIndirectW(description);
    if (font != NULL)
        Acquire(&active->liveFonts, (HGDIOBJ)font);
    return font;
}

// Fonts are the only GDI objects recorded, so deleting any other kind, or a font not made through
// CreateFontIndirectW, is noted as a stray.
BOOL WINAPI LedgerDeleteObject(HGDIOBJ object)
{
    Release(&active->liveFonts, object, "DeleteObject");
    return realDeleteObject(object);
}

INT_PTR WINAPI LedgerDialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM init)
{
    if (Fails(CALL_DIALOG_BOX_PARAM))
        return -1;
    // The planned fault comes first, then the canned result. A value of -1 is also handed back as
    // a result; only values below it, such as the default -2, let the real dialog run.
    if (active->dialogResult >= -1)
        return active->dialogResult;
    return realDialogBoxParamW(instance, name, owner, procedure, init);
}

// A window the library disables is held until it enables it again; enabling a window that
// somebody else disabled is a stray release.
BOOL WINAPI LedgerEnableWindow(HWND window, BOOL enable)
{
    // The real call must come first because its answer, whether the window was disabled before,
    // decides the entry. Disabling an enabled window acquires it and enabling a disabled one
    // releases it; a call that changes nothing is not recorded.
    BOOL wasDisabled = realEnableWindow(window, enable);
    if (!enable && !wasDisabled)
        Acquire(&active->disabledWindows, window);
    else if (enable && wasDisabled)
        Release(&active->disabledWindows, window, "EnableWindow");
    return wasDisabled;
}

// A timer is held until it is killed. Only a timer of a window is counted: its handle is the
// window and the timer's number together.
UINT_PTR WINAPI LedgerSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC procedure)
{
    if (Fails(CALL_SET_TIMER))
        return 0;
    UINT_PTR timer = realSetTimer(window, id, ms, procedure);
    // Setting a timer again with the same window and number replaces the old one, and a single
    // KillTimer ends it, so a second entry would upset the totals. The key uses the number passed
    // in, not the returned value, because KillTimer is given that same number.
    if (timer != 0 && window != NULL && active->liveTimers.count(std::make_pair(window, id)) == 0)
        Acquire(&active->liveTimers, std::make_pair(window, id));
    return timer;
}

BOOL WINAPI LedgerKillTimer(HWND window, UINT_PTR id)
{
    BOOL killed = realKillTimer(window, id);
    // Only a successful kill is a release. Killing a timer that does not exist fails and leaves no
    // stray entry.
    if (killed)
        Release(&active->liveTimers, std::make_pair(window, id), "KillTimer");
    return killed;
}

// The list of processes and each process opened are handles held until they are closed.
HANDLE WINAPI LedgerCreateToolhelp32Snapshot(DWORD flags, DWORD process)
{
    // This function fails with INVALID_HANDLE_VALUE while OpenProcess fails with NULL, so each
    // replacement injects and tests its own failure value.
    if (Fails(CALL_CREATE_TOOLHELP_SNAPSHOT)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE snapshot = realCreateToolhelp32Snapshot(flags, process);
    if (snapshot != INVALID_HANDLE_VALUE)
        Acquire(&active->openHandles, snapshot);
    return snapshot;
}

// The restart's look at a file's identity: counted, never failed.
HANDLE WINAPI LedgerCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                DWORD flags, HANDLE model)
{
    HANDLE opened = realCreateFileW(path, access, share, security, disposition, flags, model);
    if (opened != INVALID_HANDLE_VALUE)
        Acquire(&active->openHandles, opened);
    return opened;
}

// Processes, snapshots, tokens and threads share openHandles because CloseHandle ends them all
// without saying which kind it was given.
HANDLE WINAPI LedgerOpenProcess(DWORD access, BOOL inherit, DWORD process)
{
    if (Fails(CALL_OPEN_PROCESS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return NULL;
    }
    HANDLE opened = realOpenProcess(access, inherit, process);
    if (opened != NULL)
        Acquire(&active->openHandles, opened);
    return opened;
}

// A handle obtained through a function that the ledger does not stand between appears here as a
// stray release. callerTokens is left alone, which LedgerOpenProcessToken allows for.
BOOL WINAPI LedgerCloseHandle(HANDLE handle)
{
    Release(&active->openHandles, handle, "CloseHandle");
    return realCloseHandle(handle);
}

// A desktop opened to look at its windows is held until it is closed.
HDESK WINAPI LedgerOpenDesktopW(LPCWSTR name, DWORD flags, BOOL inherit, ACCESS_MASK access)
{
    if (Fails(CALL_OPEN_DESKTOP)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return NULL;
    }
    HDESK desktop = realOpenDesktopW(name, flags, inherit, access);
    if (desktop != NULL)
        Acquire(&active->openDesktops, desktop);
    return desktop;
}

// Desktops have their own closing function and their own set, so one passed to CloseHandle by
// mistake is reported as a stray and also stays listed as open.
BOOL WINAPI LedgerCloseDesktop(HDESK desktop)
{
    Release(&active->openDesktops, desktop, "CloseDesktop");
    return realCloseDesktop(desktop);
}

// A window's device context is held until it is released.
HDC WINAPI LedgerGetDC(HWND window)
{
    if (Fails(CALL_GET_DC))
        return NULL;
    HDC context = realGetDC(window);
    // Window and context are recorded together because ReleaseDC takes both: giving a context back
    // with another window is a stray. A NULL window, meaning the whole screen, is recorded as
    // well.
    if (context != NULL)
        Acquire(&active->liveDeviceContexts, std::make_pair(window, context));
    return context;
}

int WINAPI LedgerReleaseDC(HWND window, HDC context)
{
    Release(&active->liveDeviceContexts, std::make_pair(window, context), "ReleaseDC");
    return realReleaseDC(window, context);
}

// The dialog's texts cannot be found: the English ones, or none, stand in.
HRSRC WINAPI LedgerFindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language)
{
    if (Fails(CALL_FIND_RESOURCE_EX)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return NULL;
    }
    // A resource handle needs no release, so a successful find leaves no entry.
    return realFindResourceExW(module, type, name, language);
}

// A token is a handle held until it is closed; the calling process's are noted, so that an
// elevated installer can be played.
BOOL WINAPI LedgerOpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    if (Fails(CALL_OPEN_PROCESS_TOKEN)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL opened = realOpenProcessToken(process, access, token);
    if (opened) {
        Acquire(&active->openHandles, *token);
        // Process ids are compared because the caller may hold a pseudo handle or a real handle to
        // the same process. The platform may reuse a closed token's number, so the erase matters:
        // without it another process's token could inherit an old entry and answer as elevated.
        if (GetProcessId(process) == GetCurrentProcessId())
            active->callerTokens.insert(*token);
        else
            active->callerTokens.erase(*token);
    }
    return opened;
}

BOOL WINAPI LedgerGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into, DWORD size, PDWORD needed)
{
    if (Fails(CALL_GET_TOKEN_INFORMATION)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL answered = realGetTokenInformation(token, what, into, size, needed);
    // Only a successful answer is rewritten, for then the buffer is known to hold a
    // TOKEN_ELEVATION. The comparison stores 1 for a token of the calling process and 0 for any
    // other; other kinds of information pass unchanged.
    if (answered && what == TokenElevation && active->elevatedInstaller)
        ((TOKEN_ELEVATION *)into)->TokenIsElevated = active->callerTokens.count(token) != 0;
    return answered;
}

// The failure travels in the returned status, not in the last error. As an NTSTATUS this value is
// negative, which is how NT_SUCCESS recognises an error.
NTSTATUS NTAPI LedgerNtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS what, PVOID into, ULONG size, PULONG length)
{
    if (Fails(CALL_QUERY_INFORMATION_PROCESS))
        return (NTSTATUS)0xC0000022L; // STATUS_ACCESS_DENIED
    return realNtQueryInformationProcess(process, what, into, size, length);
}

// An injected failure writes neither the buffer nor the count of bytes read.
BOOL WINAPI LedgerReadProcessMemory(HANDLE process, LPCVOID at, LPVOID into, SIZE_T size, SIZE_T *read)
{
    if (Fails(CALL_READ_PROCESS_MEMORY)) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return realReadProcessMemory(process, at, into, size, read);
}

BOOL WINAPI LedgerQueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, PDWORD size)
{
    // This error invites a retry with a larger buffer. Under failAt the retry has the next number
    // and passes; under failAlways it fails however large the buffer grows.
    if (Fails(CALL_QUERY_FULL_PROCESS_IMAGE_NAME)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return realQueryFullProcessImageNameW(process, flags, name, size);
}

// The flag behind wow64 is not written on an injected failure, so a caller that ignores the result
// reads its own earlier value.
BOOL WINAPI LedgerIsWow64Process(HANDLE process, PBOOL wow64)
{
    if (Fails(CALL_IS_WOW64_PROCESS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return realIsWow64Process(process, wow64);
}

HWND WINAPI LedgerGetShellWindow(void)
{
    // NULL is also the real answer when the session has no shell, so this fault plays that case
    // and sets no last error.
    if (Fails(CALL_GET_SHELL_WINDOW))
        return NULL;
    return active->elevatedInstaller ? GetDesktopWindow() : realGetShellWindow();
}

// A list of a start's attributes is held from its initialisation until it is deleted.
BOOL WINAPI LedgerInitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags, PSIZE_T size)
{
    // A normal sizing call, with a NULL list, also fails with ERROR_INSUFFICIENT_BUFFER but stores
    // the size needed. The injected failure leaves size untouched.
    if (Fails(CALL_INITIALIZE_ATTRIBUTE_LIST)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BOOL made = realInitializeProcThreadAttributeList(list, count, flags, size);
    // The list lives in memory that the caller supplies. If that memory came from HeapAlloc, its
    // address is held twice, in liveBlocks and here, and needs both a delete and a free.
    if (made && list != NULL)
        Acquire(&active->attributeLists, (LPVOID)list);
    return made;
}

// Changes a list that is already held and so records nothing; after a failure here the list still
// has to be deleted.
BOOL WINAPI LedgerUpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute,
    PVOID value, SIZE_T size, PVOID previous, PSIZE_T returned)
{
    if (Fails(CALL_UPDATE_ATTRIBUTE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return realUpdateProcThreadAttribute(list, flags, attribute, value, size, previous, returned);
}

VOID WINAPI LedgerDeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list)
{
    Release(&active->attributeLists, (LPVOID)list, "DeleteProcThreadAttributeList");
    realDeleteProcThreadAttributeList(list);
}

// A process started gives a handle of its process and one of its thread, each held until closed.
BOOL WINAPI LedgerCreateProcessW(LPCWSTR image, LPWSTR line, LPSECURITY_ATTRIBUTES processSecurity,
    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started)
{
    // The fault starts no process and leaves the started structure unwritten, so there are no
    // handles to close.
    if (Fails(CALL_CREATE_PROCESS)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    BOOL made = realCreateProcessW(image, line, processSecurity, threadSecurity, inherit, flags, environment, folder,
        startup, started);
    if (made) {
        // One start raises acquired by 2. Closing only the process handle leaves the thread's in
        // openHandles, and the ledger does not balance.
        Acquire(&active->openHandles, started->hProcess);
        Acquire(&active->openHandles, started->hThread);
    }
    return made;
}

// Ties one import to its replacement and to the variable that keeps the real function. The address
// of that variable is held as void ** so that one loop can fill pointers of many different
// function types.
struct Entry {
    const char *dll;
    const char *function;
    const void *replacement;
    void **real;
};

} // namespace

// The names must stand in the order of PlatformCall, because the enum value is the index.
// CALL_COUNT and anything above it answer "?".
const char *PlatformCallName(PlatformCall call)
{
    static const char *const names[CALL_COUNT] = {
        "RegCreateKeyExA", "RegOpenKeyA", "RegOpenKeyExA", "RegQueryValueExW", "FindFirstFileW",
        "FindNextFileW", "GetFileAttributesW", "GetFullPathNameW", "MultiByteToWideChar",
        "WideCharToMultiByte", "HeapAlloc", "CreateFontIndirectW", "DialogBoxParamW", "SetTimer",
        "CreateToolhelp32Snapshot", "OpenProcess", "OpenDesktopW", "GetDC", "FindResourceExW", "OpenProcessToken", "GetTokenInformation",
        "NtQueryInformationProcess", "ReadProcessMemory", "QueryFullProcessImageNameW", "IsWow64Process",
        "GetShellWindow", "InitializeProcThreadAttributeList", "UpdateProcThreadAttribute", "CreateProcessW",
    };
    return call < CALL_COUNT ? names[call] : "?";
}

// Puts the counts on one line for a failure message and appends each stray release, such as ";
// stray CloseHandle" with the handle's value. The call counts and the fault plan are not included.
std::string PlatformLedger::Describe() const
{
    std::ostringstream text;
    text << "open keys " << openKeys.size() << ", open searches " << openSearches.size() << ", live fonts "
         << liveFonts.size() << ", live heap blocks " << liveBlocks.size() << ", disabled windows "
         << disabledWindows.size() << ", live timers " << liveTimers.size() << ", open handles " << openHandles.size() << ", open desktops " << openDesktops.size()
         << ", live device contexts " << liveDeviceContexts.size() << ", attribute lists " << attributeLists.size()
         << ", acquired " << acquired
         << ", released " << released;
    for (const std::string &stray : strayReleases)
        text << "; stray " << stray;
    return text.str();
}

// Zeroing calls makes failAt count from the next call: after five earlier calls a plan of 2 would
// otherwise never fire. Call this before setting a new plan, since it wipes the old one. Held
// resources, totals, faultsInjected and the standardUser, dialogResult and elevatedInstaller
// settings stay.
void PlatformLedger::ClearPlan()
{
    for (int i = 0; i < CALL_COUNT; ++i) {
        calls[i] = 0;
        failAt[i] = 0;
        failAlways[i] = false;
    }
}

LedgerScope::LedgerScope(HMODULE library, PlatformLedger *ledger)
{
    active = ledger;
    const Entry entries[] = {
        { "ADVAPI32.dll", "RegCreateKeyExA", (const void *)LedgerRegCreateKeyExA, (void **)&realRegCreateKeyExA },
        { "ADVAPI32.dll", "RegOpenKeyA", (const void *)LedgerRegOpenKeyA, (void **)&realRegOpenKeyA },
        { "ADVAPI32.dll", "RegOpenKeyExA", (const void *)LedgerRegOpenKeyExA, (void **)&realRegOpenKeyExA },
        { "ADVAPI32.dll", "RegCreateKeyExW", (const void *)LedgerRegCreateKeyExW, (void **)&realRegCreateKeyExW },
        { "ADVAPI32.dll", "RegOpenKeyExW", (const void *)LedgerRegOpenKeyExW, (void **)&realRegOpenKeyExW },
        { "ADVAPI32.dll", "RegQueryValueExW", (const void *)LedgerRegQueryValueExW, (void **)&realRegQueryValueExW },
        { "ADVAPI32.dll", "RegCloseKey", (const void *)LedgerRegCloseKey, (void **)&realRegCloseKey },
        { "KERNEL32.dll", "FindFirstFileW", (const void *)LedgerFindFirstFileW, (void **)&realFindFirstFileW },
        { "KERNEL32.dll", "FindNextFileW", (const void *)LedgerFindNextFileW, (void **)&realFindNextFileW },
        { "KERNEL32.dll", "FindClose", (const void *)LedgerFindClose, (void **)&realFindClose },
        { "KERNEL32.dll", "GetFileAttributesW", (const void *)LedgerGetFileAttributesW, (void **)&realGetFileAttributesW },
        { "KERNEL32.dll", "GetFullPathNameW", (const void *)LedgerGetFullPathNameW, (void **)&realGetFullPathNameW },
        { "KERNEL32.dll", "MultiByteToWideChar", (const void *)LedgerMultiByteToWideChar, (void **)&realMultiByteToWideChar },
        { "KERNEL32.dll", "WideCharToMultiByte", (const void *)LedgerWideCharToMultiByte, (void **)&realWideCharToMultiByte },
        { "KERNEL32.dll", "HeapAlloc", (const void *)LedgerHeapAlloc, (void **)&realHeapAlloc },
        { "KERNEL32.dll", "HeapFree", (const void *)LedgerHeapFree, (void **)&realHeapFree },
        { "GDI32.dll", "CreateFontIndirectW", (const void *)LedgerCreateFontIndirectW, (void **)&realCreateFontIndirectW },
        { "GDI32.dll", "DeleteObject", (const void *)LedgerDeleteObject, (void **)&realDeleteObject },
        { "USER32.dll", "DialogBoxParamW", (const void *)LedgerDialogBoxParamW, (void **)&realDialogBoxParamW },
        { "USER32.dll", "EnableWindow", (const void *)LedgerEnableWindow, (void **)&realEnableWindow },
        { "USER32.dll", "SetTimer", (const void *)LedgerSetTimer, (void **)&realSetTimer },
        { "USER32.dll", "KillTimer", (const void *)LedgerKillTimer, (void **)&realKillTimer },
        { "KERNEL32.dll", "CreateToolhelp32Snapshot", (const void *)LedgerCreateToolhelp32Snapshot,
          (void **)&realCreateToolhelp32Snapshot },
        { "KERNEL32.dll", "OpenProcess", (const void *)LedgerOpenProcess, (void **)&realOpenProcess },
        { "KERNEL32.dll", "CreateFileW", (const void *)LedgerCreateFileW, (void **)&realCreateFileW },
        { "KERNEL32.dll", "CloseHandle", (const void *)LedgerCloseHandle, (void **)&realCloseHandle },
        { "USER32.dll", "OpenDesktopW", (const void *)LedgerOpenDesktopW, (void **)&realOpenDesktopW },
        { "USER32.dll", "CloseDesktop", (const void *)LedgerCloseDesktop, (void **)&realCloseDesktop },
        { "USER32.dll", "GetDC", (const void *)LedgerGetDC, (void **)&realGetDC },
        { "USER32.dll", "ReleaseDC", (const void *)LedgerReleaseDC, (void **)&realReleaseDC },
        { "KERNEL32.dll", "FindResourceExW", (const void *)LedgerFindResourceExW, (void **)&realFindResourceExW },
        { "ADVAPI32.dll", "OpenProcessToken", (const void *)LedgerOpenProcessToken, (void **)&realOpenProcessToken },
        { "ADVAPI32.dll", "GetTokenInformation", (const void *)LedgerGetTokenInformation, (void **)&realGetTokenInformation },
        { "ntdll.dll", "NtQueryInformationProcess", (const void *)LedgerNtQueryInformationProcess,
          (void **)&realNtQueryInformationProcess },
        { "KERNEL32.dll", "ReadProcessMemory", (const void *)LedgerReadProcessMemory, (void **)&realReadProcessMemory },
        { "KERNEL32.dll", "QueryFullProcessImageNameW", (const void *)LedgerQueryFullProcessImageNameW,
          (void **)&realQueryFullProcessImageNameW },
        { "KERNEL32.dll", "IsWow64Process", (const void *)LedgerIsWow64Process, (void **)&realIsWow64Process },
        { "USER32.dll", "GetShellWindow", (const void *)LedgerGetShellWindow, (void **)&realGetShellWindow },
        { "KERNEL32.dll", "InitializeProcThreadAttributeList", (const void *)LedgerInitializeProcThreadAttributeList,
          (void **)&realInitializeProcThreadAttributeList },
        { "KERNEL32.dll", "UpdateProcThreadAttribute", (const void *)LedgerUpdateProcThreadAttribute,
          (void **)&realUpdateProcThreadAttribute },
        { "KERNEL32.dll", "DeleteProcThreadAttributeList", (const void *)LedgerDeleteProcThreadAttributeList,
          (void **)&realDeleteProcThreadAttributeList },
        { "KERNEL32.dll", "CreateProcessW", (const void *)LedgerCreateProcessW, (void **)&realCreateProcessW },
    };
    for (const Entry &entry : entries) {
        std::unique_ptr<ImportPatch> patch(new ImportPatch(library, entry.dll, entry.function, entry.replacement));
        if (patch->Applied()) {
            *entry.real = patch->Original<void *>();
            patches_.push_back(std::move(patch));
        } else {
            missing_.push_back(entry.function);
        }
    }
    for (const std::string &import : ImportedFunctions(library)) {
        bool known = false;
        for (const Entry &entry : entries)
            known = known || import == entry.function;
        for (const char *passed : PASSED_IMPORTS)
            known = known || import == passed;
        if (!known)
            unknown_.push_back(import);
    }
}

LedgerScope::~LedgerScope()
{
    // The patches are removed here and not left to the member's own destruction, which would come
    // after active is cleared and leave a moment when a replacement could run without a ledger.
    // The ledger itself belongs to the caller and can be read afterwards.
    patches_.clear();
    active = NULL;
}
