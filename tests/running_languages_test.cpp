// The dialog speaks the language of the thread that calls: each face's texts in German, in
// Japanese under a Western ANSI code page, and in Russian (and, in a second run of this program,
// Russian under the Japanese code page); a language without texts of its own gives way to the
// user's, then English, a regional form is spoken in its language, and the script's PK2LANG goes
// first. Every text of every language fits the control that shows it, with the font the dialog
// gives it, and that font has a glyph for each of its characters: the Japanese and Chinese ones
// are the fonts the test prefixes pin (tools/wine-session.sh), whatever else the machine has. So
// does the list of the most copies a call leaves running, with long titles of Latin, Japanese
// and Chinese letters.
//
// Wine's SetThreadUILanguage answers but changes nothing; its GetThreadUILanguage follows ntdll's
// NtSetDefaultUILanguage, for the whole process. The tests set the language that way, and first
// check that GetThreadUILanguage answers it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/program_run.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"
#include "support/var_table.h"

namespace {

const LANGID GERMAN = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
const LANGID AUSTRIAN_GERMAN = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN);
const LANGID JAPANESE = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const LANGID RUSSIAN = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
const LANGID KOREAN = MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);
const LANGID TRADITIONAL_CHINESE = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
const LANGID EUROPEAN_PORTUGUESE = MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE);
const LANGID ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

const wchar_t COPY_TITLE[] = L"Ledger";

// The process's UI language, as Wine lets a test set it.
bool SetUILanguage(LANGID language)
{
    typedef LONG(WINAPI * SetDefaultUILanguage)(LANGID);
    SetDefaultUILanguage set = reinterpret_cast<SetDefaultUILanguage>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetDefaultUILanguage")));
    return set != NULL && set(language) == 0 && GetThreadUILanguage() == language;
}

// Each face of the dialog, as it reads in one language.
struct Faces {
    const char *title;
    LANGID language;
    // The asking face.
    const wchar_t *headingRunning, *sentenceAsk, *ok, *exit;
    // The closing face while a copy titled COPY_TITLE saves its work.
    const wchar_t *headingClosing, *sentenceSaving, *stop;
    // The told face for that copy when it stays open after its WM_CLOSE.
    const wchar_t *headingStillRunning, *sentenceStaysOpen;
    // The face for a copy without a window.
    const wchar_t *sentenceNoWindow;
};

const Faces FACES[] = {
    { "German", GERMAN, L"Pakrel2 läuft", L"Wählen Sie OK, um alle laufenden Instanzen von Pakrel2 zu schließen.", L"OK",
      L"Beenden", L"Pakrel2 wird geschlossen", L"„Ledger“ speichert vor dem Schließen noch Daten.", L"Nicht warten",
      L"Pakrel2 läuft noch",
      L"„Ledger“ hat sich nicht schließen lassen. Schließen Sie es selbst; danach geht es hier von allein weiter.",
      L"Pakrel2 läuft ohne Fenster. Dieses Setup kann es nicht schließen. Schließen Sie es selbst; danach geht es "
      L"hier von allein weiter." },
    { "Japanese", JAPANESE, L"Pakrel2 が実行中です", L"OK を押すと、実行中の Pakrel2 をすべて終了します。", L"OK", L"終了",
      L"Pakrel2 を終了しています", L"「Ledger」は終了する前に作業内容を保存しています。", L"待機を中止",
      L"Pakrel2 はまだ実行中です",
      L"「Ledger」は終了を求められても開いたままです。ご自身で終了してください。終了すると、このウィンドウは自動的に続行します。",
      L"Pakrel2 はウィンドウなしで実行されています。このインストーラーでは終了できません。ご自身で終了してください。終了すると、"
      L"このウィンドウは自動的に続行します。" },
    { "Russian", RUSSIAN, L"Pakrel2 запущен", L"Нажмите «ОК», чтобы закрыть все запущенные копии Pakrel2.", L"ОК", L"Выход",
      L"Закрытие Pakrel2", L"«Ledger» сохраняет работу перед закрытием.", L"Не ждать", L"Pakrel2 всё ещё работает",
      L"«Ledger» не закрылся, когда его попросили. Закройте его сами, и это окно продолжит работу само.",
      L"Pakrel2 работает без окна. Этот установщик не может его закрыть. Закройте его сами, и это окно продолжит "
      L"работу само." },
};

bool Fits(HWND window, const RECT &area, HFONT font, const std::wstring &text, UINT flags);

// Whether the face's heading and sentence fit their controls as the person sees them: each
// control's text in the font it has now, in its place now.
bool ShownTextsFit(HWND dialog)
{
    HWND heading = GetDlgItem(dialog, 1000);
    for (HWND control : { heading, GetWindow(heading, GW_HWNDNEXT) }) {
        wchar_t text[2048] = L"";
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &answer) ||
            !SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer))
            return false;
        RECT area = {};
        GetClientRect(control, &area);
        if (!Fits(control, area, reinterpret_cast<HFONT>(answer), text, DT_CENTER | DT_WORDBREAK))
            return false;
    }
    return true;
}

class RunningLanguages : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        before_ = GetThreadUILanguage();
    }
    void TearDown() override
    {
        SetUILanguage(before_);
        StandInTest::TearDown();
    }

    // The face's texts once its heading reads `heading`, while the call is under way.
    static bool WaitForHeading(RunningCall &call, const std::wstring &heading, DWORD ms)
    {
        return WaitUntil([&] { return call.Wait(0) || call.WideHeading() == heading; }, ms) && call.WideHeading() == heading;
    }

    void ExpectFaces(const Faces &faces)
    {
        ASSERT_TRUE(SetUILanguage(faces.language)) << "this Wine cannot set the UI language";
        std::wstring title = std::wstring(L"--title \"") + COPY_TITLE + L"\"";
        std::string titleOption(title.begin(), title.end());
        {
            SCOPED_TRACE("asking, then closing a copy that saves its work");
            std::unique_ptr<StandIn> copy = Start("slow", "saving", titleOption + " --busy-ms 3000");
            RunningCall call;
            HWND dialog = call.WaitForDialog();
            ASSERT_NE(dialog, (HWND)NULL);
            EXPECT_EQ(call.WideHeading(), faces.headingRunning);
            EXPECT_TRUE(ShownTextsFit(dialog)) << "asking";
            EXPECT_EQ(call.WideSentence(), faces.sentenceAsk);
            EXPECT_EQ(call.WideButtonText(IDOK), faces.ok);
            EXPECT_EQ(call.WideButtonText(IDCANCEL), faces.exit);
            call.PressKey(VK_RETURN);
            EXPECT_TRUE(WaitUntil([&] { return call.Wait(0) || call.WideSentence() == faces.sentenceSaving; }, 5000))
                << "the sentence reads: " << std::string(call.Sentence());
            EXPECT_EQ(call.WideHeading(), faces.headingClosing);
            EXPECT_TRUE(ShownTextsFit(dialog)) << "closing";
            EXPECT_EQ(call.WideButtonText(IDCANCEL), faces.stop);
            ASSERT_TRUE(call.Wait(15000));
            EXPECT_EQ(call.Result(), 0);
        }
        {
            SCOPED_TRACE("a copy that stays open after its WM_CLOSE");
            std::unique_ptr<StandIn> copy = Start("refuse", "refusing", titleOption);
            RunningCall call;
            HWND dialog = call.WaitForDialog();
            ASSERT_NE(dialog, (HWND)NULL);
            call.PressKey(VK_RETURN);
            EXPECT_TRUE(WaitForHeading(call, faces.headingStillRunning, CLOSING_BOUND_MS));
            EXPECT_EQ(call.WideSentence(), faces.sentenceStaysOpen);
            EXPECT_TRUE(ShownTextsFit(dialog)) << "told";
            EXPECT_EQ(call.WideButtonText(IDCANCEL), faces.exit);
            call.ClickButton(IDCANCEL);
            ASSERT_TRUE(call.Wait(5000));
            EXPECT_EQ(call.Result(), 1);
        }
        {
            SCOPED_TRACE("a copy without a window");
            StandInPlace place;
            place.program = StandInProgramAs(folder_.Path(), "Pakrel232.exe");
            std::unique_ptr<StandIn> copy = StartAt(place, "close", "windowless", "--no-window");
            RunningCall call;
            HWND dialog = call.WaitForDialog();
            ASSERT_NE(dialog, (HWND)NULL);
            EXPECT_TRUE(WaitUntil([&] { return call.WideSentence() == faces.sentenceNoWindow; }, 5000));
            EXPECT_EQ(call.WideHeading(), faces.headingRunning);
            EXPECT_TRUE(ShownTextsFit(dialog)) << "no window";
            EXPECT_FALSE(call.ButtonShown(IDOK));
            call.ClickButton(IDCANCEL);
            ASSERT_TRUE(call.Wait(5000));
            EXPECT_EQ(call.Result(), 1);
        }
        EndStrayStandIns();
    }

    LANGID before_ = 0;
};

TEST_F(RunningLanguages, EachFaceInGermanJapaneseAndRussian)
{
    for (const Faces &faces : FACES) {
        SCOPED_TRACE(faces.title);
        ExpectFaces(faces);
    }
}

// The same in a run whose ANSI code page is Japanese (932), which cannot spell Russian: the texts
// reach the controls in UTF-16 all the same.
TEST_F(RunningLanguages, RussianUnderAnotherCodePage)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "the run with the Japanese code page tries this";
    ExpectFaces(FACES[2]);
}

struct Fallback {
    const char *title;
    LANGID language;
    const wchar_t *heading; // of the asking face
};

const Fallback FALLBACKS[] = {
    { "Korean, without texts of its own: the user's, English", KOREAN, L"Pakrel2 Is Running" },
    { "Austrian German: German", AUSTRIAN_GERMAN, L"Pakrel2 läuft" },
    { "Chinese in traditional characters: the user's, English", TRADITIONAL_CHINESE, L"Pakrel2 Is Running" },
    { "European Portuguese: Brazilian Portuguese", EUROPEAN_PORTUGUESE, L"O Pakrel2 está aberto" },
    { "English (United States): English", ENGLISH_US, L"Pakrel2 Is Running" },
};

TEST_F(RunningLanguages, LanguageWithoutTextsFallsBack)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    for (const Fallback &fallback : FALLBACKS) {
        SCOPED_TRACE(fallback.title);
        ASSERT_TRUE(SetUILanguage(fallback.language)) << "this Wine cannot set the UI language";
        RunningCall call;
        ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
        EXPECT_EQ(call.WideHeading(), fallback.heading);
        call.ClickButton(IDCANCEL);
        ASSERT_TRUE(call.Wait(5000));
    }
}

// The asking face's heading of the dialog ClosePakrel2 shows with PK2LANG set to `language` (none
// when empty), once the person has chosen Exit there.
std::wstring HeadingForScriptLanguage(const char *language)
{
    VarTable table("ask", 8);
    if (language[0] != '\0')
        table.Add("PK2LANG", language);
    int result = -1;
    std::thread call([&] { result = Chkpk2Export("ClosePakrel2")(table.Params()); });
    HWND dialog = WaitForDialogOf(GetCurrentProcessId(), "Pakrel2 Checker", 30000);
    wchar_t heading[128] = L"(no dialog)";
    DWORD_PTR copied = 0;
    if (dialog != NULL) {
        SendMessageTimeoutW(GetDlgItem(dialog, 1000), WM_GETTEXT, sizeof heading / sizeof heading[0], (LPARAM)heading,
            SMTO_ABORTIFHUNG, 5000, &copied);
        PressKeyIn(dialog, VK_ESCAPE);
    }
    call.join();
    EXPECT_EQ(result, 1) << "Exit";
    return heading;
}

// PK2LANG chooses the dialog's language as Windows chooses a program's: one the library has no
// texts for, or an id that names no language (LANG_USER_DEFAULT, LANG_NEUTRAL), gives way to the
// thread's UI language, then to the user's (in the run with the Japanese code page, Japanese),
// then to English.
TEST_F(RunningLanguages, ScriptLanguageFallsBackAsWindowsDoes)
{
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    const wchar_t *user = GetUserDefaultUILanguage() == JAPANESE ? L"Pakrel2 が実行中です" : L"Pakrel2 Is Running";
    const struct {
        const char *what;
        LANGID thread;
        const char *asked;
        const wchar_t *heading;
    } cases[] = {
        { "Japanese asked", GERMAN, "1041", L"Pakrel2 が実行中です" },
        { "Austrian German asked: German", RUSSIAN, "3079", L"Pakrel2 läuft" },
        { "Swedish asked, without texts: the thread's", GERMAN, "1053", L"Pakrel2 läuft" },
        { "the user's default asked: the thread's", GERMAN, "1024", L"Pakrel2 läuft" },
        { "no language asked: the thread's", GERMAN, "0", L"Pakrel2 läuft" },
        { "PK2LANG empty: the thread's", RUSSIAN, "", L"Pakrel2 запущен" },
        { "Swedish asked, the thread's Korean: the user's", KOREAN, "1053", user },
        { "the user's default asked, the thread's Korean: the user's", KOREAN, "1024", user },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(SetUILanguage(test.thread)) << "this Wine cannot set the UI language";
        EXPECT_EQ(HeadingForScriptLanguage(test.asked), test.heading);
    }
}

// ---- Every text of every language fits its control ----

// The sets of texts the DLL holds, read from its resources and unpacked as its build packs them
// (cmake/dialog-texts.py): two bytes of the unpacked size, then groups of a flag byte and eight
// items, each a byte (flag 0) or a run repeated from a distance back (flag 1, two bytes: twelve
// bits of distance, four of length less three).
std::string Unpack(const BYTE *packed, DWORD size)
{
    std::string out;
    if (size < 2)
        return out;
    size_t unpacked = packed[0] | (packed[1] << 8);
    DWORD in = 2;
    while (out.size() < unpacked && in < size) {
        BYTE flags = packed[in++];
        for (int bit = 0; bit < 8 && out.size() < unpacked && in < size; ++bit) {
            if (!(flags & (1 << bit))) {
                out += static_cast<char>(packed[in++]);
                continue;
            }
            size_t distance = (packed[in] << 4) | (packed[in + 1] >> 4);
            size_t length = (packed[in + 1] & 15) + 3;
            in += 2;
            for (size_t i = 0; i < length; ++i)
                out += out[out.size() - distance];
        }
    }
    return out;
}

std::wstring Wide(const std::string &utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), NULL, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), &wide[0], length);
    return wide;
}

struct TextSet {
    LANGID language;
    std::vector<std::wstring> texts;
};

BOOL CALLBACK NoteSet(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR sets)
{
    HRSRC found = FindResourceExW(module, type, name, language);
    const BYTE *packed = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
    std::string lines = Unpack(packed, SizeofResource(module, found));
    TextSet set = { language, {} };
    for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
        set.texts.push_back(Wide(lines.substr(at, end - at)));
    reinterpret_cast<std::vector<TextSet> *>(sets)->push_back(set);
    return TRUE;
}

// The texts in the order every set holds them (running/dialog_texts.h).
enum {
    HEADING_RUNNING, SENTENCE_ASK, BUTTON_OK, BUTTON_EXIT, HEADING_CLOSING, SENTENCE_CLOSING, BUTTON_STOP,
    HEADING_STILL_RUNNING, PLACE_SESSION, PLACE_DESKTOP, PLACE_NO_WINDOW, CANNOT_CLOSE_THERE, CANNOT_CLOSE,
    STEP_CLOSING, STEP_BOX_OPEN, STEP_QUESTION, STEP_SAVING, STEP_NOT_RESPONDING, LEFT_REFUSES_HOST,
    LEFT_NOT_RESPONDING, LEFT_NO_WINDOW, LEFT_STAYS_OPEN, LEFT_CANNOT_COME_BACK, WHAT_TO_DO, AND_MORE, TEXT_COUNT
};

// A title as long as the dialog shows one, of letters of an ordinary width.
const wchar_t LONG_TITLE[] = L"Quarterly statements - ALICE - Pakrel2 \x2026";

std::wstring Sentence(const TextSet &set, std::initializer_list<int> parts)
{
    std::wstring sentence;
    for (int part : parts) {
        std::wstring text = set.texts[part];
        size_t at = text.find(L"%s");
        if (at != std::wstring::npos)
            text.replace(at, 2, LONG_TITLE);
        if (!sentence.empty() && sentence.back() != 0x3002)
            sentence += L' ';
        sentence += text;
    }
    return sentence;
}

// Whether the text fits the rectangle as a static control or a button draws it, in the font.
bool Fits(HWND window, const RECT &area, HFONT font, const std::wstring &text, UINT flags)
{
    HDC context = GetDC(window);
    HGDIOBJ before = SelectObject(context, font);
    RECT needed = { 0, 0, area.right - area.left, 0 };
    DrawTextW(context, text.c_str(), -1, &needed, DT_CALCRECT | flags);
    SelectObject(context, before);
    ReleaseDC(window, context);
    return needed.right <= area.right - area.left && needed.bottom <= area.bottom - area.top;
}

// The font at tenths of its size, and heavy when asked: the heading's is the dialog's at twice
// its size and weight 900.
HFONT Scaled(HFONT font, int tenths, bool heading)
{
    LOGFONTW description = {};
    GetObjectW(font, sizeof description, &description);
    int scale = heading ? 2 : 1;
    description.lfHeight = description.lfHeight * scale * tenths / 10;
    description.lfWidth = description.lfWidth * scale * tenths / 10;
    if (heading) {
        description.lfWeight = FW_HEAVY;
        description.lfQuality = PROOF_QUALITY;
    }
    return CreateFontIndirectW(&description);
}

// The characters of the text that the font, as the font mapper resolved it, has no glyph for.
std::wstring Missing(HWND window, HFONT font, const std::wstring &text)
{
    HDC context = GetDC(window);
    HGDIOBJ before = SelectObject(context, font);
    std::vector<WORD> glyphs(text.size());
    DWORD done = GetGlyphIndicesW(context, text.c_str(), (int)text.size(), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(context, before);
    ReleaseDC(window, context);
    if (done == GDI_ERROR)
        return text;
    std::wstring missing;
    for (size_t i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0xFFFF && missing.find(text[i]) == std::wstring::npos)
            missing += text[i];
    return missing;
}

std::string CodePoints(const std::wstring &text)
{
    std::string out;
    char unit[16];
    for (wchar_t c : text) {
        wsprintfA(unit, " U+%04X", (unsigned)c);
        out += unit;
    }
    return out;
}

// The font's full name as its file gives it, the font the font mapper resolved: a face that Wine
// replaces by another font answers GetTextFace, and the outline metrics' family, with the name
// asked for.
std::wstring FileFaceName(HWND window, HFONT font)
{
    HDC context = GetDC(window);
    HGDIOBJ before = SelectObject(context, font);
    std::wstring name;
    UINT size = GetOutlineTextMetricsW(context, 0, NULL);
    if (size != 0) {
        std::vector<BYTE> metrics(size);
        OUTLINETEXTMETRICW *outline = reinterpret_cast<OUTLINETEXTMETRICW *>(metrics.data());
        if (GetOutlineTextMetricsW(context, size, outline) != 0)
            name = reinterpret_cast<const wchar_t *>(metrics.data() + reinterpret_cast<size_t>(outline->otmpFaceName));
    }
    SelectObject(context, before);
    ReleaseDC(window, context);
    return name;
}

// The fonts the test prefixes draw the languages' characters with (the Windows faces the dialog
// asks for, replaced in tools/wine-session.sh by Debian's fonts that tools/setup.sh installs):
// the fit is measured with them, so a machine that lacks them fails rather than measures with
// whatever else it has.
const struct {
    LANGID language;
    const wchar_t *face;
} PINNED_FONTS[] = {
    { JAPANESE, L"VL PGothic Regular" },
    { MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"WenQuanYi Micro Hei" },
};

// A window's rectangle in the dialog's client coordinates.
RECT PlaceIn(HWND dialog, HWND window)
{
    RECT place = {};
    GetWindowRect(window, &place);
    MapWindowPoints(NULL, dialog, reinterpret_cast<POINT *>(&place), 2);
    return place;
}

bool Inside(const RECT &inner, const RECT &outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Every text of every language, as the dialog lays its faces out and in the font it shows them
// in: each sentence at the dialog's font in the place the sentence has on every face, a button's
// label on its button, a heading at its font or, where it is too long for it, down to six tenths
// of it, as the dialog draws it. Every character of them has a glyph in that font, Latin letters
// and the copy's title included, and the dialog keeps its controls within it, on the screen.
TEST_F(RunningLanguages, EveryTextFitsItsControlInEveryLanguage)
{
    std::vector<TextSet> sets;
    EnumResourceLanguagesW(Chkpk2(), MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(200), NoteSet, reinterpret_cast<LONG_PTR>(&sets));
    ASSERT_EQ(sets.size(), 11u) << "English and ten translations";
    std::unique_ptr<StandIn> copy = Start("close", "copy");
    for (const TextSet &set : sets) {
        SCOPED_TRACE("language " + std::to_string(set.language));
        ASSERT_EQ(set.texts.size(), (size_t)TEXT_COUNT);
        ASSERT_TRUE(SetUILanguage(set.language)) << "this Wine cannot set the UI language";
        RunningCall call;
        HWND dialog = call.WaitForDialog();
        ASSERT_NE(dialog, (HWND)NULL);
        ASSERT_EQ(call.WideHeading(), set.texts[HEADING_RUNNING]) << "the dialog does not speak this language";
        HWND heading = GetDlgItem(dialog, 1000);
        HWND sentence = GetWindow(heading, GW_HWNDNEXT);
        HWND ok = GetDlgItem(dialog, IDOK);
        HWND button = GetDlgItem(dialog, IDCANCEL);
        HWND frame = GetWindow(button, GW_HWNDNEXT);
        // The language's font, as every text control shows it at full size, the asking sentence
        // among them; the heading's, as the asking face shows it.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(sentence, WM_GETFONT, 0, 0)), font)
            << "the asking sentence is not shown at the dialog's font";
        HFONT headingFont = reinterpret_cast<HFONT>(SendMessageW(heading, WM_GETFONT, 0, 0));
        for (const auto &pinned : PINNED_FONTS) {
            if (pinned.language == set.language) {
                EXPECT_EQ(FileFaceName(sentence, font), pinned.face) << "the texts are measured with another font";
            }
        }

        // The layout: the sentence and the heading in the group box, the box and the buttons
        // below it in the dialog, the dialog on the screen.
        RECT client = {}, work = {}, window = {};
        GetClientRect(dialog, &client);
        GetWindowRect(dialog, &window);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const RECT frameArea = PlaceIn(dialog, frame), okArea = PlaceIn(dialog, ok), buttonArea = PlaceIn(dialog, button);
        EXPECT_TRUE(Inside(PlaceIn(dialog, sentence), frameArea)) << "the sentence reaches out of the group box";
        EXPECT_TRUE(Inside(PlaceIn(dialog, heading), frameArea)) << "the heading reaches out of the group box";
        EXPECT_TRUE(Inside(frameArea, client) && Inside(okArea, client) && Inside(buttonArea, client))
            << "a control reaches out of the dialog";
        EXPECT_GT(okArea.top, frameArea.bottom) << "the buttons overlap the group box";
        EXPECT_TRUE(Inside(window, work)) << "the dialog reaches out of the screen";

        const struct {
            const char *what;
            std::wstring text;
        } sentences[] = {
            { "the asking sentence", set.texts[SENTENCE_ASK] },
            { "the closing sentence", set.texts[SENTENCE_CLOSING] },
            { "another user's", Sentence(set, { PLACE_SESSION, CANNOT_CLOSE_THERE }) },
            { "another desktop", Sentence(set, { PLACE_DESKTOP, CANNOT_CLOSE_THERE }) },
            { "no window", Sentence(set, { PLACE_NO_WINDOW, CANNOT_CLOSE, WHAT_TO_DO }) },
            { "closing a copy", Sentence(set, { STEP_CLOSING }) },
            { "a box open", Sentence(set, { STEP_BOX_OPEN }) },
            { "a question", Sentence(set, { STEP_QUESTION }) },
            { "saving", Sentence(set, { STEP_SAVING }) },
            { "not responding", Sentence(set, { STEP_NOT_RESPONDING }) },
            { "left: higher rights", Sentence(set, { LEFT_REFUSES_HOST, WHAT_TO_DO }) },
            { "left: not responding", Sentence(set, { LEFT_NOT_RESPONDING, WHAT_TO_DO }) },
            { "left: no window", Sentence(set, { LEFT_NO_WINDOW, WHAT_TO_DO }) },
            { "left: stayed open", Sentence(set, { LEFT_STAYS_OPEN, WHAT_TO_DO }) },
            { "left: could not come back", Sentence(set, { LEFT_CANNOT_COME_BACK, WHAT_TO_DO }) },
        };
        // Sentences fit at the dialog's font itself, in the place the dialog gives the sentence.
        RECT sentenceArea = {};
        GetClientRect(sentence, &sentenceArea);
        for (const auto &text : sentences) {
            EXPECT_TRUE(Fits(sentence, sentenceArea, font, text.text, DT_CENTER | DT_WORDBREAK)) << text.what << " does not fit";
            std::wstring missing = Missing(sentence, font, text.text);
            EXPECT_TRUE(missing.empty()) << text.what << " has characters its font draws as boxes:" << CodePoints(missing);
        }
        RECT labelArea = {};
        GetClientRect(button, &labelArea);
        labelArea.right -= 8; // clear of its edges and its focus rectangle
        for (int label : { BUTTON_OK, BUTTON_EXIT, BUTTON_STOP }) {
            EXPECT_TRUE(Fits(button, labelArea, font, set.texts[label], DT_SINGLELINE)) << "button text " << label << " is too wide";
            std::wstring missing = Missing(button, font, set.texts[label]);
            EXPECT_TRUE(missing.empty()) << "button text " << label << " has characters its font draws as boxes:" << CodePoints(missing);
        }
        // The asking face's heading as it is shown; each heading in the heading font, or, when it
        // is too long for it, smaller, down to six tenths of it: a size that still stands out from
        // the sentence.
        RECT headingArea = {};
        GetClientRect(heading, &headingArea);
        EXPECT_TRUE(Fits(heading, headingArea, headingFont, set.texts[HEADING_RUNNING], DT_CENTER | DT_WORDBREAK))
            << "the asking heading does not fit as it is shown";
        std::wstring missing = Missing(heading, headingFont, set.texts[HEADING_RUNNING]);
        EXPECT_TRUE(missing.empty()) << "the asking heading has characters its font draws as boxes:" << CodePoints(missing);
        for (int text : { HEADING_RUNNING, HEADING_CLOSING, HEADING_STILL_RUNNING }) {
            bool fits = false;
            for (int tenths = 10; tenths >= 6 && !fits; --tenths) {
                HFONT scaled = Scaled(font, tenths, true);
                fits = Fits(heading, headingArea, scaled, set.texts[text], DT_CENTER | DT_WORDBREAK);
                std::wstring missing = tenths == 10 ? Missing(heading, scaled, set.texts[text]) : std::wstring();
                EXPECT_TRUE(missing.empty()) << "heading " << text << " has characters its font draws as boxes:" << CodePoints(missing);
                DeleteObject(scaled);
            }
            EXPECT_TRUE(fits) << "heading " << text << " does not fit even at six tenths";
        }
        call.ClickButton(IDCANCEL);
        ASSERT_TRUE(call.Wait(5000));
    }
}

// ---- The list of many copies left fits in every language ----

// Every message the library sends to another process's window refused, as Windows refuses
// messages to a program that runs with higher rights: each copy is left running at once, and the
// dialog tells of them all.
ImportPatch *refusalPatch = NULL;

LRESULT WINAPI RefusedByHigherRights(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms,
                                     PDWORD_PTR result)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return refusalPatch->Original<decltype(&SendMessageTimeoutA)>()(window, message, wParam, lParam, flags, ms, result);
}

// The most copies one call leaves running, each with a title of 40 letters: as many as the dialog
// tells of.
const int MANY_COPIES = 32;

std::wstring TwoDigits(int n)
{
    return std::wstring(1, static_cast<wchar_t>(L'0' + n / 10)) + static_cast<wchar_t>(L'0' + n % 10);
}

// Copy n's title, 40 characters long, its number first (the dialog cuts the last one off):
// Latin letters, or Japanese or Chinese ones (each as wide as two Latin letters).
std::wstring LatinTitle(int n)
{
    return L"Ledger " + TwoDigits(n) + L": quarterly statements of ALICE";
}

std::wstring JapaneseTitle(int n)
{
    return (L"第" + TwoDigits(n) + L"期 四半期決算報告書（株式会社アリス商事・東京本社経理部門）最終確認用の控え").substr(0, 40);
}

std::wstring ChineseTitle(int n)
{
    return (L"第" + TwoDigits(n) + L"期季度财务报告（爱丽丝贸易有限公司上海总部财务部门）最终审核版本的副本").substr(0, 40);
}

// A title as the dialog shows it: up to 39 characters and an ellipsis.
std::wstring Shown(const std::wstring &title)
{
    return title.size() < 40 ? title : title.substr(0, 39) + L"\x2026";
}

std::wstring WithText(std::wstring text, const std::wstring &value)
{
    size_t at = text.find(L'%');
    if (at != std::wstring::npos)
        text.replace(at, 2, value);
    return text;
}

std::vector<std::wstring> Lines(const std::wstring &text)
{
    std::vector<std::wstring> lines;
    for (size_t at = 0, end;; at = end + 1) {
        end = text.find(L'\n', at);
        lines.push_back(text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
        if (end == std::wstring::npos)
            return lines;
    }
}

// Thirty-two copies left running, each with a long title: the dialog lists the first ones, each
// with its title and why, then how many more, then what to do, at the dialog's own font, within
// the sentence's place, in a dialog that stays inside the screen, and every character has its
// glyph; in every language with Latin titles, and in Japanese and Chinese with titles of their
// own letters.
TEST_F(RunningLanguages, ListOfManyCopiesLeftFitsInEveryLanguage)
{
    std::vector<TextSet> sets;
    EnumResourceLanguagesW(Chkpk2(), MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(200), NoteSet, reinterpret_cast<LONG_PTR>(&sets));
    ASSERT_EQ(sets.size(), 11u);
    ImportPatch patch(Chkpk2(), "USER32.dll", "SendMessageTimeoutA", (const void *)RefusedByHigherRights);
    ASSERT_TRUE(patch.Applied());
    refusalPatch = &patch;
    std::vector<std::unique_ptr<StandIn>> copies;
    for (int i = 0; i < MANY_COPIES; ++i) {
        copies.push_back(Start("close", "copy" + std::to_string(i), "", 900000));
        ASSERT_NE(copies.back()->Window(), (HWND)NULL);
    }
    const LANGID CHINESE = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    struct Run {
        const TextSet *set;
        std::wstring (*title)(int);
    };
    std::vector<Run> runs;
    for (const TextSet &set : sets)
        runs.push_back({ &set, LatinTitle });
    for (const TextSet &set : sets) {
        if (set.language == JAPANESE)
            runs.push_back({ &set, JapaneseTitle });
        if (set.language == CHINESE)
            runs.push_back({ &set, ChineseTitle });
    }
    ASSERT_EQ(runs.size(), sets.size() + 2);
    for (const Run &run : runs) {
        const TextSet &set = *run.set;
        SCOPED_TRACE("language " + std::to_string(set.language) + (run.title == LatinTitle ? ", Latin titles" : ", titles of its letters"));
        // What the dialog may say of each copy.
        std::vector<std::wstring> told;
        for (int i = 0; i < MANY_COPIES; ++i) {
            ASSERT_TRUE(SetWindowTextW(copies[i]->Window(), run.title(i).c_str()));
            told.push_back(WithText(set.texts[LEFT_REFUSES_HOST], Shown(run.title(i))));
        }
        ASSERT_TRUE(SetUILanguage(set.language)) << "this Wine cannot set the UI language";
        RunningCall call;
        HWND dialog = call.WaitForDialog();
        ASSERT_NE(dialog, (HWND)NULL);
        call.PressKey(VK_RETURN);
        ASSERT_TRUE(WaitForHeading(call, set.texts[HEADING_STILL_RUNNING], 60000)) << "the closing did not end by telling";

        std::wstring text = call.WideSentence();
        std::vector<std::wstring> lines = Lines(text);
        ASSERT_GE(lines.size(), 3u) << std::string(call.Sentence());
        // The copies named, each once, then how many more, then what to do.
        size_t named = lines.size() - 2;
        for (size_t i = 0; i < named; ++i) {
            EXPECT_NE(std::find(told.begin(), told.end(), lines[i]), told.end()) << "line " << i << ": " << CodePoints(lines[i]);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[i]), 1) << "line " << i << " is there twice";
        }
        EXPECT_EQ(lines[named], WithText(set.texts[AND_MORE], std::to_wstring(MANY_COPIES - (int)named)));
        EXPECT_EQ(lines[named + 1], set.texts[WHAT_TO_DO]);
        EXPECT_GE(named, 3u) << "the dialog did not grow for the list";

        // At the dialog's own font, within the sentence's place, every character with its glyph.
        HWND heading = GetDlgItem(dialog, 1000);
        HWND sentence = GetWindow(heading, GW_HWNDNEXT);
        HWND button = GetDlgItem(dialog, IDCANCEL);
        HWND frame = GetWindow(button, GW_HWNDNEXT);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(sentence, WM_GETFONT, 0, 0)), font)
            << "the list is shown smaller than the dialog's font";
        EXPECT_TRUE(ShownTextsFit(dialog));
        std::wstring drawn = text;
        drawn.erase(std::remove(drawn.begin(), drawn.end(), L'\n'), drawn.end()); // a line's end is not drawn
        std::wstring missing = Missing(sentence, font, drawn);
        EXPECT_TRUE(missing.empty()) << "the list has characters its font draws as boxes:" << CodePoints(missing);
        RECT client = {}, work = {}, window = {};
        GetClientRect(dialog, &client);
        GetWindowRect(dialog, &window);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const RECT frameArea = PlaceIn(dialog, frame), buttonArea = PlaceIn(dialog, button);
        EXPECT_TRUE(Inside(PlaceIn(dialog, sentence), frameArea)) << "the list reaches out of the group box";
        EXPECT_TRUE(Inside(PlaceIn(dialog, heading), frameArea)) << "the heading reaches out of the group box";
        EXPECT_TRUE(Inside(frameArea, client) && Inside(buttonArea, client)) << "a control reaches out of the dialog";
        EXPECT_GT(buttonArea.top, frameArea.bottom) << "the button overlaps the group box";
        EXPECT_TRUE(Inside(window, work)) << "the dialog reaches out of the screen";

        call.ClickButton(IDCANCEL);
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_EQ(call.Result(), 1);
    }
    for (const std::unique_ptr<StandIn> &copy : copies)
        EXPECT_EQ(copy->ClosesReceived(), 0) << "a copy was sent its close through the refusal";
}

} // namespace
