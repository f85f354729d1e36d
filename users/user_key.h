// Whether a user account is set up for the current Windows user.
#ifndef CHKPK2_USER_KEY_H
#define CHKPK2_USER_KEY_H

#include <windows.h>

// TRUE when the current user's registry holds the application's key for the user name. A name
// whose key path does not fit the key-path buffer has no key.
BOOL UserKeyExists(const char *name);

#endif
