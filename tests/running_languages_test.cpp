// The dialog speaks the language of the thread that calls: each face's texts in German, in
// Japanese under a Western ANSI code page, and in Russian (and, in a second run of this program,
// Russian under the Japanese code page); a language without texts of its own is spoken in
// English, a regional form in its language. Every text of every language fits the control that
// shows it, with the font the dialog gives it.
//
// Wine's SetThreadUILanguage answers but changes nothing; its GetThreadUILanguage follows ntdll's
// NtSetDefaultUILanguage, for the whole process. The tests set the language that way, and first
// check that GetThreadUILanguage answers it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/running_call.h"
#include "support/stand_in.h"
#include "support/stand_in_test.h"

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
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
            EXPECT_EQ(call.WideHeading(), faces.headingRunning);
            EXPECT_EQ(call.WideSentence(), faces.sentenceAsk);
            EXPECT_EQ(call.WideButtonText(IDOK), faces.ok);
            EXPECT_EQ(call.WideButtonText(IDCANCEL), faces.exit);
            call.PressKey(VK_RETURN);
            EXPECT_TRUE(WaitUntil([&] { return call.Wait(0) || call.WideSentence() == faces.sentenceSaving; }, 5000))
                << "the sentence reads: " << std::string(call.Sentence());
            EXPECT_EQ(call.WideHeading(), faces.headingClosing);
            EXPECT_EQ(call.WideButtonText(IDCANCEL), faces.stop);
            ASSERT_TRUE(call.Wait(15000));
            EXPECT_EQ(call.Result(), 0);
        }
        {
            SCOPED_TRACE("a copy that stays open after its WM_CLOSE");
            std::unique_ptr<StandIn> copy = Start("refuse", "refusing", titleOption);
            RunningCall call;
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
            call.PressKey(VK_RETURN);
            EXPECT_TRUE(WaitForHeading(call, faces.headingStillRunning, CLOSING_BOUND_MS));
            EXPECT_EQ(call.WideSentence(), faces.sentenceStaysOpen);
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
            ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
            EXPECT_TRUE(WaitUntil([&] { return call.WideSentence() == faces.sentenceNoWindow; }, 5000));
            EXPECT_EQ(call.WideHeading(), faces.headingRunning);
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
    { "Korean, without texts of its own: English", KOREAN, L"Pakrel2 Is Running" },
    { "Austrian German: German", AUSTRIAN_GERMAN, L"Pakrel2 läuft" },
    { "Chinese in traditional characters: English", TRADITIONAL_CHINESE, L"Pakrel2 Is Running" },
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
    LEFT_NOT_RESPONDING, LEFT_NO_WINDOW, LEFT_STAYS_OPEN, LEFT_CANNOT_COME_BACK, WHAT_TO_DO, TEXT_COUNT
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

// Whether the text fits the rectangle (in the window's client coordinates) as a static control
// or a button draws it, in the font.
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
    if (heading)
        description.lfWeight = FW_HEAVY;
    return CreateFontIndirectW(&description);
}

// A rectangle of the dialog, in dialog units, in the control's client coordinates.
RECT InDialogUnits(HWND dialog, int left, int top, int right, int bottom)
{
    RECT place = { left, top, right, bottom };
    MapDialogRect(dialog, &place);
    OffsetRect(&place, -place.left, -place.top);
    return place;
}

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
        HWND button = GetDlgItem(dialog, IDCANCEL);
        // The language's font, as every text control shows it at full size.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
        // The places: the heading's and the buttons' as the template has them; the sentence's as
        // the template has it on the asking face, and down to the group box's edge on the others.
        RECT headingArea = {}, buttonArea = {};
        GetClientRect(heading, &headingArea);
        GetClientRect(button, &buttonArea);
        buttonArea.right -= 8; // clear of its edges and its focus rectangle
        const RECT askingArea = InDialogUnits(dialog, 54, 48, 205, 76);
        const RECT otherArea = InDialogUnits(dialog, 54, 48, 205, 82);
        const struct {
            const char *what;
            const RECT *area;
            std::wstring text;
        } sentences[] = {
            { "the asking sentence", &askingArea, set.texts[SENTENCE_ASK] },
            { "the closing sentence", &otherArea, set.texts[SENTENCE_CLOSING] },
            { "another user's", &otherArea, Sentence(set, { PLACE_SESSION, CANNOT_CLOSE_THERE }) },
            { "another desktop", &otherArea, Sentence(set, { PLACE_DESKTOP, CANNOT_CLOSE_THERE }) },
            { "no window", &otherArea, Sentence(set, { PLACE_NO_WINDOW, CANNOT_CLOSE, WHAT_TO_DO }) },
            { "closing a copy", &otherArea, Sentence(set, { STEP_CLOSING }) },
            { "a box open", &otherArea, Sentence(set, { STEP_BOX_OPEN }) },
            { "a question", &otherArea, Sentence(set, { STEP_QUESTION }) },
            { "saving", &otherArea, Sentence(set, { STEP_SAVING }) },
            { "not responding", &otherArea, Sentence(set, { STEP_NOT_RESPONDING }) },
            { "left: higher rights", &otherArea, Sentence(set, { LEFT_REFUSES_HOST, WHAT_TO_DO }) },
            { "left: not responding", &otherArea, Sentence(set, { LEFT_NOT_RESPONDING, WHAT_TO_DO }) },
            { "left: no window", &otherArea, Sentence(set, { LEFT_NO_WINDOW, WHAT_TO_DO }) },
            { "left: stayed open", &otherArea, Sentence(set, { LEFT_STAYS_OPEN, WHAT_TO_DO }) },
            { "left: could not come back", &otherArea, Sentence(set, { LEFT_CANNOT_COME_BACK, WHAT_TO_DO }) },
        };
        // Sentences fit at the dialog's font itself, buttons too.
        for (const auto &text : sentences)
            EXPECT_TRUE(Fits(sentence, *text.area, font, text.text, DT_CENTER | DT_WORDBREAK)) << text.what << " does not fit";
        for (int label : { BUTTON_OK, BUTTON_EXIT, BUTTON_STOP })
            EXPECT_TRUE(Fits(button, buttonArea, font, set.texts[label], DT_SINGLELINE)) << "button text " << label << " is too wide";
        // A heading is drawn in the heading font, or, when it is too long for it, smaller, down to
        // six tenths of it: a size that still stands out from the sentence.
        for (int text : { HEADING_RUNNING, HEADING_CLOSING, HEADING_STILL_RUNNING }) {
            bool fits = false;
            for (int tenths = 10; tenths >= 6 && !fits; --tenths) {
                HFONT scaled = Scaled(font, tenths, true);
                fits = Fits(heading, headingArea, scaled, set.texts[text], DT_CENTER | DT_WORDBREAK);
                DeleteObject(scaled);
            }
            EXPECT_TRUE(fits) << "heading " << text << " does not fit even at six tenths";
        }
        call.ClickButton(IDCANCEL);
        ASSERT_TRUE(call.Wait(5000));
    }
}

} // namespace
