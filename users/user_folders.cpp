#include "users/user_folders.h"
#include "base/bounded_text.h"
#include "base/footprint.h"

BOOL MakeUsersFolder(FullPath *usersFolder, const char *appFolder, size_t room)
{
    const char *tail = TextEndsWithBackslash(appFolder) ? PK2_USERS_FOLDER : "\\" PK2_USERS_FOLDER;
    return MakeFullPath(usersFolder, appFolder, tail, room);
}

// "." and ".." hold a dot too, so the test for an extension also leaves them out.
static BOOL IsUserFolder(const WIN32_FIND_DATAW *entry)
{
    if ((entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return FALSE;
    for (const WCHAR *p = entry->cFileName; *p != L'\0'; ++p) {
        if (*p == L'.')
            return FALSE;
    }
    return TRUE;
}

ScanResult ScanUserFolders(FullPath *usersFolder, UserFolderVisitor visit, void *context)
{
    size_t end = usersFolder->length;
    if (!PutInFullPath(usersFolder, end, L"\\*."))
        return SCAN_NOT_STARTED;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(usersFolder->text, &entry);
    usersFolder->text[end] = L'\0'; // the users folder again, for the visitor
    if (search == INVALID_HANDLE_VALUE)
        return SCAN_NOT_STARTED;

    ScanResult result = SCAN_COMPLETED;
    do {
        if (IsUserFolder(&entry) && !visit(entry.cFileName, context)) {
            result = SCAN_STOPPED;
            break;
        }
    } while (FindNextFileW(search, &entry));

    FindClose(search);
    return result;
}
