// chkpk2 close --remember FILE and chkpk2 restart FILE: the file is made new for the caller alone
// before anything is closed, and read back only when nobody else could have written it. What was
// closed, left running or refused is said on standard error, one line each.
#include "integrations/cli/restart_commands.h"
#include "integrations/cli/console_text.h"
#include "integrations/cli/record_file.h"
#include "integrations/shared/restart_texts.h"
#include "running/close_for_update.h"
#include "running/restart_from_record.h"
#include "users/app_path.h"

// Writes "chkpk2: " and the parts to standard error as one line. A line that finds no memory is
// not written.
static void SayParts(const Console *console, const WCHAR *first, const WCHAR *second = L"", const WCHAR *third = L"",
                     const WCHAR *fourth = L"")
{
    const WCHAR *parts[5] = { L"chkpk2: ", first, second, third, fourth };
    size_t length = 1;
    for (int i = 0; i < 5; ++i)
        length += (size_t)lstrlenW(parts[i]);
    WCHAR *line = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, length * sizeof(WCHAR));
    if (line == NULL)
        return;
    line[0] = L'\0';
    for (int i = 0; i < 5; ++i)
        lstrcatW(line, parts[i]); // fits: measured above
    WriteTextLine(&console->err, line);
    HeapFree(GetProcessHeap(), 0, line);
}

int CloseCommand(const Console *console, BOOL quiet, const WCHAR *file, HWND owner, LANGID language)
{
    HANDLE heap = GetProcessHeap();
    HANDLE out = INVALID_HANDLE_VALUE;
    UpdateCloseRequest request = { quiet, language, owner, NULL, 0, NULL, NULL, owner != NULL };
    if (file != NULL) {
        // The file is made first: a record that could not be kept would leave the copies closed
        // for good.
        RecordFileOpen made = CreateRecordFile(file, &out);
        if (made == RECORD_FILE_EXISTS)
            return Fail(console, L"chkpk2: the record file exists already; the record goes only to a new file (nothing was closed)");
        if (made != RECORD_FILE_OPEN)
            return Fail(console, L"chkpk2: the record file cannot be written; nothing was closed");
        request.record = (char *)HeapAlloc(heap, 0, RESTART_RECORD_LIMIT);
        request.recordSize = RESTART_RECORD_LIMIT;
        if (request.record == NULL) {
            CloseHandle(out);
            DeleteFileW(file);
            return Fail(console, L"chkpk2: out of memory; nothing was closed");
        }
    }
    if (!quiet)
        UseUpStartupShowCommand();
    UpdateCloseReport report;
    int running = CloseForUpdate(&request, &report);
    WriteTextLine(&console->out, running ? L"Pakrel2 is still running." : L"Pakrel2 is not running.");
    if (file != NULL) {
        if (!report.bound)
            SayParts(console, L"the record cannot be kept safe from other programs; ", report.recorded > 0 ? L"no copy closed will start again" : L"nothing was closed", L"");
        if (report.unreadable > 0)
            SayParts(console, L"a copy of Pakrel2 was left running: it could not be recorded (another account's, or a 64-bit copy), ",
                     L"so it could not be started again", L"");
        if (report.leftOut > 0)
            SayParts(console, L"a copy of Pakrel2 was left running: it did not fit the record, so it could not be started again", L"", L"");
        if (report.asked > 0)
            SayParts(console, L"a copy of Pakrel2 asked to close was left running (a question or box of its own open, not answering, ",
                     L"or no longer waited for): it is recorded, and starts again once it has closed", L"");
        DWORD length = (DWORD)lstrlenA(request.record), written = 0;
        // Bounded by the record's length, within its buffer.
        if (!WriteFile(out, request.record, length, &written, NULL) || written != length)
            running = Fail(console, L"chkpk2: the record file cannot be written");
        CloseHandle(out);
        HeapFree(heap, 0, request.record);
    }
    return running;
}

// Says each entry that was not started at once, and why.
static void TellEntry(void *context, EntryOutcome outcome, const RecordedCopy *copy)
{
    if (outcome != ENTRY_STARTED)
        SayParts((const Console *)context, L"the copy of Pakrel2 recorded as ", copy->image, L" was ", EntryOutcomeText(outcome));
}

int RestartCommand(const Console *console, const WCHAR *file, BOOL afterReboot)
{
    HANDLE in = INVALID_HANDLE_VALUE;
    RecordFileOpen opened = OpenRecordFile(file, &in);
    if (opened == RECORD_FILE_SHARED)
        return Fail(console, L"chkpk2: the record file could have been written by another account, or is a link; nothing was started");
    if (opened != RECORD_FILE_OPEN)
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
        // Only the registered installation's own image is started.
        char folder[REGISTERED_FOLDER_SIZE];
        ReadRegisteredFolder(folder, sizeof folder);
        RestartReport report = { RECORD_CHECK_EMPTY, 0, { 0 }, TellEntry, (void *)console, NULL, afterReboot };
        result = read < RESTART_RECORD_LIMIT - 1 ? RestartFromRecord(text, folder, &report) : 1;
        if (read >= RESTART_RECORD_LIMIT - 1)
            report.record = RECORD_CHECK_NOT_WHOLE;
        if (RecordCheckText(report.record)[0] != L'\0')
            SayParts(console, RecordCheckText(report.record), L"", L"");
        // Used up: each copy is started once, whatever came of it.
        SetFilePointer(in, 0, NULL, FILE_BEGIN);
        SetEndOfFile(in);
        WriteTextLine(&console->out, result != 0 ? L"A copy of Pakrel2 recorded could not be started again."
                                     : report.outcomes[ENTRY_AFTER_REBOOT] > 0 ? L"Every copy of Pakrel2 recorded starts again after the reboot."
                                                                             : L"Every copy of Pakrel2 recorded was started again.");
    }
    if (text != NULL)
        HeapFree(heap, 0, text);
    CloseHandle(in);
    return result;
}
