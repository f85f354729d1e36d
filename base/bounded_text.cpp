#include "base/bounded_text.h"

// wsprintfA writes at most this many bytes, terminator included, whatever the buffer.
static const size_t WSPRINTF_LIMIT = 1024;

BOOL TextCopy(char *dest, size_t destSize, const char *source)
{
    if (destSize == 0)
        return FALSE;
    if ((size_t)lstrlenA(source) >= destSize) {
        dest[0] = '\0';
        return FALSE;
    }
    lstrcpyA(dest, source); // fits: measured above
    return TRUE;
}

BOOL TextAppend(char *dest, size_t destSize, const char *source)
{
    size_t used = (size_t)lstrlenA(dest);
    if (used + (size_t)lstrlenA(source) >= destSize)
        return FALSE;
    lstrcpyA(dest + used, source); // fits: measured above
    return TRUE;
}

BOOL TextEndsWithBackslash(const char *text)
{
    if (text[0] == '\0')
        return FALSE;
    const char *end = text + lstrlenA(text);
    return *CharPrevA(text, end) == '\\';
}

BOOL FormatText(char *dest, size_t destSize, const char *format, const char *arg1, const char *arg2)
{
    const char *args[2] = { arg1, arg2 };
    size_t needed = 0;
    int used = 0;
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (used == 2 || args[used] == NULL)
                return FALSE; // more conversions than arguments: a caller's mistake
            needed += (size_t)lstrlenA(args[used++]);
            ++p;
        } else {
            ++needed;
        }
    }
    if (destSize == 0)
        return FALSE;
    if (needed >= destSize || needed >= WSPRINTF_LIMIT) {
        dest[0] = '\0';
        return FALSE;
    }
    wsprintfA(dest, format, arg1, arg2); // fits: measured above, terminator included
    return TRUE;
}

BOOL TextCopyCut(char *dest, size_t destSize, const char *source, size_t sourceLength)
{
    if (destSize == 0)
        return FALSE;
    // Walk whole characters while they fit the room before the terminator. A lead byte whose
    // trail byte is missing from the source is taken as the single byte it is.
    size_t room = destSize - 1;
    if (room > 0x7FFFFFFE)
        room = 0x7FFFFFFE; // lstrcpynA counts in an int
    // A source that fits is copied whole; only a cut needs the walk.
    size_t kept = sourceLength <= room ? sourceLength : 0;
    while (kept < sourceLength) {
        size_t step = (IsDBCSLeadByte((BYTE)source[kept]) && kept + 1 < sourceLength) ? 2 : 1;
        if (kept + step > room)
            break;
        kept += step;
    }
    // lstrcpynA copies at most kept bytes and stops early at a terminator in the source.
    lstrcpynA(dest, source, (int)(kept + 1));
    return kept == sourceLength;
}

int TextFromWide(const WCHAR *wide, int wideLength, char *dest, int destSize)
{
    BOOL spelledOtherwise = FALSE;
    // Where the ANSI code page is UTF-8, the platform refuses both the best-fit flag and the
    // question whether a default character was used; it is asked instead to refuse text that is
    // not valid (a lone surrogate). Bounded by destSize.
    BOOL utf8 = GetACP() == CP_UTF8;
    int written = WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, wideLength,
        dest, destSize, NULL, utf8 ? NULL : &spelledOtherwise);
    return spelledOtherwise ? 0 : written;
}
