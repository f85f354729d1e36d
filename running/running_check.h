// The running-copy check as the exports and the library's companions call it.
#ifndef CHKPK2_RUNNING_CHECK_H
#define CHKPK2_RUNNING_CHECK_H

#include <windows.h>

// Asks the person whether to close every running copy and closes them after OK, as
// CheckPakrel2Loaded does. installerWindow, when not NULL, is the installer's window that owns
// the dialog (it may belong to another thread or process, as an MSI installer's does); NULL
// lets the check find the calling program's own window. language is the language the dialog is
// to speak (0: the calling thread's UI language, as ChooseDialogLanguage takes it). Returns 0
// when no copy is left running, 1 when copies are left running.
int CheckRunningCopies(HWND installerWindow, LANGID language);

#endif
