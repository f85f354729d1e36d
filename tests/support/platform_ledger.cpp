#include "support/platform_ledger.h"

#include <sstream>

namespace {

PlatformLedger *active = NULL;

// The real functions, as the library's import table held them before the patch.
LONG(WINAPI *realRegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
LONG(WINAPI *realRegOpenKeyA)(HKEY, LPCSTR, PHKEY);
LONG(WINAPI *realRegQueryValueExA)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LONG(WINAPI *realRegCloseKey)(HKEY);
HANDLE(WINAPI *realFindFirstFileA)(LPCSTR, LPWIN32_FIND_DATAA);
BOOL(WINAPI *realFindNextFileA)(HANDLE, LPWIN32_FIND_DATAA);
BOOL(WINAPI *realFindClose)(HANDLE);
DWORD(WINAPI *realGetFileAttributesA)(LPCSTR);
LPVOID(WINAPI *realHeapAlloc)(HANDLE, DWORD, SIZE_T);
BOOL(WINAPI *realHeapFree)(HANDLE, DWORD, LPVOID);
HFONT(WINAPI *realCreateFontIndirectA)(const LOGFONTA *);
BOOL(WINAPI *realDeleteObject)(HGDIOBJ);
INT_PTR(WINAPI *realDialogBoxParamA)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);

// Counts the call and answers whether the plan makes it fail.
bool Fails(PlatformCall call)
{
    long n = ++active->calls[call];
    bool fail = active->failAlways[call] || (active->failAt[call] != 0 && n == active->failAt[call]);
    if (fail)
        ++active->faultsInjected;
    return fail;
}

template <typename T>
void Acquire(std::set<T> *live, T value)
{
    live->insert(value);
    ++active->acquired;
}

template <typename T>
void Release(std::set<T> *live, T value, const char *what)
{
    if (live->erase(value) == 1) {
        ++active->released;
    } else {
        std::ostringstream text;
        text << what << " " << (const void *)value;
        active->strayReleases.push_back(text.str());
    }
}

bool IsPredefinedKey(HKEY key)
{
    return (ULONG_PTR)key >= 0x80000000u && (ULONG_PTR)key <= 0x80000006u;
}

LONG WINAPI LedgerRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options,
    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    if (Fails(CALL_REG_CREATE_KEY_EX))
        return ERROR_ACCESS_DENIED;
    LONG status = realRegCreateKeyExA(root, path, reserved, cls, options, access, security, result, disposition);
    if (status == ERROR_SUCCESS)
        Acquire(&active->openKeys, *result);
    return status;
}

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

LONG WINAPI LedgerRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (Fails(CALL_REG_QUERY_VALUE_EX))
        return ERROR_MORE_DATA;
    return realRegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI LedgerRegCloseKey(HKEY key)
{
    if (!IsPredefinedKey(key))
        Release(&active->openKeys, key, "RegCloseKey");
    return realRegCloseKey(key);
}

HANDLE WINAPI LedgerFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA entry)
{
    if (Fails(CALL_FIND_FIRST_FILE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search = realFindFirstFileA(pattern, entry);
    if (search != INVALID_HANDLE_VALUE)
        Acquire(&active->openSearches, search);
    return search;
}

BOOL WINAPI LedgerFindNextFileA(HANDLE search, LPWIN32_FIND_DATAA entry)
{
    if (Fails(CALL_FIND_NEXT_FILE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return realFindNextFileA(search, entry);
}

BOOL WINAPI LedgerFindClose(HANDLE search)
{
    Release(&active->openSearches, search, "FindClose");
    return realFindClose(search);
}

DWORD WINAPI LedgerGetFileAttributesA(LPCSTR path)
{
    if (Fails(CALL_GET_FILE_ATTRIBUTES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return realGetFileAttributesA(path);
}

LPVOID WINAPI LedgerHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    if (Fails(CALL_HEAP_ALLOC))
        return NULL;
    LPVOID block = realHeapAlloc(heap, flags, size);
    if (block != NULL)
        Acquire(&active->liveBlocks, block);
    return block;
}

BOOL WINAPI LedgerHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    if (block != NULL)
        Release(&active->liveBlocks, block, "HeapFree");
    return realHeapFree(heap, flags, block);
}

HFONT WINAPI LedgerCreateFontIndirectA(const LOGFONTA *description)
{
    if (Fails(CALL_CREATE_FONT_INDIRECT))
        return NULL;
    HFONT font = realCreateFontIndirectA(description);
    if (font != NULL)
        Acquire(&active->liveFonts, (HGDIOBJ)font);
    return font;
}

BOOL WINAPI LedgerDeleteObject(HGDIOBJ object)
{
    Release(&active->liveFonts, object, "DeleteObject");
    return realDeleteObject(object);
}

INT_PTR WINAPI LedgerDialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM init)
{
    if (Fails(CALL_DIALOG_BOX_PARAM))
        return -1;
    if (active->dialogResult >= -1)
        return active->dialogResult;
    return realDialogBoxParamA(instance, name, owner, procedure, init);
}

struct Entry {
    const char *dll;
    const char *function;
    const void *replacement;
    void **real;
};

} // namespace

const char *PlatformCallName(PlatformCall call)
{
    static const char *const names[CALL_COUNT] = {
        "RegCreateKeyExA", "RegOpenKeyA", "RegQueryValueExA", "FindFirstFileA", "FindNextFileA",
        "GetFileAttributesA", "HeapAlloc", "CreateFontIndirectA", "DialogBoxParamA",
    };
    return call < CALL_COUNT ? names[call] : "?";
}

std::string PlatformLedger::Describe() const
{
    std::ostringstream text;
    text << "open keys " << openKeys.size() << ", open searches " << openSearches.size() << ", live fonts "
         << liveFonts.size() << ", live heap blocks " << liveBlocks.size() << ", acquired " << acquired
         << ", released " << released;
    for (const std::string &stray : strayReleases)
        text << "; stray " << stray;
    return text.str();
}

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
        { "ADVAPI32.dll", "RegQueryValueExA", (const void *)LedgerRegQueryValueExA, (void **)&realRegQueryValueExA },
        { "ADVAPI32.dll", "RegCloseKey", (const void *)LedgerRegCloseKey, (void **)&realRegCloseKey },
        { "KERNEL32.dll", "FindFirstFileA", (const void *)LedgerFindFirstFileA, (void **)&realFindFirstFileA },
        { "KERNEL32.dll", "FindNextFileA", (const void *)LedgerFindNextFileA, (void **)&realFindNextFileA },
        { "KERNEL32.dll", "FindClose", (const void *)LedgerFindClose, (void **)&realFindClose },
        { "KERNEL32.dll", "GetFileAttributesA", (const void *)LedgerGetFileAttributesA, (void **)&realGetFileAttributesA },
        { "KERNEL32.dll", "HeapAlloc", (const void *)LedgerHeapAlloc, (void **)&realHeapAlloc },
        { "KERNEL32.dll", "HeapFree", (const void *)LedgerHeapFree, (void **)&realHeapFree },
        { "GDI32.dll", "CreateFontIndirectA", (const void *)LedgerCreateFontIndirectA, (void **)&realCreateFontIndirectA },
        { "GDI32.dll", "DeleteObject", (const void *)LedgerDeleteObject, (void **)&realDeleteObject },
        { "USER32.dll", "DialogBoxParamA", (const void *)LedgerDialogBoxParamA, (void **)&realDialogBoxParamA },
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
}

LedgerScope::~LedgerScope()
{
    patches_.clear();
    active = NULL;
}
