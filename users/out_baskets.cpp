// CheckOutBaskets: whether any user folder under the application folder holds an out-basket
// file. Every user folder counts, with or without a registry key, and the scan stops at the
// first out-basket it finds.
#include "../host/chkpk2.h"
#include "../host/bounded_text.h"
#include "../host/footprint.h"
#include "user_folders.h"

struct OutBasketSearch {
    const char *usersFolder;
    BOOL found;
};

static BOOL PathExists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Visitor: stops the scan at the first user folder that holds an out-basket (a file or a
// folder of that name).
static BOOL LookForOutBasket(const char *userName, void *context)
{
    OutBasketSearch *search = (OutBasketSearch *)context;
    char path[260];
    // A path that does not fit cannot name an existing file; that user is passed over.
    if (!FormatText(path, sizeof path, PK2_OUTBASKET_PATH_FORMAT, search->usersFolder, userName))
        return TRUE;
    if (PathExists(path)) {
        search->found = TRUE;
        return FALSE;
    }
    return TRUE;
}

extern "C" int WINAPI CheckOutBaskets(CallParams *params)
{
    if (params == NULL || params->Param == NULL)
        return 0;

    // The application folder, a backslash unless it already ends with one, then "USERS".
    // A folder too long for the buffer is one that cannot be searched.
    char usersFolder[256];
    if (!TextCopy(usersFolder, sizeof usersFolder, params->Param))
        return 0;
    if (!TextEndsWithBackslash(usersFolder) && !TextAppend(usersFolder, sizeof usersFolder, "\\"))
        return 0;
    if (!TextAppend(usersFolder, sizeof usersFolder, PK2_USERS_FOLDER))
        return 0;
    if (!PathExists(usersFolder))
        return 0;

    char pattern[260];
    if (!FormatText(pattern, sizeof pattern, PK2_USERS_FOLDER_PATTERN, usersFolder, NULL))
        return 0;

    OutBasketSearch search = { usersFolder, FALSE };
    ScanUserFolders(pattern, LookForOutBasket, &search);
    return search.found ? 1 : 0;
}
