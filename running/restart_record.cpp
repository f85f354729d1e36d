// The restart record's text form: entries written after one another into a bounded buffer, and
// a record read back, checked whole before anything of it is believed. Nothing here calls the
// platform: what a record names is checked by the restart, and whether its writer was this
// library by running/restart_binding.cpp.
#include "running/restart_record.h"

// The record's form, and its end: "!", the id's digits, and the terminator.
static const char RECORD_FORM[] = "P2R2";
#define RECORD_FORM_LENGTH 4
#define RECORD_END_SIZE (1 + RECORD_ID_DIGITS + 1)

// The ending of an asked copy's entry: ",A", its process id and its creation time in hexadecimal.
#define ASKED_MARK 'A'
#define ASKED_DIGITS (8 + 16)
#define ASKED_SIZE (2 + ASKED_DIGITS)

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

// ---- Writing

// The entry being put, written after the entries kept. Each byte is written only while it
// fits with the record's end; the count goes on, so that an entry that does not fit is seen at
// its end.
struct EntryPut {
    char *text;
    size_t at;    // the next byte's place
    size_t limit; // the first place the entry may not take
};

static void Put(EntryPut *put, char c)
{
    if (put->at < put->limit)
        put->text[put->at] = c; // below limit, within the buffer: tested
    ++put->at;
}

// Writes the value as digits upper-case hexadecimal digits.
static void PutHex(EntryPut *put, DWORD value, int digits)
{
    for (int digit = digits - 1; digit >= 0; --digit)
        Put(put, HEX[(value >> (4 * digit)) & 0xF]);
}

// Writes the text, each plain character as itself and every other unit escaped.
static void PutText(EntryPut *put, const WCHAR *text)
{
    for (; *text != L'\0'; ++text) {
        WCHAR unit = *text;
        if (unit < 0x80 && IsPlain((char)unit)) {
            Put(put, (char)unit);
        } else {
            Put(put, '~');
            PutHex(put, unit, 4);
        }
    }
}

void StartRecord(RecordWriter *writer, char *text, size_t size)
{
    writer->text = text;
    writer->size = size;
    writer->pending = 0;
    writer->kept = 0;
    writer->length = 0; // no entry fits
    if (size > RECORD_FORM_LENGTH + RECORD_END_SIZE) {
        for (int i = 0; i < RECORD_FORM_LENGTH; ++i) // fits: measured above
            text[i] = RECORD_FORM[i];
        writer->length = RECORD_FORM_LENGTH;
    }
}

BOOL PutEntry(RecordWriter *writer, ShownAs shown, BOOL elevated, const WCHAR *image, const WCHAR *arguments,
              const WCHAR *folder)
{
    writer->pending = 0;
    if (writer->length == 0)
        return FALSE;
    EntryPut put = { writer->text, writer->length, writer->size - RECORD_END_SIZE };
    Put(&put, ';');
    Put(&put, (char)('0' + shown));
    Put(&put, elevated ? '1' : '0');
    const WCHAR *texts[3] = { image, arguments, folder };
    for (int i = 0; i < 3; ++i) {
        Put(&put, ',');
        PutText(&put, texts[i]);
    }
    // Room is kept for the ending of an asked copy's entry, written only when it is kept so.
    if (put.at + ASKED_SIZE > put.limit)
        return FALSE;
    writer->pending = put.at;
    return TRUE;
}

BOOL PutEntriesOf(RecordWriter *writer, const char *entries, size_t length, int count)
{
    if (writer->length == 0 || length > writer->size - RECORD_END_SIZE - writer->length)
        return FALSE;
    for (size_t i = 0; i < length; ++i) // fits: measured above
        writer->text[writer->length + i] = entries[i];
    writer->length += length;
    writer->kept += count;
    return TRUE;
}

void KeepEntry(RecordWriter *writer)
{
    if (writer->pending == 0)
        return;
    writer->length = writer->pending;
    writer->pending = 0;
    ++writer->kept;
}

void KeepEntryAsked(RecordWriter *writer, DWORD processId, const FILETIME *created)
{
    if (writer->pending == 0)
        return;
    // Fits: PutEntry kept the room for it.
    EntryPut put = { writer->text, writer->pending, writer->size - RECORD_END_SIZE };
    Put(&put, ',');
    Put(&put, ASKED_MARK);
    const DWORD values[3] = { processId, created->dwHighDateTime, created->dwLowDateTime };
    for (int i = 0; i < 3; ++i)
        PutHex(&put, values[i], 8);
    writer->pending = put.at;
    KeepEntry(writer);
}

void DropEntry(RecordWriter *writer)
{
    writer->pending = 0;
}

size_t EndRecord(RecordWriter *writer, const char *id)
{
    writer->pending = 0;
    if (writer->kept == 0) {
        if (writer->size > 0)
            writer->text[0] = '\0';
        return 0;
    }
    // Fits: every entry was kept with room for the record's end.
    char *end = writer->text + writer->length;
    *end++ = '!';
    for (int i = 0; i < RECORD_ID_DIGITS; ++i)
        *end++ = id[i];
    *end = '\0';
    return writer->length;
}

// ---- Reading

// Reads the entry at text (past its semicolon), writing its three texts one after another,
// each terminated, at out when it is not NULL. The end of the entry (its next semicolon, or the
// record's "!"), or NULL when it is not an entry of this form. *units counts the units written.
static const char *ParseEntry(const char *text, WCHAR *out, RecordedCopy *copy, size_t *units)
{
    if (text[0] < '1' || text[0] > '3' || (text[1] != '0' && text[1] != '1'))
        return NULL;
    if (copy != NULL) {
        copy->shown = (ShownAs)(text[0] - '0');
        copy->elevated = text[1] == '1';
        copy->asked = FALSE;
    }
    text += 2;
    *units = 0;
    for (int field = 0; field < 3; ++field) {
        if (*text++ != ',')
            return NULL;
        if (copy != NULL)
            *(field == 0 ? &copy->image : field == 1 ? &copy->arguments : &copy->folder) = out + *units;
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
                out[*units] = (WCHAR)unit;
            ++*units;
        }
        if (out != NULL)
            out[*units] = L'\0';
        ++*units;
    }
    if (*text != ',')
        return text;
    // An asked copy's ending: the mark and its digits, then the entry's end. A terminator within
    // the digits ends the reading: it is no digit.
    if (text[1] != ASKED_MARK)
        return NULL;
    DWORD values[3]; // the process id, the creation time's high and low parts
    for (int i = 0; i < 3; ++i)
        if (!ReadHex(text + 2 + 8 * i, 8, &values[i]))
            return NULL;
    text += ASKED_SIZE;
    if (*text != ';' && *text != '!')
        return NULL;
    if (copy != NULL) {
        copy->asked = TRUE;
        copy->processId = values[0];
        copy->created.dwHighDateTime = values[1];
        copy->created.dwLowDateTime = values[2];
    }
    return text;
}

RecordForm ReadRecord(const char *text, RecordView *view)
{
    if (text[0] == '\0')
        return RECORD_EMPTY;
    for (int i = 0; i < RECORD_FORM_LENGTH; ++i)
        if (text[i] != RECORD_FORM[i])
            return RECORD_NOT_WHOLE;
    const char *at = text + RECORD_FORM_LENGTH;
    int count = 0;
    size_t units = 0;
    while (*at == ';') {
        at = ParseEntry(at + 1, NULL, NULL, &units);
        if (at == NULL)
            return RECORD_NOT_WHOLE;
        ++count;
    }
    if (count == 0 || *at != '!')
        return RECORD_NOT_WHOLE;
    for (int i = 1; i <= RECORD_ID_DIGITS; ++i) {
        DWORD digit;
        if (!ReadHex(at + i, 1, &digit)) // a terminator is no digit
            return RECORD_NOT_WHOLE;
    }
    if (at[1 + RECORD_ID_DIGITS] != '\0')
        return RECORD_NOT_WHOLE;
    view->entries = text + RECORD_FORM_LENGTH;
    view->entriesLength = (size_t)(at - view->entries);
    view->boundLength = (size_t)(at - text);
    view->id = at + 1;
    view->count = count;
    return RECORD_WHOLE;
}

size_t EntryUnits(const char *at)
{
    size_t units = 0;
    ParseEntry(at + 1, NULL, NULL, &units);
    return units;
}

void ReadEntry(const char **at, WCHAR *room, RecordedCopy *copy)
{
    size_t units = 0;
    *at = ParseEntry(*at + 1, room, copy, &units);
}
