// The commands of chkpk2.exe that close Pakrel2 for an update and start it again after: the
// record of the copies closed goes into a file of the caller's choosing.
#ifndef CHKPK2_RESTART_COMMANDS_H
#define CHKPK2_RESTART_COMMANDS_H

#include <windows.h>

#include "integrations/cli/commands.h"

// chkpk2 close [--quiet] [--remember FILE] [--owner HWND] [--lang LANGID]: as ClosePakrel2,
// asking the person (the library's dialog, owned by owner when not NULL, a window judged by
// DialogOwner, in language: 0 for the user's) or, with quiet, nobody. With FILE, the record of the copies closed is written there
// (empty when none was); a file that cannot be written is said before anything is closed. 0 when
// no copy is left running, 1 when one is, 3 when FILE cannot be written.
int CloseCommand(const Console *console, BOOL quiet, const WCHAR *file, HWND owner, LANGID language);

// chkpk2 restart FILE [--after-reboot]: as RestartPakrel2, with the record in FILE, which is
// emptied afterwards whatever the result; afterReboot, for an update that waits for a reboot,
// puts each copy in the person's RunOnce instead of starting it. 0 when every copy recorded
// started, was put in RunOnce or still runs as asked (none recorded included), 1 when some could
// not be, 3 when FILE cannot be read.
int RestartCommand(const Console *console, const WCHAR *file, BOOL afterReboot);

#endif
