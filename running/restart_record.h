// The text form of the record of the copies a closing for an update closed, from which they are
// started again: for each copy its image's full path, its command-line arguments, its current
// folder, its main window's show state and whether it ran elevated. Only the text: writing it
// and reading it back, with no call of the platform beyond string ones. What binds a record to
// the call that wrote it is in running/restart_binding.h.
//
// The record is plain ASCII, bytes 0x20 to 0x7E alone, so that it passes unchanged through a
// host's ANSI strings in any code page, an NSIS string, an MSI property or a file:
//
//   P2R2;EE,image,arguments,folder;EE,...!IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII
//
// "P2R2" names the form (a later library tells its own by it); each copy is one entry after a
// semicolon, EE its show state (1 normal, 2 minimised, 3 maximised) and whether it ran elevated
// (0 or 1); the three texts follow, each after a comma, each character that is a letter, a digit
// or one of " .:\_-()/=+@#" as itself and every other UTF-16 unit as "~" and four upper-case
// hexadecimal digits, so that any path or argument, and the separators themselves, survive. A
// copy that was asked to close and was left running (with its own question or box open, not
// answering, or when the person stopped waiting) ends its entry with ",A", its process id (8
// upper-case hexadecimal digits) and its process's creation time (16, the FILETIME's high part
// first): the restart starts it only once that process has gone. An entry without that ending
// is a copy that closed, as the form has always had it. After "!" the record's one-time id, 32
// upper-case hexadecimal digits, under which its writer keeps the digest of everything before
// the "!". A record with no copy is the empty string.
#ifndef CHKPK2_RESTART_RECORD_H
#define CHKPK2_RESTART_RECORD_H

#include <windows.h>

// The longest record the library writes or reads, terminator included.
#define RESTART_RECORD_LIMIT 65536

// The digits of a record's id, and the room for them with a terminator.
#define RECORD_ID_DIGITS 32
#define RECORD_ID_SIZE (RECORD_ID_DIGITS + 1)

// How a copy's main window was shown, as the record keeps it.
enum ShownAs {
    SHOWN_NORMAL = 1,
    SHOWN_MINIMISED = 2,
    SHOWN_MAXIMISED = 3
};

// A record being written into a buffer of the caller's: the entries kept so far, and the entry
// of the copy being closed, written after them and kept only once that copy has closed.
struct RecordWriter {
    char *text;
    size_t size;    // bytes at text
    size_t length;  // the record's bytes kept so far, the form's name included; 0: no room at all
    size_t pending; // the end of the entry put for the copy being closed; 0 for none
    int kept;       // entries kept
};

// Starts an empty record in the size bytes at text.
void StartRecord(RecordWriter *writer, char *text, size_t size);

// Puts the entry of a copy after the entries kept, pending until it is kept. FALSE, with
// nothing pending, when it does not fit the buffer with the end of the record and the room to
// keep it as asked.
BOOL PutEntry(RecordWriter *writer, ShownAs shown, BOOL elevated, const WCHAR *image, const WCHAR *arguments,
              const WCHAR *folder);

// Puts the entries of a whole record (between its form's name and its "!") after the entries
// kept, and keeps them. FALSE, with none of them kept, when they do not fit.
BOOL PutEntriesOf(RecordWriter *writer, const char *entries, size_t length, int count);

// Keeps the entry put, if any: its copy has closed.
void KeepEntry(RecordWriter *writer);

// Keeps the entry put, if any, as asked: its copy was asked to close and runs on, as the process
// of this id created at this time.
void KeepEntryAsked(RecordWriter *writer, DWORD processId, const FILETIME *created);

// Drops the entry put, if any.
void DropEntry(RecordWriter *writer);

// Ends the record with its id (RECORD_ID_DIGITS upper-case hexadecimal digits), or writes the
// empty string when no entry was kept. The length of the part the binding covers (everything
// before the "!"), 0 for the empty record.
size_t EndRecord(RecordWriter *writer, const char *id);

// Whether a text is a record of this form.
enum RecordForm {
    RECORD_EMPTY,    // the empty string: no copy recorded
    RECORD_WHOLE,    // a whole record, every entry of which can be read
    RECORD_NOT_WHOLE // anything else: cut, altered so that it no longer reads, another form
};

// A whole record as ReadRecord finds it in its text.
struct RecordView {
    const char *entries; // the first entry's semicolon
    size_t entriesLength; // the bytes of the entries, up to the "!"
    size_t boundLength;  // the bytes the binding covers: the form's name and the entries
    const char *id;      // RECORD_ID_DIGITS digits, ending the text
    int count;           // entries
};

// Reads the text as a record; view is filled for a whole one.
RecordForm ReadRecord(const char *text, RecordView *view);

// A copy as an entry of the record names it; its texts lie in room the caller gives.
struct RecordedCopy {
    ShownAs shown;
    BOOL elevated;
    BOOL asked;       // left running after it was asked to close, as the process below
    DWORD processId;  // for an asked copy: its process id
    FILETIME created; // and its process's creation time
    WCHAR *image;
    WCHAR *arguments;
    WCHAR *folder;
};

// The room, in UTF-16 units, that the entry at `at` (its semicolon, in a whole record) takes
// with its three terminators.
size_t EntryUnits(const char *at);

// Reads the entry at *at of a whole record into copy, its texts one after another in room
// (EntryUnits units), and moves *at past it: to the next entry's semicolon or the record's "!".
void ReadEntry(const char **at, WCHAR *room, RecordedCopy *copy);

#endif
