#include "integrations/shared/exact_text.h"

void FreeText(void *text)
{
    if (text != NULL)
        HeapFree(GetProcessHeap(), 0, text);
}

// TRUE when the first length bytes of text, read back in the code page, are the wide
// characters given. The check works alike for every code page, UTF-8 included, whose flags for
// a stricter conversion differ from page to page.
static BOOL ReadsBackAs(UINT codePage, const char *text, int length, const WCHAR *wide, int wideLength)
{
    HANDLE heap = GetProcessHeap();
    int back = MultiByteToWideChar(codePage, 0, text, length, NULL, 0);
    if (back != wideLength)
        return FALSE;
    WCHAR *again = (WCHAR *)HeapAlloc(heap, 0, (size_t)back * sizeof(WCHAR));
    if (again == NULL)
        return FALSE;
    BOOL same = MultiByteToWideChar(codePage, 0, text, length, again, back) == back; // fits: measured above
    for (int i = 0; same && i < back; ++i)
        same = again[i] == wide[i];
    HeapFree(heap, 0, again);
    return same;
}

char *ToCodePageExactly(UINT codePage, const WCHAR *wide, size_t length, size_t *bytes)
{
    if (bytes != NULL)
        *bytes = 0;
    if (length > EXACT_TEXT_LIMIT)
        return NULL;
    HANDLE heap = GetProcessHeap();
    int wideLength = (int)length;
    // Measured first; an empty text takes no conversion.
    int needed = length == 0 ? 0 : WideCharToMultiByte(codePage, 0, wide, wideLength, NULL, 0, NULL, NULL);
    if (length != 0 && needed <= 0)
        return NULL;
    char *text = (char *)HeapAlloc(heap, 0, (size_t)needed + 1);
    if (text == NULL)
        return NULL;
    // Fits: needed bytes measured above, and the terminator after them.
    if (needed > 0 && (WideCharToMultiByte(codePage, 0, wide, wideLength, text, needed, NULL, NULL) != needed ||
                          !ReadsBackAs(codePage, text, needed, wide, wideLength))) {
        HeapFree(heap, 0, text);
        return NULL;
    }
    text[needed] = '\0';
    if (bytes != NULL)
        *bytes = (size_t)needed;
    return text;
}

WCHAR *WideFromAnsi(const char *ansi, size_t length)
{
    if (length > EXACT_TEXT_LIMIT)
        return NULL;
    HANDLE heap = GetProcessHeap();
    int needed = length == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, ansi, (int)length, NULL, 0);
    if (length != 0 && needed <= 0)
        return NULL;
    WCHAR *wide = (WCHAR *)HeapAlloc(heap, 0, ((size_t)needed + 1) * sizeof(WCHAR));
    if (wide == NULL)
        return NULL;
    // Fits: needed characters measured above, and the terminator after them.
    if (needed > 0 && MultiByteToWideChar(CP_ACP, 0, ansi, (int)length, wide, needed) != needed) {
        HeapFree(heap, 0, wide);
        return NULL;
    }
    wide[needed] = L'\0';
    return wide;
}
