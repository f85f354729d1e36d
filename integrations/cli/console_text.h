// Writing lines to the program's standard output and error. On a console the text is written
// in wide characters (WriteConsoleW), so every name reads right whatever the console's code
// page. Redirected to a file or a pipe, it is written in the console's output code page (the
// OEM code page when the program has no console): the code page in which cmd's "for /f" and
// "type" and PowerShell read a program's output, and in which the console would have shown it;
// "chcp 65001" makes that UTF-8. A line that code page cannot spell exactly is not written:
// a name with "?" in place of a letter would name another user or folder.
#ifndef CHKPK2_CONSOLE_TEXT_H
#define CHKPK2_CONSOLE_TEXT_H

#include <windows.h>
#include <stddef.h>

struct Output {
    HANDLE handle;   // NULL when the program has no such handle: nothing is written
    BOOL console;    // a console: wide characters
    UINT codePage;   // otherwise, the code page of the bytes written
};

// The output for STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
void OpenOutput(Output *output, DWORD which);

// Writes the first length characters of text and a line end (CR LF). TRUE when the line was
// written; FALSE when it could not be, or (redirected) when the code page cannot spell it
// exactly, and then nothing of it is written.
BOOL WriteLine(const Output *output, const WCHAR *text, size_t length);

// The same for a terminated string.
BOOL WriteTextLine(const Output *output, const WCHAR *text);

// TRUE when the output is there and WriteTextLine could write text exactly: on a console, or in
// a code page that spells it.
BOOL CanWriteTextLine(const Output *output, const WCHAR *text);

#endif
