// LoadUserList: settles the application folder, lists the user folders under its Users folder
// that have a registry key for the current Windows user, and stores the list and the first
// user's name in the script's variables.
#include "../host/chkpk2.h"
#include "../host/bounded_text.h"
#include "../host/footprint.h"
#include "../host/script_vars.h"
#include "app_path.h"
#include "user_folders.h"
#include "user_key.h"

// The application folder as PK2DIR or the registration gives it: a registered folder always
// fits, and PK2DIR as long as its value slot holds, up to the longest path the platform takes
// (32,767 characters of up to two bytes each).
#define FOLDER_SIZE 256
#define FOLDER_LIMIT (2 * 32767 + 1)
// The longest name a search delivers, in the ANSI code page, with its terminator.
#define USER_NAME_SIZE (2 * MAX_PATH)
// The most the user list holds: a thousand names of 255 characters with their separators. It is
// taken from the process heap, never more than the host's value slot can hold.
#define USER_LIST_LIMIT (256 * 1024)

struct UserList {
    char *text;       // the names so far, separated by CR LF
    size_t size;      // bytes at text
    size_t length;    // characters in text
    char first[USER_NAME_SIZE];
    BOOL firstFits;   // the first name fits the list, so it fits a value slot too
};

// Visitor: adds each user folder that has a registry key. A name the ANSI code page cannot
// spell exactly names no folder the script could use, so it is left out. The list is kept to
// whole names: the scan ends at the first name that does not fit after the others.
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
    if (list->first[0] == '\0') {
        TextCopy(list->first, sizeof list->first, name); // fits: both are USER_NAME_SIZE
        if (nameLength >= list->size)
            return FALSE;
        list->firstFits = TRUE;
        TextCopy(list->text, list->size, name); // fits: measured above
        list->length = nameLength;
        return TRUE;
    }
    if (list->length + 2 + nameLength >= list->size)
        return FALSE;
    TextAppend(list->text + list->length, list->size - list->length, "\r\n"); // fits: measured above
    TextAppend(list->text + list->length, list->size - list->length, name);
    list->length += 2 + nameLength;
    return TRUE;
}

// Lists the users of the folder into the variable named by Param and FIRSTUSER; neither is
// written when its Users folder cannot be searched.
static void ListUsersIntoVars(CallParams *params, const char *folder, HANDLE heap)
{
    FullPath usersFolder;
    if (!MakeFullPath(&usersFolder, folder, PK2_USERS_BELOW_APP, USER_FOLDERS_PATTERN_ROOM))
        return;

    // The list can never be longer than the host's value slot holds, so it is made no larger.
    UserList list;
    list.size = params->ValueWidth < USER_LIST_LIMIT ? params->ValueWidth : USER_LIST_LIMIT;
    if (list.size == 0)
        list.size = 1;
    list.text = (char *)HeapAlloc(heap, 0, list.size);
    if (list.text != NULL) { // without room to list anybody: as a search that cannot start
        list.text[0] = '\0';
        list.length = 0;
        list.first[0] = '\0';
        list.firstFits = FALSE;
        if (ScanUserFolders(&usersFolder, AddUser, &list) != SCAN_NOT_STARTED) {
            SetScriptVar(params, params->Param, list.text);
            // A first name that the slot cannot hold whole is left out, as it is from the list.
            SetScriptVar(params, "FIRSTUSER", list.firstFits ? list.first : "");
        }
        HeapFree(heap, 0, list.text);
    }
    FreeFullPath(&usersFolder);
}

extern "C" int WINAPI LoadUserList(CallParams *params)
{
    if (params == NULL)
        return 0;

    HANDLE heap = GetProcessHeap();
    size_t folderSize = FOLDER_SIZE;
    if (params->ValueWidth > folderSize)
        folderSize = params->ValueWidth < FOLDER_LIMIT ? params->ValueWidth : FOLDER_LIMIT;
    char *folder = (char *)HeapAlloc(heap, 0, folderSize);
    if (folder == NULL)
        return 0; // no folder to search: as a folder that cannot be searched

    // A PK2DIR that does not fit the folder buffer names a folder that cannot be searched,
    // unless it asks for the registered folder, which only its first character says.
    BOOL folderWhole = GetScriptVar(params, "PK2DIR", folder, folderSize);
    if (folder[0] == '0') {
        // A registration that cannot be read (or does not fit) gives the empty folder.
        GetAppPath(folder, folderSize);
        if (TextEndsWithBackslash(folder))
            folder[lstrlenA(folder) - 1] = '\0'; // the backslash is one whole character
        // A folder that PK2DIR's slot cannot hold whole is none: cut, it would name another
        // folder, and the script would work on that one afterwards.
        if (!SetScriptVar(params, "PK2DIR", folder)) {
            folder[0] = '\0';
            SetScriptVar(params, "PK2DIR", folder);
        }
        folderWhole = TRUE;
    }
    if (folderWhole)
        ListUsersIntoVars(params, folder, heap);
    HeapFree(heap, 0, folder);
    return 0;
}
