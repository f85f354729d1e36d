// The record of the copies a closing closed, from which they are started again: for each copy
// its image's full path, its command-line arguments, its current folder, its main window's show
// state and whether it ran elevated.
//
// The record is plain ASCII, bytes 0x20 to 0x7E alone, so that it passes unchanged through a
// host's ANSI strings in any code page, an NSIS string, an MSI property or a file:
//
//   P2R1;EEimage,arguments,folder;EE...!CCCCCCCC
//
// "P2R1" names the form (a later library tells its own by it); each copy is one entry after a
// semicolon, EE its show state (1 normal, 2 minimised, 3 maximised) and whether it ran elevated
// (0 or 1); the three texts follow, each character that is a letter, a digit or one of
// " .:\_-()/=+@#" as itself and every other UTF-16 unit as "~" and four upper-case hexadecimal
// digits, so that any path or argument, and the separators themselves, survive. After "!" the
// FNV-1a hash of everything before it, in eight upper-case hexadecimal digits: a record cut or
// altered anywhere is refused whole. A record with no copy is the empty string.
#ifndef CHKPK2_RESTART_RECORD_H
#define CHKPK2_RESTART_RECORD_H

#include <windows.h>

// The longest record the library writes or reads, terminator included.
#define RESTART_RECORD_LIMIT 65536

// How a copy's main window was shown, as the record keeps it.
enum ShownAs {
    SHOWN_NORMAL = 1,
    SHOWN_MINIMISED = 2,
    SHOWN_MAXIMISED = 3
};

// A record being written into a buffer of the caller's: the entries kept so far, and the entry
// of the copy being closed, written after them and kept only once that copy has closed.
struct RestartRecord {
    char *text;
    size_t size;    // bytes at text
    size_t length;  // the record's bytes kept so far, the form's name included
    size_t pending; // the end of the entry taken for the copy being closed; 0 for none
    int kept;       // entries kept
};

// Starts an empty record in the size bytes at text.
void StartRecord(RestartRecord *record, char *text, size_t size);

// Carries on from an earlier record (empty, or a whole one of this form), whose entries are kept
// first. FALSE when it is no such record, or does not fit: the record then stays empty.
BOOL ContinueRecord(RestartRecord *record, const char *earlier);

// Takes the entry of the copy whose process this is, as it is now, after the entries kept:
// nothing when its process cannot be read (a 64-bit copy read by the 32-bit library, a copy
// with higher rights than the host) or the entry does not fit the buffer with the end of the
// record. shown: how its main window is shown.
void TakeEntry(RestartRecord *record, DWORD processId, ShownAs shown);

// Drops the entry taken, if any.
void DropEntry(RestartRecord *record);

// Keeps the entry taken, if any: its copy has closed.
void KeepEntry(RestartRecord *record);

// Ends the record: its hash after the entries kept, or the empty string when none was kept.
void EndRecord(RestartRecord *record);

// A copy as an entry of the record names it, its texts in a block of the process heap.
struct RecordedCopy {
    ShownAs shown;
    BOOL elevated;
    WCHAR *image;
    WCHAR *arguments;
    WCHAR *folder;
};

// TRUE when the text is a whole record of this form, every entry of which can be read.
BOOL RecordIsWhole(const char *text);

// Where the entries of a whole record begin: each begins with a semicolon, and the record's
// end with "!".
const char *RecordEntries(const char *record);

// Reads the entry at *at of a whole record into copy, whose texts are put in one block of the
// process heap that the caller gives back with HeapFree(GetProcessHeap(), 0, copy->image), and
// moves *at past it. FALSE when memory runs out.
BOOL ReadEntry(const char **at, RecordedCopy *copy);

// TRUE when the process runs elevated (with the rights of an administrator that Windows gives
// only on asking); FALSE when it does not, or its token cannot be read.
BOOL ProcessElevated(HANDLE process);

#endif
