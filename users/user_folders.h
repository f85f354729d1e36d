// Searching a users folder for user folders: one folder per user account, named without an
// extension. The search uses the wide functions, so that names the ANSI code page cannot spell
// and folders past the ANSI path limit are seen as they are.
#ifndef CHKPK2_USER_FOLDERS_H
#define CHKPK2_USER_FOLDERS_H

#include <windows.h>

#include "users/full_path.h"

// Room a scan needs after the users folder's path for its pattern.
#define USER_FOLDERS_PATTERN_ROOM 3

// Makes the full path of the application folder's users folder: the folder, a backslash unless
// it ends with one, and PK2_USERS_FOLDER, with room characters to spare (at least
// USER_FOLDERS_PATTERN_ROOM for a scan). An empty folder gives the users folder at the root of
// the current drive. FALSE, with nothing to free, when the path cannot be made.
BOOL MakeUsersFolder(FullPath *usersFolder, const char *appFolder, size_t room);

// Called for each user folder a scan finds, with the folder's name; returns TRUE to go on and
// FALSE to end the scan.
typedef BOOL (*UserFolderVisitor)(const WCHAR *name, void *context);

enum ScanResult {
    SCAN_NOT_STARTED = 0, // the search could not start: no entry was looked at
    SCAN_COMPLETED = 1,   // every entry was looked at
    SCAN_STOPPED = 2      // the visitor ended the scan
};

// Searches the users folder (with at least USER_FOLDERS_PATTERN_ROOM characters of room) and
// calls visit for every user folder, in the order the file system delivers them: a folder,
// neither "." nor "..", whose name has no extension. The last test gives the pattern "*." its
// Windows meaning on file systems whose search matches names with an extension too. The
// search is closed before the call returns, and the path holds the users folder again.
ScanResult ScanUserFolders(FullPath *usersFolder, UserFolderVisitor visit, void *context);

#endif
