#include "integrations/msi/action_frame.h"

#define UI_FULL 5
#define UI_REDUCED 4

// A deferred action runs in the installation's script, where it can neither read UILevel nor
// set a property: whatever it checked would reach no condition, and the installation would go
// on as if nothing ran. So it fails the installation, with the reason in the log.
BOOL OpenAction(MSIHANDLE install, const WCHAR *action, LogLine *line)
{
    StartLogLine(line, action);
    if (!MsiGetMode(install, MSIRUNMODE_SCHEDULED) && !MsiGetMode(install, MSIRUNMODE_ROLLBACK) &&
        !MsiGetMode(install, MSIRUNMODE_COMMIT))
        return TRUE;
    AddToLogLine(line, L"scheduled as a deferred action, where it can set no property; it must be an "
                       L"immediate action (no Execute=\"deferred\"), sequenced before InstallInitialize");
    WriteLogLine(install, line);
    return FALSE;
}

UINT CloseAction(MSIHANDLE install, LogLine *line)
{
    WriteLogLine(install, line);
    return ERROR_SUCCESS;
}

BOOL PersonAnswers(int uiLevel)
{
    return uiLevel == UI_FULL || uiLevel == UI_REDUCED;
}
