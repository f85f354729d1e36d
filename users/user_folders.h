// Searching a users folder for user folders: one folder per user account, named without an
// extension.
#ifndef CHKPK2_USER_FOLDERS_H
#define CHKPK2_USER_FOLDERS_H

#include <windows.h>

// TRUE when a directory entry is a user folder: a folder, neither "." nor "..", whose name has
// no extension. The last test gives the pattern "*." its Windows meaning on file systems whose
// search matches names with an extension too.
BOOL IsUserFolder(const WIN32_FIND_DATAA *entry);

// Called for each user folder a scan finds, with the folder's name; returns TRUE to go on and
// FALSE to end the scan.
typedef BOOL (*UserFolderVisitor)(const char *name, void *context);

enum ScanResult {
    SCAN_NOT_STARTED = 0, // the search could not start: no entry was looked at
    SCAN_COMPLETED = 1,   // every entry was looked at
    SCAN_STOPPED = 2      // the visitor ended the scan
};

// Searches pattern and calls visit for every user folder, in the order the file system
// delivers them. The search is closed before the call returns.
ScanResult ScanUserFolders(const char *pattern, UserFolderVisitor visit, void *context);

#endif
