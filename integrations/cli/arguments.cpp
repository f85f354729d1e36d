#include "integrations/cli/arguments.h"
#include "base/bounded_text.h"
#include "integrations/shared/exact_text.h"

// The longest command line Windows passes, in characters.
#define COMMAND_LINE_LIMIT 32767

static BOOL IsBlank(WCHAR c)
{
    return c == L' ' || c == L'\t';
}

BOOL SplitCommandLine(const WCHAR *commandLine, Arguments *arguments)
{
    arguments->block = NULL;
    arguments->count = 0;
    arguments->tooMany = FALSE;
    size_t length = TextLength(commandLine, COMMAND_LINE_LIMIT + 1);
    // Each argument takes no more characters than it was written with, and its terminator the
    // place of the blank or the end after it; the block is still bounded at every write.
    size_t size = length + 1;
    WCHAR *block = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, size * sizeof(WCHAR));
    if (block == NULL)
        return FALSE;
    arguments->block = block;

    const WCHAR *p = commandLine;
    const WCHAR *end = commandLine + length;
    // The program's name, which takes no backslash rules.
    if (p < end && *p == L'"') {
        ++p;
        while (p < end && *p != L'"')
            ++p;
        if (p < end)
            ++p;
    } else {
        while (p < end && !IsBlank(*p))
            ++p;
    }

    size_t used = 0;
    for (;;) {
        while (p < end && IsBlank(*p))
            ++p;
        if (p == end)
            return TRUE;
        size_t start = used;
        BOOL quoted = FALSE;
        while (p < end && (quoted || !IsBlank(*p))) {
            if (*p == L'\\') {
                const WCHAR *run = p;
                while (p < end && *p == L'\\')
                    ++p;
                size_t backslashes = (size_t)(p - run);
                BOOL beforeQuote = p < end && *p == L'"';
                size_t kept = beforeQuote ? backslashes / 2 : backslashes;
                for (size_t i = 0; i < kept && used < size - 1; ++i)
                    block[used++] = L'\\'; // bounded by the block's size
                if (beforeQuote && backslashes % 2 == 1) {
                    if (used < size - 1)
                        block[used++] = L'"';
                    ++p;
                }
            } else if (*p == L'"') {
                if (quoted && p + 1 < end && p[1] == L'"') {
                    if (used < size - 1)
                        block[used++] = L'"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
                ++p;
            } else {
                if (used < size - 1)
                    block[used++] = *p;
                ++p;
            }
        }
        if (used >= size)
            return TRUE; // cannot happen: each argument takes a blank or the end after it
        block[used++] = L'\0';
        if (arguments->count == MAX_ARGUMENTS) {
            arguments->tooMany = TRUE;
            return TRUE;
        }
        arguments->items[arguments->count++] = block + start;
    }
}

const WCHAR *FolderArgument(Arguments *arguments, int index)
{
    // The item lies in the block, which is the arguments' own and writable.
    WCHAR *text = arguments->block + (arguments->items[index] - arguments->block);
    size_t end = TextLength(text, COMMAND_LINE_LIMIT + 1);
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    if (end > 0 && text[end - 1] == L'"') {
        // Both writes lie within the argument: end is no more than its length, and text[length]
        // is its terminator.
        text[end - 1] = L'\\';
        text[end] = L'\0';
    }
    return text;
}

void FreeArguments(Arguments *arguments)
{
    FreeText(arguments->block);
    arguments->block = NULL;
    arguments->count = 0;
}
