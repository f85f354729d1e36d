// What the companions say of a closing for an update and a restart, in their log and error
// lines: why a record was passed over, what became of each entry.
#ifndef CHKPK2_RESTART_TEXTS_H
#define CHKPK2_RESTART_TEXTS_H

#include <windows.h>

#include "running/restart_from_record.h"

// Why a record started nothing, or (for a bound one) the empty string.
const WCHAR *RecordCheckText(RecordCheck check);

// What became of one entry: "started again", left alone, put in RunOnce for after the reboot, or
// why it was refused or not started.
const WCHAR *EntryOutcomeText(EntryOutcome outcome);

#endif
