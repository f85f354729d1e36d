// A running copy's entry in the restart record, read from its process: its image's full path,
// its command-line arguments and current folder (from its process parameters, in another
// process's memory), and whether it runs elevated.
#ifndef CHKPK2_COPY_ENTRY_H
#define CHKPK2_COPY_ENTRY_H

#include <windows.h>

#include "running/restart_record.h"

// The record a closing for an update writes, and what it tells of the copies it met.
struct CopyRecording {
    RecordWriter writer;
    int recorded;   // copies closed and kept in the record
    int asked;      // copies asked to close and left running, kept in the record as asked
    int unreadable; // copies whose process could not be read: not closed, they could not come back
    int leftOut;    // copies whose entry did not fit the record: not closed, they could not come back
    // The process of the entry taken, pending, should it be kept as asked.
    DWORD pendingId;
    FILETIME pendingCreated;
};

// Takes the entry of the copy whose process this is, as it is now, pending until the closing of
// the copy is settled. shown: how its main window is shown. FALSE when its process cannot be read
// (a 64-bit copy read by the 32-bit library, another account's copy, one with higher rights than
// the host) or its entry does not fit the record: such a copy could not come back, and is not to
// be closed.
BOOL TakeCopyEntry(CopyRecording *recording, DWORD processId, ShownAs shown);

// Settles the entry taken, if any: kept when its copy has closed, kept as asked when the copy
// was asked to close and runs on (its process id and creation time with it), else dropped.
void SettleCopyEntry(CopyRecording *recording, BOOL closed, BOOL asked);

// TRUE when the process runs elevated (with the rights of an administrator that Windows gives
// only on asking); FALSE when it does not, or its token cannot be read.
BOOL ProcessElevated(HANDLE process);

#endif
