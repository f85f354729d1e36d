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

// Writes the message, one line, to standard error; answers EXIT_CANNOT_CHECK.
int Fail(const Console *console, const WCHAR *message);

// What chkpk2 running was asked for.
struct RunningOptions {
    BOOL ask;              // the library's dialog asks the person to close the copies
    BOOL list;             // a line for each copy is printed
    const WCHAR *owner;    // the installer's window that owns the dialog, or NULL
    const WCHAR *language; // the dialog's language id, or NULL
};

// chkpk2 running [--list] | running --ask [--owner HWND] [--lang LANGID]: 1 when a copy of
// Pakrel2 runs, else 0. With list, a line for each copy and nothing else. With ask, the library's dialog
// asks the person to close the copies and closes them after OK: 0 when no copy is left running,
// 1 when one is. An owner that is not a window, or a language that is no language id, is said
// on standard error and passed over.
int RunningCommand(const Console *console, const RunningOptions *options);

// The language id given with --lang (text, or NULL for none), or 0 (the user's language) when
// there is none; one that is no language id is said on standard error and passed over.
LANGID DialogLanguage(const Console *console, const WCHAR *text);

// Takes up the show command the program was started with, so that the dialog shows as itself:
// an installer may start the program hidden.
void UseUpStartupShowCommand(void);

// chkpk2 users FOLDER|0: prints the folder searched (FOLDER, or the registered folder for a
// value beginning with 0), then each user, one a line; 0, or 3 when the folder's Users folder
// cannot be searched.
int UsersCommand(const Console *console, const WCHAR *folder);

// chkpk2 outbaskets FOLDER: 1 when a user folder under FOLDER\Users holds an out-basket, 0 when
// none does, 3 when FOLDER\Users cannot be searched.
int OutBasketsCommand(const Console *console, const WCHAR *folder);

#endif
