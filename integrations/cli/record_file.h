// The file that holds the restart record between chkpk2 close and chkpk2 restart: made new, for
// the caller alone, and read back only when nobody else could have written it.
#ifndef CHKPK2_RECORD_FILE_H
#define CHKPK2_RECORD_FILE_H

#include <windows.h>

enum RecordFileOpen {
    RECORD_FILE_OPEN,        // the handle is the file's
    RECORD_FILE_EXISTS,      // close: a file (or a link) of that name exists already
    RECORD_FILE_SHARED,      // restart: another account owns it, or may write it, or it is a link
    RECORD_FILE_UNAVAILABLE  // it cannot be made, opened or its security read
};

// Makes the file new, for writing, readable and writable by the caller's account alone (a
// protected DACL with one entry), never through a link and never over a file that exists.
RecordFileOpen CreateRecordFile(const WCHAR *path, HANDLE *file);

// TRUE when path names a folder for the record rather than the file itself: it ends in a
// backslash or a slash, or names a folder that exists.
BOOL NamesRecordFolder(const WCHAR *path);

// The room, in characters, for the full path of a record file made in a folder.
#define RECORD_NAME_ROOM (MAX_PATH + 32)

// Makes a record file as CreateRecordFile does, in folder, under a name of its own
// (pk2restart-PPPPPPPP-NNNNNNNN.txt: this process's id, then a number tried until a name is
// free), so that two updates at once never share a record. Its full path goes to name
// (RECORD_NAME_ROOM characters). RECORD_FILE_EXISTS only when no name was free.
RecordFileOpen CreateRecordFileIn(const WCHAR *folder, WCHAR (&name)[RECORD_NAME_ROOM], HANDLE *file);

// Opens the file to read and empty it, held so that nobody else opens it meanwhile, once its
// owner is the caller's account, Administrators or SYSTEM and its DACL lets nobody else write
// it. A link is refused.
RecordFileOpen OpenRecordFile(const WCHAR *path, HANDLE *file);

#endif
