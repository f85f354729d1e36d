#include "integrations/cli/console_text.h"
#include "base/bounded_text.h"
#include "integrations/shared/exact_text.h"

// Characters one WriteConsoleW call takes: older consoles refuse a write of more than 64 KiB.
#define CONSOLE_CHUNK 8192

void OpenOutput(Output *output, DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    output->handle = handle == INVALID_HANDLE_VALUE ? NULL : handle;
    DWORD mode = 0;
    output->console = output->handle != NULL && GetConsoleMode(output->handle, &mode);
    output->codePage = GetConsoleOutputCP();
    if (output->codePage == 0)
        output->codePage = GetOEMCP(); // no console: the code page one would have
}

static BOOL WriteToConsole(HANDLE console, const WCHAR *text, size_t length)
{
    while (length > 0) {
        DWORD chunk = length > CONSOLE_CHUNK ? CONSOLE_CHUNK : (DWORD)length;
        // A pair of surrogates is written whole, in one chunk.
        if (chunk < length && chunk > 1 && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF)
            --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, text, chunk, &written, NULL) || written == 0)
            return FALSE;
        text += written;
        length -= written;
    }
    return TRUE;
}

static BOOL WriteBytes(HANDLE file, const char *bytes, size_t length)
{
    while (length > 0) {
        DWORD chunk = length > 0x10000000 ? 0x10000000 : (DWORD)length;
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, NULL) || written == 0)
            return FALSE;
        bytes += written;
        length -= written;
    }
    return TRUE;
}

BOOL WriteLine(const Output *output, const WCHAR *text, size_t length)
{
    if (output->handle == NULL)
        return FALSE;
    if (output->console)
        return WriteToConsole(output->handle, text, length) && WriteToConsole(output->handle, L"\r\n", 2);
    size_t bytes = 0;
    char *line = ToCodePageExactly(output->codePage, text, length, &bytes);
    if (line == NULL)
        return FALSE;
    BOOL written = WriteBytes(output->handle, line, bytes) && WriteBytes(output->handle, "\r\n", 2);
    FreeText(line);
    return written;
}

BOOL WriteTextLine(const Output *output, const WCHAR *text)
{
    return WriteLine(output, text, TextLength(text, EXACT_TEXT_LIMIT + 1));
}

BOOL CanWriteTextLine(const Output *output, const WCHAR *text)
{
    if (output->handle == NULL)
        return FALSE;
    if (output->console)
        return TRUE;
    char *line = ToCodePageExactly(output->codePage, text, TextLength(text, EXACT_TEXT_LIMIT + 1), NULL);
    BOOL spelled = line != NULL;
    FreeText(line);
    return spelled;
}
