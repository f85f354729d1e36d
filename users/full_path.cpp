#include "users/full_path.h"
#include "base/bounded_text.h"

// The longest path the wide file functions take, in characters.
#define FULL_PATH_LIMIT 32767
// The longest prefix a full path is given: "\\?\UNC\" in place of a share's leading "\\".
#define PREFIX_ROOM 8

BOOL PutInFullPath(FullPath *path, size_t at, const WCHAR *text)
{
    // A text that does not end within the block cannot fit it.
    size_t length = TextLength(text, path->size);
    if (at > path->size || length >= path->size - at)
        return FALSE;
    for (size_t i = 0; i <= length; ++i)
        path->text[at + i] = text[i]; // fits: measured above, terminator included
    return TRUE;
}

void FreeFullPath(FullPath *path)
{
    if (path->text != NULL)
        HeapFree(GetProcessHeap(), 0, path->text);
    path->text = NULL;
}

static BOOL StartsWith(const WCHAR *text, const WCHAR *start)
{
    for (; *start != L'\0'; ++start, ++text) {
        if (*text != *start)
            return FALSE;
    }
    return TRUE;
}

// The folder and its tail as one wide string, in a block from the heap; NULL when it cannot be
// made.
static WCHAR *WidenFolder(HANDLE heap, const char *folder, const char *tail)
{
    int folderChars = MultiByteToWideChar(CP_ACP, 0, folder, -1, NULL, 0); // with its terminator
    size_t tailLength = (size_t)lstrlenA(tail);
    if (folderChars <= 0 || (size_t)folderChars + tailLength > FULL_PATH_LIMIT)
        return NULL;
    WCHAR *wide = (WCHAR *)HeapAlloc(heap, 0, ((size_t)folderChars + tailLength) * sizeof(WCHAR));
    if (wide == NULL)
        return NULL;
    // Fits: measured above.
    if (MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, folderChars) != folderChars) {
        HeapFree(heap, 0, wide);
        return NULL;
    }
    // The tail is ASCII, one character a byte; it takes the place of the folder's terminator.
    for (size_t i = 0; i <= tailLength; ++i)
        wide[(size_t)folderChars - 1 + i] = (WCHAR)(BYTE)tail[i]; // fits: measured above
    return wide;
}

BOOL MakeFullPath(FullPath *path, const char *folder, const char *tail, size_t room)
{
    path->text = NULL;
    path->length = 0;
    path->size = 0;
    HANDLE heap = GetProcessHeap();
    WCHAR *given = WidenFolder(heap, folder, tail);
    if (given == NULL)
        return FALSE;

    // Measured first (with its terminator), then written after room for the longest prefix.
    DWORD needed = GetFullPathNameW(given, 0, NULL, NULL);
    WCHAR *block = NULL;
    size_t size = PREFIX_ROOM + (size_t)needed + room;
    if (needed > 0 && needed <= FULL_PATH_LIMIT && room <= FULL_PATH_LIMIT)
        block = (WCHAR *)HeapAlloc(heap, 0, size * sizeof(WCHAR));
    DWORD length = 0;
    if (block != NULL)
        length = GetFullPathNameW(given, needed, block + PREFIX_ROOM, NULL);
    HeapFree(heap, 0, given);
    // The current folder may have changed between the two calls: a path that no longer fits
    // is one that cannot be made.
    if (length == 0 || length >= needed) {
        if (block != NULL)
            HeapFree(heap, 0, block);
        return FALSE;
    }

    const WCHAR *full = block + PREFIX_ROOM;
    const WCHAR *prefix;
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
        prefix = L""; // already a path the platform takes as it is
    } else if (StartsWith(full, L"\\\\")) {
        prefix = L"\\\\?\\UNC"; // the share's first backslash makes way for it
        ++full;
        --length;
    } else {
        prefix = L"\\\\?\\";
    }
    size_t prefixLength = TextLength(prefix, PREFIX_ROOM);
    // Moved down to follow the prefix: the copy goes forward and never overtakes its source.
    for (size_t i = 0; i < prefixLength; ++i)
        block[i] = prefix[i];
    for (size_t i = 0; i <= length; ++i)
        block[prefixLength + i] = full[i]; // within the block: prefixLength + length < PREFIX_ROOM + needed
    path->text = block;
    path->length = prefixLength + length;
    path->size = size;
    return TRUE;
}
