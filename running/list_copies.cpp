#include "running/list_copies.h"
#include "base/bounded_text.h"
#include "running/find_copies.h"

// The longest title a line holds, in characters, with its terminator.
#define LISTED_TITLE_CHARS 256
// A line: the place, a tab, ten digits, a tab, the title spelled in the ANSI code page (up to
// two bytes a character), the line break and the terminator.
#define LINE_SIZE (8 + 1 + 10 + 1 + 2 * LISTED_TITLE_CHARS + 2 + 1)

static const char *const PLACE_WORDS[PLACE_COUNT] = { "here", "desktop", "session", "nowindow" };

// The title of a copy's main window as a line holds it: spelled in the ANSI code page exactly, or
// empty. The title belongs to the window manager: reading it asks the copy nothing.
static void ListedTitle(HWND window, char *title, int titleSize)
{
    WCHAR wide[LISTED_TITLE_CHARS];
    title[0] = '\0';
    int length = window != NULL ? GetWindowTextW(window, wide, LISTED_TITLE_CHARS) : 0;
    for (int i = 0; i < length; ++i)
        if (wide[i] == L'\t' || wide[i] == L'\r' || wide[i] == L'\n')
            return; // it would read as another field or another line
    // Bounded by titleSize, the terminator included; a title that is not spelled exactly stays empty.
    if (length <= 0 || TextFromWide(wide, -1, title, titleSize) == 0)
        title[0] = '\0';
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
    size_t length = 0;
    for (int i = 0; i < census.listed; ++i) {
        const SeenCopy *seen = &census.copies[i];
        char line[LINE_SIZE];
        char digits[11];
        char title[2 * LISTED_TITLE_CHARS];
        ListedTitle(seen->window, title, sizeof title);
        Decimal(seen->processId, digits);
        line[0] = '\0';
        // Each fits the line: measured by LINE_SIZE.
        TextAppend(line, sizeof line, length == 0 ? "" : "\r\n");
        TextAppend(line, sizeof line, PLACE_WORDS[seen->place]);
        TextAppend(line, sizeof line, "\t");
        TextAppend(line, sizeof line, digits);
        TextAppend(line, sizeof line, "\t");
        TextAppend(line, sizeof line, title);
        // A line that does not fit after the others is left out, with those after it.
        if (!TextAppend(text + length, size - length, line))
            break;
        length += (size_t)lstrlenA(line);
    }
    return copies;
}
