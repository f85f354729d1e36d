// What each command of chkpk2.exe does and prints. Each returns the program's exit code:
// 0 and 1 the check's answer, 3 when the check cannot be made.
#ifndef CHKPK2_COMMANDS_H
#define CHKPK2_COMMANDS_H

#include <windows.h>

#include "integrations/cli/console_text.h"

// The exit code of a check that cannot be made.
#define EXIT_CANNOT_CHECK 3

struct Console {
    Output out;
    Output err;
};

// chkpk2 running [--ask [--owner HWND]]: 1 when a copy of Pakrel2 runs, else 0. With ask, the
// library's dialog asks the person to close the copies and closes them after OK: 0 when no copy
// is left running, 1 when one is. owner (NULL for none) names the installer's window that owns
// the dialog; one that is not a window is said on standard error and passed over.
int RunningCommand(const Console *console, BOOL ask, const WCHAR *owner);

// chkpk2 users FOLDER|0: prints the folder searched (FOLDER, or the registered folder for a
// value beginning with 0), then each user, one a line; 0, or 3 when the folder's Users folder
// cannot be searched.
int UsersCommand(const Console *console, const WCHAR *folder);

// chkpk2 outbaskets FOLDER: 1 when a user folder under FOLDER\Users holds an out-basket, 0 when
// none does, 3 when FOLDER\Users cannot be searched.
int OutBasketsCommand(const Console *console, const WCHAR *folder);

#endif
