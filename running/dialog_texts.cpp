#include "running/dialog_texts.h"
#include "base/module.h"

// The languages whose texts the library holds, as their sets are stored: a language asked for
// is matched whole first, then by its primary language.
static const LANGID TEXT_LANGUAGES[] = {
    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK),
    MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN),
    MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
    MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN),
    MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN),
    MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH),
    MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN),
    MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT),
    MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
    MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
    MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
};
#define TEXT_LANGUAGE_COUNT (sizeof TEXT_LANGUAGES / sizeof TEXT_LANGUAGES[0])
#define ENGLISH TEXT_LANGUAGES[0]

// The set for a language, or 0 when the library has none: the language itself, else its primary
// language's set. Chinese written in traditional characters (Taiwan, Hong Kong, Macao) is not
// simplified Chinese: it has no set of its own.
static LANGID SetFor(LANGID language)
{
    for (size_t i = 0; i < TEXT_LANGUAGE_COUNT; ++i)
        if (TEXT_LANGUAGES[i] == language)
            return language;
    WORD sub = SUBLANGID(language);
    if (PRIMARYLANGID(language) == LANG_CHINESE && sub != SUBLANG_CHINESE_SIMPLIFIED && sub != SUBLANG_CHINESE_SINGAPORE)
        return 0;
    for (size_t i = 0; i < TEXT_LANGUAGE_COUNT; ++i)
        if (PRIMARYLANGID(TEXT_LANGUAGES[i]) == PRIMARYLANGID(language))
            return TEXT_LANGUAGES[i];
    return 0;
}

LANGID ChooseDialogLanguage(LANGID asked)
{
    // The first language given that has a set decides: the caller's, else the thread's UI
    // language, else the user's. A language id of no language (0, LANG_USER_DEFAULT) has none,
    // and neither has a language the library holds no texts for.
    LANGID set = SetFor(asked);
    if (set == 0)
        set = SetFor(GetThreadUILanguage());
    if (set == 0)
        set = SetFor(GetUserDefaultUILanguage());
    return set != 0 ? set : ENGLISH;
}

// Unpacks a set as the build packs it (cmake/dialog-texts.py): its unpacked size in two bytes,
// then groups of a flag byte and eight items, lowest bit first, each a byte as it is (flag 0) or
// two bytes that repeat an earlier run (flag 1): a distance back of 1 to 4095 and a length of 3
// to 18. Every distance and length is checked against what has been unpacked and the block's
// size; a set that does not unpack whole is none. The block is from the process heap.
static char *Unpack(const BYTE *packed, DWORD packedSize, DWORD *size)
{
    if (packedSize < 2)
        return NULL;
    DWORD unpacked = packed[0] | ((DWORD)packed[1] << 8);
    char *out = (char *)HeapAlloc(GetProcessHeap(), 0, unpacked > 0 ? unpacked : 1);
    if (out == NULL)
        return NULL;
    DWORD in = 2, at = 0;
    while (at < unpacked && in < packedSize) {
        BYTE flags = packed[in++];
        for (int bit = 0; bit < 8 && at < unpacked && in < packedSize; ++bit) {
            if ((flags & (1 << bit)) == 0) {
                out[at++] = (char)packed[in++]; // at < unpacked: the loop's test
                continue;
            }
            if (in + 1 >= packedSize)
                break;
            DWORD distance = ((DWORD)packed[in] << 4) | (packed[in + 1] >> 4);
            DWORD length = (DWORD)(packed[in + 1] & 15) + 3;
            in += 2;
            if (distance == 0 || distance > at || length > unpacked - at)
                break;
            for (DWORD i = 0; i < length; ++i, ++at)
                out[at] = out[at - distance]; // within the block: length <= unpacked - at
        }
    }
    if (at != unpacked) {
        HeapFree(GetProcessHeap(), 0, out);
        return NULL;
    }
    *size = unpacked;
    return out;
}

static BOOL LoadSet(LANGID language, DialogTexts *texts)
{
    // RT_RCDATA (10), named in its wide form.
    HRSRC found = FindResourceExW(ModuleInstance, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(IDR_DIALOG_TEXTS), language);
    HGLOBAL loaded = found != NULL ? LoadResource(ModuleInstance, found) : NULL;
    const BYTE *packed = loaded != NULL ? (const BYTE *)LockResource(loaded) : NULL;
    if (packed == NULL)
        return FALSE;
    texts->lines = Unpack(packed, SizeofResource(ModuleInstance, found), &texts->size);
    if (texts->lines == NULL)
        return FALSE;
    texts->language = language;
    return TRUE;
}

BOOL LoadDialogTexts(LANGID asked, DialogTexts *texts)
{
    texts->language = 0;
    texts->lines = NULL;
    texts->size = 0;
    LANGID language = ChooseDialogLanguage(asked);
    return LoadSet(language, texts) || (language != ENGLISH && LoadSet(ENGLISH, texts));
}

void FreeDialogTexts(DialogTexts *texts)
{
    if (texts->lines != NULL)
        HeapFree(GetProcessHeap(), 0, texts->lines);
    texts->lines = NULL;
    texts->size = 0;
}

int DialogTextOf(const DialogTexts *texts, DialogText text, WCHAR *out, int outChars)
{
    out[0] = L'\0';
    // The text's line: after as many line feeds as texts before it, up to the next one, read
    // within the resource's size.
    DWORD at = 0;
    for (int line = 0; line < (int)text && at < texts->size; ++at)
        if (texts->lines[at] == '\n')
            ++line;
    DWORD end = at;
    while (end < texts->size && texts->lines[end] != '\n')
        ++end;
    if (end == at || end == texts->size || text < 0 || text >= TEXT_COUNT)
        return 0;
    // Bounded by outChars, the terminator kept: a text that does not fit whole is none.
    int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texts->lines + at, (int)(end - at), out, outChars - 1);
    out[written > 0 ? written : 0] = L'\0';
    return written > 0 ? written : 0;
}

// The languages whose characters the template's font may lack, and a font that has them.
struct LanguageFont {
    LANGID language;
    const WCHAR *faceName;
    BYTE charSet;
};

// Japanese and Chinese take the faces Windows' own dialogs show those languages in, which have
// Latin letters too, by name alone: a character set would let the font mapper take, for a face
// it lacks, any face of that set, one without Latin letters among them.
static const LanguageFont LANGUAGE_FONTS[] = {
    { MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT), L"MS Shell Dlg", EASTEUROPE_CHARSET },
    { MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), L"MS Shell Dlg", RUSSIAN_CHARSET },
    { MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), L"MS UI Gothic", DEFAULT_CHARSET },
    { MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"Microsoft YaHei UI", DEFAULT_CHARSET },
};

BOOL DialogFontFor(LANGID language, const WCHAR **faceName, BYTE *charSet)
{
    for (size_t i = 0; i < sizeof LANGUAGE_FONTS / sizeof LANGUAGE_FONTS[0]; ++i) {
        if (LANGUAGE_FONTS[i].language == language) {
            *faceName = LANGUAGE_FONTS[i].faceName;
            *charSet = LANGUAGE_FONTS[i].charSet;
            return TRUE;
        }
    }
    return FALSE;
}
