#include "user_folders.h"

static BOOL HasExtension(const char *name)
{
    // '.' is never the trail byte of a double-byte character, so a byte scan is exact.
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p == '.')
            return TRUE;
    }
    return FALSE;
}

BOOL IsUserFolder(const WIN32_FIND_DATAA *entry)
{
    if ((entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return FALSE;
    if (lstrcmpiA(entry->cFileName, "..") == 0 || lstrcmpiA(entry->cFileName, ".") == 0)
        return FALSE;
    return !HasExtension(entry->cFileName);
}

ScanResult ScanUserFolders(const char *pattern, UserFolderVisitor visit, void *context)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return SCAN_NOT_STARTED;

    ScanResult result = SCAN_COMPLETED;
    do {
        if (IsUserFolder(&entry) && !visit(entry.cFileName, context)) {
            result = SCAN_STOPPED;
            break;
        }
    } while (FindNextFileA(search, &entry));

    FindClose(search);
    return result;
}
