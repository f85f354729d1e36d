// What binds a restart record to the call that wrote it, so that a record nobody but this
// library's closing wrote starts nothing: a value from an installer's command line, a script
// variable set by hand, a file changed between the closing and the restart.
//
// The closing gives each record a one-time id of 128 random bits and keeps, under that id, the
// SHA-256 digest of the record (its form's name and its entries) in a registry key only the
// writer's principal can change: for an elevated writer (an administrator's installer, the
// system account) HKLM\SOFTWARE\CHKPK2\Restart, whose DACL the closing sets to grant SYSTEM and
// Administrators alone, protected from inheritance; for an unelevated writer
// HKCU\Software\CHKPK2\Restart, the person's own. The restart looks the id up where a writer of
// its own rights keeps it, deletes it whatever comes of it, and believes the record only when
// the digest kept there is the record's.
//
// Why a forger who knows the form gets nothing started: to make a record believed they must
// write a value into that key. Under HKLM that takes an administrator or the system account,
// who need no record to start anything; under HKCU it takes the person's own rights, and the
// unelevated restart that reads HKCU starts copies only with those same rights. An id guessed or
// copied from an earlier record names no value (each is deleted when used), and a record
// changed after it was kept has another digest. A record kept under HKCU is never believed by
// an elevated restart, nor one kept under HKLM by an unelevated one: each is bound to its
// writer's side.
#ifndef CHKPK2_RESTART_BINDING_H
#define CHKPK2_RESTART_BINDING_H

#include <windows.h>

#include "running/restart_record.h"

// The key, under HKEY_LOCAL_MACHINE for an elevated writer and HKEY_CURRENT_USER otherwise.
#define RESTART_BINDING_KEY L"SOFTWARE\\CHKPK2\\Restart"

// A binding being made: the key the digest goes to and the record's id.
struct RecordBinding {
    HKEY key;
    char id[RECORD_ID_SIZE];
};

// Opens (creating it when needed) the key of the caller's side, setting the protected DACL on
// the machine's, and draws a new id. FALSE, with nothing to end, when either cannot be done: a
// record could then not be bound, and nothing is to be closed for a restart.
BOOL StartBinding(RecordBinding *binding);

// Keeps the digest of the first length bytes of record under the binding's id. FALSE when it
// cannot be kept.
BOOL Bind(RecordBinding *binding, const char *record, size_t length);

// Closes the binding's key.
void EndBinding(RecordBinding *binding);

// Whether a whole record is bound to a writer of the caller's side.
enum BindingCheck {
    BINDING_HOLDS,    // its digest was kept under its id, and is the record's
    BINDING_UNKNOWN,  // no digest under its id: never written here, another side's, or used up
    BINDING_CHANGED,  // the digest kept is another record's: it was changed after it was kept
    BINDING_UNCHECKED // the key or the digest cannot be read
};

// Opens, for an elevated caller, the binding key of the person the copies are started as (the
// desktop shell's user), to read and delete values; NULL when there is none. A record that
// person's side kept is believed by an elevated restart too: the restart starts the installed
// image alone, as that person, which the person may do with any arguments anyway. A front end
// whose closing and restart run with different rights by design (an installer's dialog,
// unelevated, before its elevated execution) passes one; the others pass NULL.
typedef HKEY (*PersonBindingKey)(void);

// Checks the record's binding and uses it up: the id's value is deleted whatever the answer.
// The caller's own side is looked at first, then, when personSide is not NULL and the id is
// unknown there, the person's.
BindingCheck UseBinding(const char *record, const RecordView *view, PersonBindingKey personSide);

#endif
