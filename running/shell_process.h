// The desktop shell's process: the person's, whose rights and session a copy of Pakrel2 is
// started again with when the caller runs elevated, and whose user's registry hive holds what is
// kept for that person.
#ifndef CHKPK2_SHELL_PROCESS_H
#define CHKPK2_SHELL_PROCESS_H

#include <windows.h>

// The longest string form of a SID ("S-1-" and up to 15 numbers of up to ten digits), with its
// terminator.
#define SID_TEXT_CHARS 184

// Opens the desktop shell's process with the access given; NULL when no shell runs (a session
// without one, as the system account's) or it cannot be opened.
HANDLE OpenShellProcess(DWORD access);

// The user of the desktop shell's token as a SID's string, in text (SID_TEXT_CHARS characters);
// FALSE when there is no shell or its token cannot be read.
BOOL ShellUserSid(WCHAR *text);

#endif
