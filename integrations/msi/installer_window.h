// The installer's window, which the running-copy dialog of a custom action belongs to.
#ifndef CHKPK2_INSTALLER_WINDOW_H
#define CHKPK2_INSTALLER_WINDOW_H

#include <windows.h>

// The window of the installation's user interface that is open now: a visible, enabled
// top-level window of the Windows Installer's dialog classes, whose thread answers an empty
// message within half a second (the dialog would otherwise wait on a window that does not
// answer). Windows of this process come first, then those of the process that started it (Wine's
// msiexec runs a DLL custom action in a custom-action server it starts), then any other; among
// them the front-most. NULL when no dialog of the installer is open (a sequence run without
// one, or no user interface at all).
HWND FindInstallerWindow(void);

#endif
