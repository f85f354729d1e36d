// The application folder as the application's registration gives it.
#ifndef CHKPK2_APP_PATH_H
#define CHKPK2_APP_PATH_H

#include <windows.h>
#include <stddef.h>

// Writes the "Path" value of the application's registration into out (outSize bytes), or the
// empty string when it cannot be read or does not fit. Opening the registration creates it,
// empty, when it does not exist and the rights allow; without the rights to change it, it is
// read all the same. TRUE when out holds a value read.
BOOL GetAppPath(char *out, size_t outSize);

#endif
