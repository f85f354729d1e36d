// Text between the wide characters of a command line, a console or an installer and the code
// pages of the library (ANSI) and of a console. A string passes from wide characters to a code
// page only when that code page spells it exactly: a near spelling (C:\Omega for C:\Ωmega, or
// "?" in place of a letter) would name another folder or another user.
#ifndef CHKPK2_EXACT_TEXT_H
#define CHKPK2_EXACT_TEXT_H

#include <windows.h>
#include <stddef.h>

// The longest text converted, in characters: a folder the wide file functions take, or a
// user list the library gives, is far shorter.
#define EXACT_TEXT_LIMIT (1024 * 1024)

// The first length characters of wide (which need no terminator) in the code page, terminated,
// in a block from the process heap that FreeText gives back; *bytes (when not NULL) is set to
// its length without the terminator. NULL when the code page cannot spell the text exactly
// (converted back, it would not be the same characters), when it is longer than
// EXACT_TEXT_LIMIT, or when memory runs out.
char *ToCodePageExactly(UINT codePage, const WCHAR *wide, size_t length, size_t *bytes);

// The first length bytes of a string of the ANSI code page (as the library gives names and
// folders) in wide characters, terminated, in a block from the process heap that FreeText gives
// back; NULL when memory runs out or the text is longer than EXACT_TEXT_LIMIT. Every string of
// the code page has its wide spelling, so nothing is lost.
WCHAR *WideFromAnsi(const char *ansi, size_t length);

// Gives a block of these functions back to the heap; NULL is left alone.
void FreeText(void *text);

#endif
