#include "users/out_baskets.h"
#include "base/bounded_text.h"
#include "base/footprint.h"
#include "users/user_folders.h"

// Room after the users folder for "\", the longest name a search delivers and the out-basket's
// "\" and name; the search pattern takes less.
#define OUT_BASKET_ROOM (1 + MAX_PATH + sizeof PK2_OUTBASKET_TAIL / sizeof(WCHAR))

static BOOL PathExists(const WCHAR *path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Visitor: stops the scan at the first user folder that holds an out-basket (a file or a
// folder of that name), its path built after the users folder in the same block.
static BOOL LookForOutBasket(const WCHAR *userName, void *context)
{
    FullPath *usersFolder = (FullPath *)context;
    size_t at = usersFolder->length;
    // Each fits the room asked for: a name a search delivers is shorter than MAX_PATH.
    if (!PutInFullPath(usersFolder, at, L"\\") || !PutInFullPath(usersFolder, at + 1, userName) ||
        !PutInFullPath(usersFolder, at + 1 + TextLength(userName, MAX_PATH), PK2_OUTBASKET_TAIL))
        return TRUE;
    BOOL found = PathExists(usersFolder->text);
    usersFolder->text[at] = L'\0';
    return !found;
}

OutBasketAnswer FindOutBasket(const char *appFolder)
{
    FullPath usersFolder;
    if (!MakeUsersFolder(&usersFolder, appFolder, OUT_BASKET_ROOM))
        return OUT_BASKETS_NOT_SEARCHED;
    ScanResult result = SCAN_NOT_STARTED;
    if (PathExists(usersFolder.text))
        result = ScanUserFolders(&usersFolder, LookForOutBasket, &usersFolder);
    FreeFullPath(&usersFolder);
    if (result == SCAN_NOT_STARTED)
        return OUT_BASKETS_NOT_SEARCHED;
    return result == SCAN_STOPPED ? OUT_BASKETS_FOUND : OUT_BASKETS_NONE;
}
