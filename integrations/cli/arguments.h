// The program's command line split into its arguments, by the rules of the Microsoft C runtime,
// as cmd, PowerShell and installers quote them.
#ifndef CHKPK2_ARGUMENTS_H
#define CHKPK2_ARGUMENTS_H

#include <windows.h>

// More arguments than any command takes: a longer command line is bad usage.
#define MAX_ARGUMENTS 8

struct Arguments {
    WCHAR *block;                       // the arguments, each terminated, from the process heap
    const WCHAR *items[MAX_ARGUMENTS];  // the arguments after the program's name
    int count;                          // how many items holds
    BOOL tooMany;                       // the command line held more than MAX_ARGUMENTS
};

// Splits the command line. The program's name comes first and is passed over: up to the next
// quote when it starts with one, else up to the first space or tab. Then spaces and tabs
// separate arguments, except inside quotes; 2n backslashes before a quote are n backslashes
// and the quote opens or closes a quoted part, 2n+1 are n and a quote that is part of the
// argument; inside a quoted part two quotes are one; other backslashes are themselves. FALSE,
// with nothing to free, when memory runs out.
BOOL SplitCommandLine(const WCHAR *commandLine, Arguments *arguments);

// The argument at index (below count) read as a folder, as cmd and installers write one: a
// folder quoted with its trailing backslash, "C:\Pakrel2\", reaches the program as C:\Pakrel2"
// by the rules above (the backslash makes the closing quote part of the argument), and blanks
// after it stay inside the quotes that never closed. No folder's name holds a quote, so a final
// quote, with any blanks after it, is taken for the backslash that was meant. The argument is
// changed in place (it only gets shorter) and returned.
const WCHAR *FolderArgument(Arguments *arguments, int index);

void FreeArguments(Arguments *arguments);

#endif
