// The application folder as a caller names it: a folder of its own, or the registered one.
#ifndef CHKPK2_APP_FOLDER_H
#define CHKPK2_APP_FOLDER_H

#include <windows.h>

#include "users/app_path.h"

// Where a settled folder came from.
enum FolderSource {
    FOLDER_GIVEN,         // the caller's value, unchanged (an empty one included)
    FOLDER_REGISTERED,    // the registered folder, one trailing backslash dropped
    FOLDER_NOT_REGISTERED // the caller asked for the registered folder and none could be read
};

// TRUE when the caller's value asks for the registered folder: its first character is the
// digit 0, whatever follows. An empty value does not.
BOOL AsksForRegisteredFolder(const char *given);

// Settles the application folder from what a caller passes: given itself, or, when it asks for
// the registered folder, that folder read into registered (the empty string when none can be
// read). *folder points at the one settled; the answer says which it is.
FolderSource SettleAppFolder(const char *given, char (&registered)[REGISTERED_FOLDER_SIZE], const char **folder);

#endif
