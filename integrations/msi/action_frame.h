// How each custom action opens and closes: it runs only as an immediate action, and writes one
// line of what it did to the installer's log.
#ifndef CHKPK2_MSI_ACTION_FRAME_H
#define CHKPK2_MSI_ACTION_FRAME_H

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "integrations/msi/msi_properties.h"

// Opens the action: TRUE, with its log line started, when it runs immediately, as it must;
// FALSE, with the reason logged, when it is scheduled as a deferred action, which the caller
// then fails.
BOOL OpenAction(MSIHANDLE install, const WCHAR *action, LogLine *line);

// Closes the action: writes its log line and answers ERROR_SUCCESS, which lets the package's
// conditions on the properties decide.
UINT CloseAction(MSIHANDLE install, LogLine *line);

// TRUE for a UILevel at which a person is there to answer: the full (5) or the reduced (4) user
// interface; with the basic one (3) or none (2) nobody is asked.
BOOL PersonAnswers(int uiLevel);

#endif
