#include "running/list_copies.h"
#include "base/bounded_text.h"
#include "running/find_copies.h"

// The longest title a line holds, in characters, with its terminator: far more than any title
// a window shows. A longer one ends in "..." where it is cut.
#define LISTED_TITLE_CHARS 4096
// A line: the line break, the place, a tab, ten digits, a tab, the title spelled in the ANSI
// code page (up to two bytes a character) and the terminator.
#define LINE_SIZE (2 + 8 + 1 + 10 + 1 + 2 * LISTED_TITLE_CHARS + 1)

static const char *const PLACE_WORDS[PLACE_COUNT] = { "here", "desktop", "session", "nowindow" };

// The room one call works in, from the heap: the title as the window manager gives it, and the
// line being made.
struct ListRoom {
    WCHAR title[LISTED_TITLE_CHARS];
    char line[LINE_SIZE];
};

// TRUE for a character that a script splitting the list into lines or fields may take for a
// break: every control character, and the line and paragraph separators.
static BOOL BreaksLines(WCHAR c)
{
    return c < 0x20 || c == 0x2028 || c == 0x2029;
}

// Appends the title of a copy's main window to the line as the list holds it: whole, each
// character that could break a line a blank, spelled in the ANSI code page exactly, or nothing.
// The title belongs to the window manager: reading it asks the copy nothing.
static void AppendTitle(HWND window, ListRoom *room)
{
    int length = window != NULL ? GetWindowTextW(window, room->title, LISTED_TITLE_CHARS) : 0;
    if (length <= 0)
        return;
    if (length >= LISTED_TITLE_CHARS - 1) {
        // Cut by the read: the cut is shown, and never leaves half of a surrogate pair.
        int at = LISTED_TITLE_CHARS - 4;
        if (room->title[at - 1] >= 0xD800 && room->title[at - 1] <= 0xDBFF)
            --at;
        lstrcpyW(room->title + at, L"..."); // fits: at most LISTED_TITLE_CHARS - 4 + 4
    }
    for (WCHAR *c = room->title; *c != L'\0'; ++c)
        if (BreaksLines(*c))
            *c = L' ';
    size_t used = (size_t)lstrlenA(room->line);
    // Bounded by the line's room after what it holds; a title not spelled exactly is left out.
    if (TextFromWide(room->title, -1, room->line + used, (int)(sizeof room->line - used)) == 0)
        room->line[used] = '\0';
}

// The number in decimal, in digits (11 bytes).
static void Decimal(DWORD number, char *digits)
{
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = (char)('0' + number % 10); // ten digits at most
        number /= 10;
    } while (number != 0);
    for (int i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    digits[count] = '\0';
}

int ListCopies(char *text, size_t size)
{
    CopyCensus census;
    TakeCensus(&census);
    int copies = census.count[PLACE_HERE] + CopiesOutOfReach(&census);
    if (text == NULL || size == 0)
        return copies;
    text[0] = '\0';
    HANDLE heap = GetProcessHeap();
    ListRoom *room = (ListRoom *)HeapAlloc(heap, 0, sizeof(ListRoom));
    if (room == NULL)
        return copies; // no room to make a line: the list is empty, as one cut before its first
    size_t length = 0;
    for (int i = 0; i < census.listed; ++i) {
        const SeenCopy *seen = &census.copies[i];
        char digits[11];
        Decimal(seen->processId, digits);
        char *line = room->line;
        line[0] = '\0';
        // Each fits the line: measured by LINE_SIZE.
        TextAppend(line, LINE_SIZE, length == 0 ? "" : "\r\n");
        TextAppend(line, LINE_SIZE, PLACE_WORDS[seen->place]);
        TextAppend(line, LINE_SIZE, "\t");
        TextAppend(line, LINE_SIZE, digits);
        TextAppend(line, LINE_SIZE, "\t");
        AppendTitle(seen->window, room);
        // A line that does not fit after the others is left out, with those after it.
        if (!TextAppend(text + length, size - length, line))
            break;
        length += (size_t)lstrlenA(line);
    }
    HeapFree(heap, 0, room);
    return copies;
}
