#include "users/user_list.h"
#include "base/bounded_text.h"
#include "base/footprint.h"
#include "users/user_folders.h"
#include "users/user_key.h"

// Visitor: adds each user folder that has a registry key. The scan ends at the first name that
// does not fit after the others.
static BOOL AddUser(const WCHAR *wideName, void *context)
{
    UserList *list = (UserList *)context;
    char name[USER_NAME_SIZE];
    // Bounded by sizeof name, which holds any name a search delivers.
    if (TextFromWide(wideName, -1, name, sizeof name) == 0)
        return TRUE;
    if (!UserKeyExists(name))
        return TRUE;
    size_t nameLength = (size_t)lstrlenA(name);
    const char *separator = list->length == 0 ? "" : "\r\n";
    size_t separatorLength = (size_t)lstrlenA(separator);
    if (list->length + separatorLength + nameLength >= list->size)
        return FALSE;
    // Both fit: measured above against the room after the names so far.
    TextAppend(list->text + list->length, list->size - list->length, separator);
    TextAppend(list->text + list->length, list->size - list->length, name);
    if (list->length == 0)
        list->firstLength = nameLength;
    list->length += separatorLength + nameLength;
    return TRUE;
}

BOOL ListFolderUsers(const char *appFolder, UserList *list)
{
    list->text[0] = '\0';
    list->length = 0;
    list->firstLength = 0;
    FullPath usersFolder;
    if (!MakeUsersFolder(&usersFolder, appFolder, USER_FOLDERS_PATTERN_ROOM))
        return FALSE;
    ScanResult result = ScanUserFolders(&usersFolder, AddUser, list);
    FreeFullPath(&usersFolder);
    return result != SCAN_NOT_STARTED;
}
