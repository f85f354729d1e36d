// The restart record: its entries taken from a copy's process just before the copy is asked to
// close, written in the record's ASCII form, and read back, checked whole before anything of it
// is believed.
//
// A copy's command line and current folder are in its process parameters, which its process
// environment block points at: read there, in the 32-bit layout of the copies this 32-bit
// library reads (a 64-bit copy on 64-bit Windows is closed all the same, and left out).
#include "running/restart_record.h"

#include <winternl.h>

// The record's form, and its end: "!", the hash in eight digits, and the terminator.
static const char RECORD_FORM[] = "P2R1";
#define RECORD_FORM_LENGTH 4
#define RECORD_END_SIZE 10

// The fields of a 32-bit process's environment block and parameters that are read.
#define PEB_PARAMETERS 0x10
#define PARAMETERS_FOLDER 0x24
#define PARAMETERS_COMMAND_LINE 0x40
#define PARAMETERS_READ 0x48

// A UNICODE_STRING as a 32-bit process lays it out.
struct RemoteText {
    USHORT bytes;
    USHORT room;
    DWORD at;
};

static const char HEX[] = "0123456789ABCDEF";

// Characters that stand for themselves in the record's texts; every other unit is escaped.
// None of them means anything to a command interpreter, an MSI property's formatting or NSIS.
static BOOL IsPlain(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return TRUE;
    for (const char *p = " .:\\_-()/=+@#"; *p != '\0'; ++p)
        if (*p == c)
            return TRUE;
    return FALSE;
}

static DWORD Hash(const char *text, size_t length)
{
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ (BYTE)text[i]) * 16777619u;
    return hash;
}

// ---- Writing

// The entry being taken, written after the entries kept. Each byte is written only while it
// fits with the record's end; the count goes on, so that an entry that does not fit is seen at
// its end.
struct EntryWriter {
    char *text;
    size_t at;    // the next byte's place
    size_t limit; // the first place the entry may not take
};

static void Put(EntryWriter *writer, char c)
{
    if (writer->at < writer->limit)
        writer->text[writer->at] = c; // below limit, within the buffer: tested
    ++writer->at;
}

static void PutHex(EntryWriter *writer, DWORD value, int digits)
{
    while (digits-- > 0)
        Put(writer, HEX[(value >> (4 * digits)) & 0xF]);
}

// Writes the first length units of text, each plain character as itself and every other unit
// escaped.
static void PutText(EntryWriter *writer, const WCHAR *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        WCHAR unit = text[i];
        if (unit < 0x80 && IsPlain((char)unit)) {
            Put(writer, (char)unit);
        } else {
            Put(writer, '~');
            PutHex(writer, unit, 4);
        }
    }
}

// Reads size bytes of the copy's memory at address into the buffer, which holds them. TRUE when
// all were read.
static BOOL ReadRemote(HANDLE process, ULONG_PTR address, void *into, SIZE_T size)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, (LPCVOID)address, into, size, &read) && read == size;
}

// A text of the copy's process, terminated, in a block of the process heap; NULL when it cannot
// be read.
static WCHAR *ReadRemoteText(HANDLE process, const RemoteText *text, HANDLE heap)
{
    WCHAR *copy = (WCHAR *)HeapAlloc(heap, 0, text->bytes + sizeof(WCHAR));
    if (copy == NULL)
        return NULL;
    // Bounded by the block's size: the text's bytes, then the terminator.
    if (!ReadRemote(process, text->at, copy, text->bytes)) {
        HeapFree(heap, 0, copy);
        return NULL;
    }
    copy[text->bytes / sizeof(WCHAR)] = L'\0';
    return copy;
}

// The arguments of a command line: what follows the program's name, as the platform and the C
// runtime read it (up to the closing quote when it starts with one, else up to the first
// blank), and the blanks after it.
static const WCHAR *Arguments(const WCHAR *line)
{
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line != L'\0')
            ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// Writes ",arguments,folder" from the copy's process parameters. FALSE when they cannot be read.
static BOOL PutParameters(EntryWriter *writer, HANDLE process)
{
    // The 32-bit library reads only a 32-bit copy: on 64-bit Windows a 64-bit copy's
    // environment block is laid out otherwise.
    BOOL selfWow64 = FALSE, copyWow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &selfWow64) || !IsWow64Process(process, &copyWow64) ||
        selfWow64 != copyWow64)
        return FALSE;
    PROCESS_BASIC_INFORMATION basic;
    DWORD parametersAt = 0;
    BYTE parameters[PARAMETERS_READ];
    // Each read is bounded by the size of what it reads into.
    if (!NT_SUCCESS(NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, NULL)) ||
        !ReadRemote(process, (ULONG_PTR)basic.PebBaseAddress + PEB_PARAMETERS, &parametersAt, sizeof parametersAt) ||
        !ReadRemote(process, parametersAt, parameters, sizeof parameters))
        return FALSE;
    HANDLE heap = GetProcessHeap();
    WCHAR *line = ReadRemoteText(process, (const RemoteText *)(parameters + PARAMETERS_COMMAND_LINE), heap);
    if (line == NULL)
        return FALSE;
    WCHAR *folder = ReadRemoteText(process, (const RemoteText *)(parameters + PARAMETERS_FOLDER), heap);
    if (folder != NULL) {
        const WCHAR *arguments = Arguments(line);
        Put(writer, ',');
        PutText(writer, arguments, (size_t)lstrlenW(arguments));
        Put(writer, ',');
        PutText(writer, folder, (size_t)lstrlenW(folder));
        HeapFree(heap, 0, folder);
    }
    HeapFree(heap, 0, line);
    return folder != NULL;
}

void StartRecord(RestartRecord *record, char *text, size_t size)
{
    record->text = text;
    record->size = size;
    record->pending = 0;
    record->kept = 0;
    record->length = 0; // no entry fits
    if (size > RECORD_FORM_LENGTH + RECORD_END_SIZE) {
        lstrcpyA(text, RECORD_FORM); // fits: measured above
        record->length = RECORD_FORM_LENGTH;
    }
}

BOOL ContinueRecord(RestartRecord *record, const char *earlier)
{
    if (earlier[0] == '\0')
        return TRUE;
    if (record->length == 0 || !RecordIsWhole(earlier))
        return FALSE;
    // The entries without the record's end, "!" and the hash's eight digits.
    size_t length = (size_t)lstrlenA(earlier) - (RECORD_END_SIZE - 1);
    if (length + RECORD_END_SIZE > record->size)
        return FALSE;
    lstrcpynA(record->text, earlier, (int)length + 1); // within size: measured above
    record->length = length;
    record->kept = 1;
    return TRUE;
}

void TakeEntry(RestartRecord *record, DWORD processId, ShownAs shown)
{
    record->pending = 0;
    if (record->length == 0)
        return;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (process == NULL)
        return;
    WCHAR image[MAX_PATH];
    DWORD imageLength = MAX_PATH; // the buffer's characters; the path's on return
    EntryWriter writer = { record->text, record->length, record->size - RECORD_END_SIZE };
    if (QueryFullProcessImageNameW(process, 0, image, &imageLength)) {
        Put(&writer, ';');
        Put(&writer, (char)('0' + shown));
        Put(&writer, ProcessElevated(process) ? '1' : '0');
        Put(&writer, ',');
        PutText(&writer, image, imageLength);
        if (PutParameters(&writer, process) && writer.at <= writer.limit)
            record->pending = writer.at;
    }
    CloseHandle(process);
}

void DropEntry(RestartRecord *record)
{
    record->pending = 0;
}

void KeepEntry(RestartRecord *record)
{
    if (record->pending == 0)
        return;
    record->length = record->pending;
    record->pending = 0;
    ++record->kept;
}

void EndRecord(RestartRecord *record)
{
    if (record->kept == 0) {
        if (record->size > 0)
            record->text[0] = '\0';
        return;
    }
    // Fits: every entry was kept with room for the record's end.
    char *end = record->text + record->length;
    DWORD hash = Hash(record->text, record->length);
    *end++ = '!';
    for (int digit = 7; digit >= 0; --digit)
        *end++ = HEX[(hash >> (4 * digit)) & 0xF];
    *end = '\0';
}

// ---- Reading

// The value of the digits hexadecimal digits at text, upper case; FALSE when they are not.
static BOOL ReadHex(const char *text, int digits, DWORD *value)
{
    *value = 0;
    for (int i = 0; i < digits; ++i) {
        char c = text[i];
        DWORD digit;
        if (c >= '0' && c <= '9')
            digit = (DWORD)(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = (DWORD)(c - 'A' + 10);
        else
            return FALSE;
        *value = *value * 16 + digit;
    }
    return TRUE;
}

// Reads the entry at text (past its semicolon), writing its three texts one after another,
// each terminated, at out when it is not NULL. The end of the entry (its next semicolon, or the
// record's "!"), or NULL when it is not an entry of this form.
static const char *ParseEntry(const char *text, WCHAR *out, RecordedCopy *copy)
{
    if (text[0] < '1' || text[0] > '3' || (text[1] != '0' && text[1] != '1'))
        return NULL;
    if (copy != NULL) {
        copy->shown = (ShownAs)(text[0] - '0');
        copy->elevated = text[1] == '1';
    }
    text += 2;
    WCHAR **fields[3] = { NULL, NULL, NULL };
    if (copy != NULL) {
        fields[0] = &copy->image;
        fields[1] = &copy->arguments;
        fields[2] = &copy->folder;
    }
    for (int field = 0; field < 3; ++field) {
        if (*text++ != ',')
            return NULL;
        if (out != NULL)
            *fields[field] = out;
        while (*text != ',' && *text != ';' && *text != '!') {
            DWORD unit = (BYTE)*text;
            if (unit == '~') {
                // A terminator within the digits ends the reading: it is no digit.
                if (!ReadHex(text + 1, 4, &unit) || unit == 0)
                    return NULL;
                text += 5;
            } else if (IsPlain((char)unit)) {
                ++text;
            } else {
                return NULL; // a character the record never holds, or its end
            }
            if (out != NULL)
                *out++ = (WCHAR)unit;
        }
        if (out != NULL)
            *out++ = L'\0';
    }
    return *text == ',' ? NULL : text;
}

BOOL RecordIsWhole(const char *text)
{
    for (int i = 0; i < RECORD_FORM_LENGTH; ++i)
        if (text[i] != RECORD_FORM[i])
            return FALSE;
    const char *at = text + RECORD_FORM_LENGTH;
    int entries = 0;
    while (*at == ';') {
        at = ParseEntry(at + 1, NULL, NULL);
        if (at == NULL)
            return FALSE;
        ++entries;
    }
    DWORD hash = 0;
    return entries > 0 && *at == '!' && ReadHex(at + 1, 8, &hash) && at[9] == '\0' &&
        hash == Hash(text, (size_t)(at - text));
}

const char *RecordEntries(const char *record)
{
    return record + RECORD_FORM_LENGTH;
}

BOOL ReadEntry(const char **at, RecordedCopy *copy)
{
    const char *entry = *at + 1; // past its semicolon
    const char *end = ParseEntry(entry, NULL, NULL);
    *at = end;
    // Each character of the entry gives at most one unit, and each text a terminator.
    WCHAR *texts = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, ((size_t)(end - entry) + 3) * sizeof(WCHAR));
    if (texts == NULL)
        return FALSE;
    ParseEntry(entry, texts, copy);
    return TRUE;
}

BOOL ProcessElevated(HANDLE process)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_ELEVATION elevation;
    DWORD size = 0;
    // Bounded by sizeof elevation.
    BOOL elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}
