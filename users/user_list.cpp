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

// The application folder as PK2DIR or the registration gives it.
#define FOLDER_SIZE 256
// The search pattern: the folder, "\Users\*." and the terminator, within the ANSI path limit.
#define PATTERN_SIZE MAX_PATH
// The longest name a search delivers, with its terminator.
#define USER_NAME_SIZE MAX_PATH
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

// Visitor: adds each user folder that has a registry key. The list is kept to whole names: the
// scan ends at the first name that does not fit after the others.
static BOOL AddUser(const char *name, void *context)
{
    UserList *list = (UserList *)context;
    if (!UserKeyExists(name))
        return TRUE;
    size_t nameLength = (size_t)lstrlenA(name);
    if (list->first[0] == '\0') {
        TextCopy(list->first, sizeof list->first, name); // fits: a name a search delivers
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

extern "C" int WINAPI LoadUserList(CallParams *params)
{
    if (params == NULL)
        return 0;

    // A PK2DIR that does not fit the folder buffer names a folder that cannot be searched,
    // unless it asks for the registered folder, which only its first character says.
    char folder[FOLDER_SIZE];
    BOOL folderWhole = GetScriptVar(params, "PK2DIR", folder, sizeof folder);
    if (folder[0] == '0') {
        // A registration that cannot be read (or does not fit) gives the empty folder.
        GetAppPath(folder, sizeof folder);
        if (TextEndsWithBackslash(folder))
            folder[lstrlenA(folder) - 1] = '\0'; // the backslash is one whole character
        SetScriptVar(params, "PK2DIR", folder);
        folderWhole = TRUE;
    }
    if (!folderWhole)
        return 0;

    char pattern[PATTERN_SIZE];
    if (!FormatText(pattern, sizeof pattern, PK2_USER_FOLDERS_PATTERN, folder, NULL))
        return 0;

    // The list can never be longer than the host's value slot holds, so it is made no larger.
    UserList list;
    list.size = params->ValueWidth < USER_LIST_LIMIT ? params->ValueWidth : USER_LIST_LIMIT;
    if (list.size == 0)
        list.size = 1;
    HANDLE heap = GetProcessHeap();
    list.text = (char *)HeapAlloc(heap, 0, list.size);
    if (list.text == NULL)
        return 0; // no room to list anybody: as a search that cannot start
    list.text[0] = '\0';
    list.length = 0;
    list.first[0] = '\0';
    list.firstFits = FALSE;

    if (ScanUserFolders(pattern, AddUser, &list) != SCAN_NOT_STARTED) {
        SetScriptVar(params, params->Param, list.text);
        // A first name that the slot cannot hold whole is left out, as it is from the list.
        SetScriptVar(params, "FIRSTUSER", list.firstFits ? list.first : "");
    }
    HeapFree(heap, 0, list.text);
    return 0;
}
