#include "integrations/cli/restart_commands.h"
#include "running/restart_copies.h"
#include "running/restart_record.h"
#include "running/running_check.h"

int CloseCommand(const Console *console, BOOL quiet, const WCHAR *file, LANGID language)
{
    HANDLE heap = GetProcessHeap();
    HANDLE out = NULL;
    char *text = NULL;
    RestartRecord record;
    CloseRequest request = { quiet, NULL, language };
    if (file != NULL) {
        // The file is made first: a record that could not be kept would leave the copies closed
        // for good.
        out = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (out == INVALID_HANDLE_VALUE)
            return Fail(console, L"chkpk2: the record file cannot be written; nothing was closed");
        text = (char *)HeapAlloc(heap, 0, RESTART_RECORD_LIMIT);
        if (text == NULL) {
            CloseHandle(out);
            return Fail(console, L"chkpk2: out of memory; nothing was closed");
        }
        StartRecord(&record, text, RESTART_RECORD_LIMIT);
        request.record = &record;
    }
    if (!quiet)
        UseUpStartupShowCommand();
    int running = CloseRunningCopies(NULL, &request);
    WriteTextLine(&console->out, running ? L"Pakrel2 is still running." : L"Pakrel2 is not running.");
    if (file != NULL) {
        EndRecord(&record);
        DWORD length = (DWORD)lstrlenA(text), written = 0;
        // Bounded by the record's length, within its buffer.
        if (!WriteFile(out, text, length, &written, NULL) || written != length)
            running = Fail(console, L"chkpk2: the record file cannot be written");
        CloseHandle(out);
        HeapFree(heap, 0, text);
    }
    return running;
}

int RestartCommand(const Console *console, const WCHAR *file)
{
    HANDLE in = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (in == INVALID_HANDLE_VALUE)
        return Fail(console, L"chkpk2: the record file cannot be read");
    HANDLE heap = GetProcessHeap();
    char *text = (char *)HeapAlloc(heap, 0, RESTART_RECORD_LIMIT);
    int result = EXIT_CANNOT_CHECK;
    DWORD read = 0;
    // Bounded by the buffer, less its terminator: a file that fills it holds no record of the
    // library's, which starts nothing.
    if (text == NULL || !ReadFile(in, text, RESTART_RECORD_LIMIT - 1, &read, NULL)) {
        Fail(console, L"chkpk2: the record file cannot be read");
    } else {
        // A line end after the record, as an editor may leave one, is no part of it.
        while (read > 0 && (text[read - 1] == '\n' || text[read - 1] == '\r'))
            --read;
        text[read] = '\0';
        result = read < RESTART_RECORD_LIMIT - 1 ? RestartCopies(text) : 1;
        // Used up: each copy is started once, whatever came of it.
        SetFilePointer(in, 0, NULL, FILE_BEGIN);
        SetEndOfFile(in);
        WriteTextLine(&console->out, result == 0 ? L"Every copy of Pakrel2 recorded was started again."
                                                 : L"A copy of Pakrel2 recorded could not be started again.");
    }
    HeapFree(heap, 0, text);
    CloseHandle(in);
    return result;
}
