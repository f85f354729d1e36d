// The restart from a record: the copies a closing for an update recorded, started again once
// the update's files are in place, each checked first. The front ends (the exports, chkpk2.exe,
// the MSI actions) only read their inputs, call this and tell what it answers.
#ifndef CHKPK2_RESTART_FROM_RECORD_H
#define CHKPK2_RESTART_FROM_RECORD_H

#include <windows.h>

#include "running/restart_binding.h"
#include "running/restart_record.h"

// What became of the record as a whole.
enum RecordCheck {
    RECORD_CHECK_EMPTY,     // nothing recorded
    RECORD_CHECK_BOUND,     // a record this library's closing wrote on this side: its entries were tried
    RECORD_CHECK_NOT_WHOLE, // cut, altered so that it no longer reads, or of another form
    RECORD_CHECK_UNKNOWN,   // of the form, but no closing kept it here: forged, another side's, or used
    RECORD_CHECK_CHANGED,   // changed after its closing kept it
    RECORD_CHECK_UNCHECKED  // its binding could not be read
};

// What became of one entry of a bound record.
enum EntryOutcome {
    ENTRY_STARTED,        // started, as the person who ran it
    ENTRY_ELSEWHERE,      // refused: its image is not the installation's own Pakrel232.exe
    ENTRY_FOLDER_GONE,    // refused: the folder it ran in no longer exists
    ENTRY_RAN_ELEVATED,   // not started: it ran elevated, and the person starts it themselves
    ENTRY_NO_SHELL,       // not started: no desktop shell to start it as the person
    ENTRY_START_FAILED,   // not started: the platform refused the start, or memory ran out
    ENTRY_STILL_RUNNING,  // recorded as asked, and the same process still runs: left alone (no failure)
    ENTRY_AFTER_REBOOT,   // put in the person's RunOnce, to start at their next logon (no failure)
    ENTRY_NOT_SCHEDULED,  // to start after the reboot, and could not be put in the person's RunOnce:
                          // no shell user's hive, a command line too long for RunOnce, or refused
    ENTRY_OUTCOMES
};

// What the restart did, for the front end to tell. tell, when not NULL, is called for each
// entry of a bound record with its outcome and the copy as the record names it.
struct RestartReport {
    RecordCheck record;
    int entries;
    int outcomes[ENTRY_OUTCOMES]; // how many entries had each outcome
    void (*tell)(void *context, EntryOutcome outcome, const RecordedCopy *copy);
    void *context;
    // Where else the record's binding may be kept (running/restart_binding.h); NULL for the
    // caller's own side alone.
    PersonBindingKey personSide;
    // In: the update waits for a reboot to replace its files. Nothing is started from the files
    // about to be replaced; each entry that passes the checks is put in the person's RunOnce
    // instead (running/person_run_once.h), to start at their next logon.
    BOOL afterReboot = FALSE;
};

// Starts again each copy a bound record names whose image is the installation's own:
// appFolder's Pakrel232.exe (in the ANSI code page), resolved to its long full path and its
// file. What is started is that file, named by the library, never the record's path; the
// record gives only its arguments, its folder (which must still exist) and its show state. An
// elevated caller starts each copy as the desktop shell's child, with the shell's token and an
// environment made for that token, or not at all; an unelevated caller starts it itself. A copy
// that ran elevated is never started. A copy recorded as asked is left alone while the same
// process (its id and creation time) still runs, and started once it has gone.
//
// With afterReboot nothing is started: each entry that passes the same checks (an asked one
// whatever its process does, which the reboot ends) is put in the person's RunOnce as a REG_SZ
// value: the installed image's long path in quotes, a blank and the recorded arguments. RunOnce
// cannot give a folder or a show state: the copy starts in the shell's folder, shown normally.
// The value's name, "Pakrel2 restart", the record's id and the entry's number, is the update's
// and the copy's own, so that no two collide.
//
// The record is used up whatever comes of it. Shows nothing and waits for nothing beyond the
// starts. Returns 0 when every copy recorded started, was put in RunOnce or still runs as asked
// (none recorded included), 1 otherwise; an entry refused never stops the others.
int RestartFromRecord(const char *record, const char *appFolder, RestartReport *report);

#endif
