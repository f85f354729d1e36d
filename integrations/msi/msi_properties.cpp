#include "integrations/msi/msi_properties.h"
#include "integrations/shared/exact_text.h"

// A log line holds a folder of any length the checks take and a few words more.
#define LOG_LINE_LENGTH (PROPERTY_LIMIT + 256)
// Another read of a value that grew between the measure and the read; a value that keeps
// growing is one that cannot be read.
#define PROPERTY_READS 3

// A block from the heap for length characters and the terminator; NULL without memory.
static WCHAR *NewText(size_t length)
{
    return (WCHAR *)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(WCHAR));
}

WCHAR *GetPropertyText(MSIHANDLE install, const WCHAR *name, DWORD limit)
{
    // Asked with room for the terminator alone: an empty (or absent) value fits, and any other
    // answers ERROR_MORE_DATA with its length, the terminator not counted.
    WCHAR none[1];
    DWORD length = 1;
    UINT status = MsiGetPropertyW(install, name, none, &length);
    if (status == ERROR_SUCCESS) {
        WCHAR *empty = NewText(0);
        if (empty != NULL)
            empty[0] = L'\0';
        return empty;
    }
    for (int read = 0; read < PROPERTY_READS && status == ERROR_MORE_DATA; ++read) {
        if (length > limit)
            return NULL;
        WCHAR *value = NewText(length);
        if (value == NULL)
            return NULL;
        DWORD size = length + 1; // in: the block's characters, terminator included
        status = MsiGetPropertyW(install, name, value, &size);
        if (status == ERROR_SUCCESS) {
            value[size < length ? size : length] = L'\0'; // within the block
            return value;
        }
        HeapFree(GetProcessHeap(), 0, value);
        length = size; // it grew meanwhile: the call gave its new length
    }
    return NULL;
}

int GetPropertyNumber(MSIHANDLE install, const WCHAR *name)
{
    WCHAR *text = GetPropertyText(install, name, 8);
    if (text == NULL)
        return -1;
    int number = text[0] != L'\0' ? 0 : -1;
    for (const WCHAR *p = text; *p != L'\0' && number >= 0; ++p)
        number = *p >= L'0' && *p <= L'9' ? number * 10 + (*p - L'0') : -1; // 8 digits at most
    FreeText(text);
    return number;
}

LANGID PackageLanguage(MSIHANDLE install)
{
    int language = GetPropertyNumber(install, L"ProductLanguage");
    return language > 0 && language <= 0xFFFF ? (LANGID)language : 0;
}

void SetPropertyText(MSIHANDLE install, const WCHAR *name, const WCHAR *value)
{
    MsiSetPropertyW(install, name, value);
}

void StartLogLine(LogLine *line, const WCHAR *action)
{
    line->length = 0;
    line->full = FALSE;
    line->text = NewText(LOG_LINE_LENGTH);
    if (line->text == NULL)
        return;
    line->text[0] = L'\0';
    AddToLogLine(line, action);
    AddToLogLine(line, L": ");
}

void AddToLogLine(LogLine *line, const WCHAR *text)
{
    static const WCHAR CUT[] = L"...";
    const size_t cutLength = sizeof CUT / sizeof CUT[0] - 1;
    if (line->text == NULL || line->full)
        return;
    size_t i = 0;
    // The text, while room is left for the mark of a cut; the block holds LOG_LINE_LENGTH
    // characters and the terminator.
    while (text[i] != L'\0' && line->length < LOG_LINE_LENGTH - cutLength)
        line->text[line->length++] = text[i++];
    if (text[i] != L'\0') {
        for (size_t c = 0; c < cutLength; ++c)
            line->text[line->length++] = CUT[c]; // within the room kept for it
        line->full = TRUE;
    }
    line->text[line->length] = L'\0';
}

void AddNumberToLogLine(LogLine *line, unsigned number)
{
    WCHAR digits[12]; // the ten digits of the largest number and the terminator
    size_t at = sizeof digits / sizeof digits[0] - 1;
    digits[at] = L'\0';
    do {
        digits[--at] = (WCHAR)(L'0' + number % 10); // at stays above 0: ten digits at most
        number /= 10;
    } while (number != 0);
    AddToLogLine(line, digits + at);
}

// The line with the installer's brackets escaped ("[\\[]" and "[\\]]"), so that formatting the
// message gives back the text itself, a folder's "[ProductName]" included. In a block from the
// heap; NULL without memory.
static WCHAR *EscapedText(const LogLine *line)
{
    size_t brackets = 0;
    for (size_t i = 0; i < line->length; ++i)
        brackets += line->text[i] == L'[' || line->text[i] == L']' ? 1 : 0;
    WCHAR *escaped = NewText(line->length + 3 * brackets); // each bracket becomes four characters
    if (escaped == NULL)
        return NULL;
    // Every write is within the block: the characters and three more for each bracket, as
    // measured above.
    size_t at = 0;
    for (size_t i = 0; i < line->length; ++i) {
        WCHAR c = line->text[i];
        if (c == L'[' || c == L']') {
            escaped[at++] = L'[';
            escaped[at++] = L'\\';
            escaped[at++] = c;
            escaped[at++] = L']';
        } else {
            escaped[at++] = c;
        }
    }
    escaped[at] = L'\0';
    return escaped;
}

void WriteLogLine(MSIHANDLE install, LogLine *line)
{
    if (line->text == NULL)
        return;
    WCHAR *escaped = EscapedText(line);
    MSIHANDLE record = escaped != NULL ? MsiCreateRecord(0) : 0;
    if (record != 0) {
        MsiRecordSetStringW(record, 0, escaped);
        MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
        MsiCloseHandle(record);
    }
    FreeText(escaped);
    FreeText(line->text);
    line->text = NULL;
}

int LogUiLevel(MSIHANDLE install, LogLine *line)
{
    int level = GetPropertyNumber(install, L"UILevel");
    AddToLogLine(line, L"UILevel ");
    if (level >= 0)
        AddNumberToLogLine(line, (unsigned)level);
    return level;
}
