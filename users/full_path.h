// Full paths in the "\\?\" form, which the wide file functions take at any length up to the
// platform's 32,767 characters, made from the ANSI folders the script passes.
#ifndef CHKPK2_FULL_PATH_H
#define CHKPK2_FULL_PATH_H

#include <windows.h>
#include <stddef.h>

// A path in a block from the process heap, with room after it for what the caller appends.
struct FullPath {
    WCHAR *text;   // the path, terminated; NULL when none was made
    size_t length; // its characters, without the terminator
    size_t size;   // WCHARs at text: at least length, the terminator and the room asked for
};

// Makes the full path of folder (ANSI, as the code page spells it) followed by tail (ASCII),
// with room characters to spare after its terminator. A relative or drive-relative folder is
// taken from the current folder as the platform does; "\\server\share\..." becomes
// "\\?\UNC\server\share\...", and a path already in the "\\?\" or "\\.\" form keeps it. FALSE,
// with nothing to free, when the path cannot be made (no memory, a path past the platform's
// limit, a folder the code page cannot convert).
BOOL MakeFullPath(FullPath *path, const char *folder, const char *tail, size_t room);

// Writes text, terminated, at offset `at` of the path's block when it fits there.
BOOL PutInFullPath(FullPath *path, size_t at, const WCHAR *text);

// Gives the path's block back to the heap; a path never made is left alone.
void FreeFullPath(FullPath *path);

#endif
