// The application folder as the application's registration gives it.
#ifndef CHKPK2_APP_PATH_H
#define CHKPK2_APP_PATH_H

#include <windows.h>
#include <stddef.h>

// The registered folder takes at most REGISTERED_PATH_READ bytes in the ANSI code page: a value
// whose data need more there is one that cannot be read. REGISTERED_FOLDER_SIZE holds any
// registered folder with its terminator.
#define REGISTERED_PATH_READ 254
#define REGISTERED_FOLDER_SIZE (REGISTERED_PATH_READ + 2)

// Writes the "Path" value of the application's registration into out (outSize bytes), or the
// empty string when none gives a folder. The registration is looked for under the local
// machine in the library's own view, then in the 64-bit view, then under the current user;
// the first that holds a folder is used, and when that folder does not fit the read or out, or
// the ANSI code page cannot spell it exactly, no folder is. Opening the first creates it, empty,
// when it does not exist and the rights allow; without the rights to change it, it is read all
// the same. The others are only read, never created. TRUE when out holds a folder read.
BOOL GetAppPathCreatingKey(char *out, size_t outSize);

// The registered application folder as a script gets it: as GetAppPathCreatingKey reads it, with
// one trailing backslash dropped. The empty string when none is registered; TRUE when one is.
BOOL ReadRegisteredFolder(char *out, size_t outSize);

#endif
