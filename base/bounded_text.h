// Bounded ANSI string operations. Every one is given the size of the buffer it writes into and
// never writes past it: a string that does not fit is refused whole (the destination keeps a
// valid string) and the call answers FALSE, so that callers treat it as a path that cannot be
// used rather than as another, shorter path.
#ifndef CHKPK2_BOUNDED_TEXT_H
#define CHKPK2_BOUNDED_TEXT_H

#include <windows.h>
#include <stddef.h>

// Copies source into dest. When it does not fit, dest becomes the empty string.
BOOL TextCopy(char *dest, size_t destSize, const char *source);

// Appends source to the string in dest. When the whole of it does not fit, dest is unchanged.
BOOL TextAppend(char *dest, size_t destSize, const char *source);

// TRUE when the last character of text (a whole character of the ANSI code page, so never the
// trail byte of a double-byte character) is a backslash.
BOOL TextEndsWithBackslash(const char *text);

// Formats with wsprintfA a format whose only conversions are "%s", taking arg1 and then arg2,
// after measuring that the result fits dest. When it does not fit, dest becomes the empty string.
BOOL FormatText(char *dest, size_t destSize, const char *format, const char *arg1, const char *arg2);

// The length of the string at text, ANSI or wide, reading no character at or past
// text + limit: the offset of its terminator, or limit when none lies within those characters.
template <typename Char> size_t TextLength(const Char *text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

// Copies as much of the first sourceLength bytes of source (which need no terminator) as fits
// dest with a terminator, cut after a whole character of the ANSI code page, never between the
// two bytes of a double-byte character. TRUE when all sourceLength bytes fitted.
BOOL TextCopyCut(char *dest, size_t destSize, const char *source, size_t sourceLength);

// Writes the ANSI spelling of the first wideLength characters of wide (-1: up to its terminator,
// which is written too) into dest, at most destSize bytes. Answers the bytes written, or 0 when
// they do not fit or the code page cannot spell every character exactly: a best fit (a Latin O
// for a Greek capital omega) or the default character would name something else. Where the ANSI
// code page is UTF-8 it spells all valid text.
int TextFromWide(const WCHAR *wide, int wideLength, char *dest, int destSize);

#endif
