// The person's RunOnce key, where a program is put to start once at the person's next logon: a
// copy of Pakrel2 closed for an update that waits for a reboot comes back there, from the files
// the reboot put in place. Never the machine's RunOnce, which starts its programs with an
// administrator's rights.
#ifndef CHKPK2_PERSON_RUN_ONCE_H
#define CHKPK2_PERSON_RUN_ONCE_H

#include <windows.h>

// The longest command line a RunOnce value holds, in characters without the terminator: the
// platform documents 260, and with its terminator a line of 259 fits the MAX_PATH units the
// shell has read such lines into.
#define RUN_ONCE_LINE_LIMIT 259

// Opens the person's RunOnce key to set values, creating it when needed: the caller's own
// (HKEY_CURRENT_USER) when it is not elevated, else that of the desktop shell's user, in that
// user's hive under HKEY_USERS. NULL when there is none (no shell, the hive not loaded) or it is
// refused.
HKEY OpenPersonRunOnce(BOOL elevated);

#endif
