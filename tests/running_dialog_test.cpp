// The running-copy dialog as the built library shows it: its template read back from the DLL,
// its heading font and where it stands on the screen, and the heading font's life on every way
// out, counted at the library's own imports.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/import_patch.h"
#include "support/library.h"
#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"

namespace {

// ---- The template ----

struct Control {
    // The fields follow the order in which a template stores a control: styles, place, id, class,
    // text. The rows of expected in MatchesTheDesign are initialised in that same order, so a
    // field moved here must be moved there too.
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    // 0xFFFF marks a control that is never looked up by its id; several controls may share it.
    WORD id;
    std::string className; // a predefined class by its ordinal, written "#128"
    std::string text;      // a resource by its ordinal, written "#116"
};

// The header of a template and its controls in stored order. A menu, class or caption that the
// template leaves out reads as an empty string.
struct Dialog {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    std::string menu, className, caption, fontName;
    // In points, and 0 when the template names no font.
    WORD pointSize;
    std::vector<Control> controls;
};

// A cursor over the template's bytes that tolerates a truncated resource. A read that would pass
// the end yields zero but still moves the cursor, so Ok() turns false and stays false. Callers can
// therefore read a whole run of fields and check once.
class TemplateReader {
public:
    TemplateReader(const BYTE *data, size_t size) : at_(data), end_(data + size) {}
    // Standing exactly on the end is still Ok: the last field may use up the last byte.
    bool Ok() const { return at_ <= end_; }
    WORD Word() { WORD v = 0; Take(&v, sizeof v); return v; }
    DWORD Dword() { DWORD v = 0; Take(&v, sizeof v); return v; }
    short Short() { return static_cast<short>(Word()); }
    // Counts from the start of the template, not from the address in memory: offset 50 moves on to
    // 52, and offset 52 stays. The skipped bytes are padding and are not looked at.
    void AlignDword(const BYTE *base) { while ((at_ - base) % 4 != 0) ++at_; }
    // A name or an ordinal: 0xFFFF then the ordinal, or a NUL-terminated UTF-16 string.
    std::string NameOrOrdinal()
    {
        WORD first = Word();
        if (first == 0xFFFF)
            return "#" + std::to_string(Word());
        return Text(first);
    }
    // Takes the first character from the caller, because NameOrOrdinal has to read that word
    // before it can tell a string from an ordinal. The closing NUL is consumed as well. Past the
    // end Word() gives 0, so an unterminated string still ends the loop.
    std::string Text(WORD first)
    {
        std::string text;
        for (WORD c = first; c != 0 && Ok(); c = Word())
            text += c < 128 ? static_cast<char>(c) : '?';
        return text;
    }

private:
    // Leaves out untouched when fewer than n bytes remain, which is why Word() and Dword() start
    // from zero. The cursor moves on either way, and that is what makes Ok() report the short
    // read.
    void Take(void *out, size_t n)
    {
        if (at_ + n <= end_)
            memcpy(out, at_, n);
        at_ += n;
    }
    const BYTE *at_;
    const BYTE *end_;
};

// The predefined classes by name are the same as by ordinal for the dialog manager.
std::string SameClass(const std::string &name)
{
    // Compares without regard to case, so "BUTTON" and "button" both become "#128". Other names
    // pass through unchanged and are compared as written.
    if (lstrcmpiA(name.c_str(), "Button") == 0) return "#128";
    if (lstrcmpiA(name.c_str(), "Static") == 0) return "#130";
    return name;
}

// Returns false when the resource is not found or when any read went past its end. Controls are
// appended, so the caller passes a fresh Dialog.
bool ReadDialog(HMODULE module, WORD language, Dialog *dialog)
{
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(101), language);
    if (found == NULL)
        return false;
    const BYTE *base = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
    TemplateReader in(base, SizeofResource(module, found));
    dialog->style = in.Dword();
    dialog->exStyle = in.Dword();
    // The number of controls stands between the styles and the coordinates; reading it out of turn
    // would shift every later field.
    WORD count = in.Word();
    dialog->x = in.Short(); dialog->y = in.Short(); dialog->cx = in.Short(); dialog->cy = in.Short();
    dialog->menu = in.NameOrOrdinal();
    dialog->className = in.NameOrOrdinal();
    // A caption is always a string, never an ordinal, so it is read with Text directly.
    dialog->caption = in.Text(in.Word());
    dialog->pointSize = 0;
    // The size and face name are stored only when DS_SETFONT is set. Read without that check, they
    // would swallow the start of the first control.
    if (dialog->style & DS_SETFONT) {
        dialog->pointSize = in.Word();
        dialog->fontName = in.Text(in.Word());
    }
    for (WORD i = 0; i < count && in.Ok(); ++i) {
        // Each control begins on a DWORD boundary, and the strings before it can end on an odd
        // word, so this is needed before every control, the first included.
        in.AlignDword(base);
        Control c;
        c.style = in.Dword();
        c.exStyle = in.Dword();
        c.x = in.Short(); c.y = in.Short(); c.cx = in.Short(); c.cy = in.Short();
        c.id = in.Word();
        c.className = SameClass(in.NameOrOrdinal());
        c.text = in.NameOrOrdinal();
        WORD extra = in.Word();
        for (WORD b = 0; b < extra; ++b)
            in.Text(1); // skip; none expected
        EXPECT_EQ(extra, 0) << "control " << i << " carries creation data";
        dialog->controls.push_back(c);
    }
    return in.Ok();
}

const WORD ENGLISH_UK = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);

TEST(RunningDialogTemplate, MatchesTheDesign)
{
    Dialog dialog;
    // Stops the test here on failure, since the header fields have no initial values to compare.
    ASSERT_TRUE(ReadDialog(Chkpk2(), ENGLISH_UK, &dialog)) << "no English (UK) dialog 101";
    // DS_NOIDLEMSG too: the modal loop must not wait on an owner whose thread is busy.
    EXPECT_EQ(dialog.style, DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_NOIDLEMSG));
    EXPECT_EQ(dialog.exStyle, 0u);
    // The template's own position is the origin; where the dialog ends up standing is tested
    // separately below.
    EXPECT_EQ(dialog.x, 0); EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 218); EXPECT_EQ(dialog.cy, 110);
    EXPECT_EQ(dialog.menu, "");
    EXPECT_EQ(dialog.className, "");
    EXPECT_EQ(dialog.caption, "Pakrel2 Checker");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.fontName, "MS Sans Serif");

    const DWORD base = WS_CHILD | WS_VISIBLE;
    // The order counts, for controls are compared by index. Ids 1 and 2 are IDOK and IDCANCEL,
    // which the ways out rely on, and 1000 is the heading that the font tests look up. "#116" is
    // the icon group checked in the next test.
    const Control expected[] = {
        { base | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 104, 89, 50, 14, 1, "#128", "OK" },
        { base | BS_PUSHBUTTON | WS_TABSTOP, 0, 161, 89, 50, 14, 2, "#128", "Exit" },
        { base | BS_GROUPBOX, 0, 7, 7, 204, 78, 0xFFFF, "#128", "" },
        { base | SS_CENTER | WS_GROUP, 0, 55, 19, 147, 22, 1000, "#130", "Pakrel2 Is Running" },
        { base | SS_CENTER | WS_GROUP, 0, 54, 48, 151, 28, 0xFFFF, "#130", "Select OK To Close Down All Copies Of Pakrel2" },
        { base | SS_ICON, 0, 16, 27, 21, 20, 0xFFFF, "#130", "#116" },
    };
    // Must be an ASSERT: the loop indexes expected by the dialog's own count and would run off the
    // array if the dialog had more controls.
    ASSERT_EQ(dialog.controls.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const Control &got = dialog.controls[i];
        const Control &want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + " \"" + want.text + "\"");
        EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
        EXPECT_EQ(got.exStyle, want.exStyle);
        EXPECT_EQ(got.x, want.x); EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx); EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.className, want.className);
        EXPECT_EQ(got.text, want.text);
    }
}

// The icon group 116 and its two images, as the resource directory holds them.
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    // The entry is 14 bytes long, with this field at offset 12. Without the 2-byte packing the
    // compiler would pad it to 16, and the second entry would be read two bytes too late.
    WORD id;
};
#pragma pack(pop)

// Follows the chain from the group to its images: each entry's id names an RT_ICON resource, whose
// size and bitmap header must agree with what the entry says.
TEST(RunningDialogTemplate, IconGroupHoldsItsTwoImages)
{
    HMODULE module = Chkpk2();
    HRSRC group = FindResourceExA(module, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEA(116), ENGLISH_UK);
    ASSERT_NE(group, (HRSRC)NULL);
    const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(module, group)));
    // The group's header is three words: reserved, type, and the count at offset 4. The entries
    // follow at offset 6.
    WORD count = *reinterpret_cast<const WORD *>(data + 4);
    ASSERT_EQ(count, 2);
    const GroupEntry *entries = reinterpret_cast<const GroupEntry *>(data + 6);
    struct { int width, height, colours, bits, id; } want[] = { { 32, 32, 16, 4, 1 }, { 32, 16, 2, 1, 2 } };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(entries[i].width, want[i].width);
        EXPECT_EQ(entries[i].height, want[i].height);
        EXPECT_EQ(entries[i].colours, want[i].colours);
        EXPECT_EQ(entries[i].bitCount, want[i].bits);
        EXPECT_EQ(entries[i].id, want[i].id);
        HRSRC image = FindResourceExA(module, MAKEINTRESOURCEA(3) /* RT_ICON */, MAKEINTRESOURCEA(want[i].id), ENGLISH_UK);
        ASSERT_NE(image, (HRSRC)NULL);
        EXPECT_EQ(SizeofResource(module, image), entries[i].bytes);
        const BITMAPINFOHEADER *header = static_cast<const BITMAPINFOHEADER *>(LockResource(LoadResource(module, image)));
        EXPECT_EQ(header->biWidth, want[i].width);
        EXPECT_EQ(header->biHeight, 2 * want[i].height); // colour bits and mask
        EXPECT_EQ(header->biBitCount, want[i].bits);
    }
}

// ---- The open dialog ----

// Counts the heading font's creations and deletions at the library's imports from GDI32, and
// can make creating it fail.
struct FontLedger {
    // Holds one entry for each attempt, NULL included when creation failed, so its size counts
    // calls and not fonts.
    std::vector<HGDIOBJ> created;
    // Takes in whatever the library passes to DeleteObject, not fonts alone, so the tests' exact
    // counts also rule out stray deletions.
    std::vector<HGDIOBJ> deleted;
    bool failCreate = false;
    bool dialogOpenAtDelete = true;
};
// The replacement functions have the plain signatures of the Windows calls and carry no context,
// so they find the running test's ledger through this pointer. It is valid only between SetUp and
// TearDown.
FontLedger *ledger = NULL;
HFONT(WINAPI *realCreateFont)(const LOGFONTW *) = NULL;
BOOL(WINAPI *realDeleteObject)(HGDIOBJ) = NULL;
LRESULT(WINAPI *realSendMessage)(HWND, UINT, WPARAM, LPARAM) = NULL;

HFONT WINAPI CountingCreateFont(const LOGFONTW *description)
{
    HFONT font = ledger->failCreate ? NULL : realCreateFont(description);
    ledger->created.push_back(font);
    return font;
}

// Records the handle before passing it on, so a deletion that fails is counted as well.
BOOL WINAPI CountingDeleteObject(HGDIOBJ object)
{
    ledger->deleted.push_back(object);
    return realDeleteObject(object);
}

// A reply of 0 to WM_GETFONT is how a window says that it uses the system font. Other messages go
// through unchanged.
LRESULT WINAPI NoFontSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GETFONT)
        return 0;
    return realSendMessage(window, message, wParam, lParam);
}

class RunningDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        EndStrayStandIns();
        // Set before the patches go in, because both counting functions use it without a check.
        ledger = &ledger_;
        create_.reset(new ImportPatch(Chkpk2(), "GDI32.dll", "CreateFontIndirectW", (const void *)CountingCreateFont));
        delete_.reset(new ImportPatch(Chkpk2(), "GDI32.dll", "DeleteObject", (const void *)CountingDeleteObject));
        ASSERT_TRUE(create_->Applied());
        ASSERT_TRUE(delete_->Applied());
        // The counting functions call through these pointers, so they must be filled in before a
        // test opens the dialog.
        realCreateFont = create_->Original<HFONT(WINAPI *)(const LOGFONTW *)>();
        realDeleteObject = delete_->Original<BOOL(WINAPI *)(HGDIOBJ)>();
        copy_.reset(new StandIn("close", folder_.Path() + "\\copy.log"));
        ASSERT_NE(copy_->Window(), (HWND)NULL);
    }
    void TearDown() override
    {
        // The patches come off before ledger is cleared; the other way round, a late call from the
        // library would reach a counting function with no ledger.
        copy_.reset();
        create_.reset();
        delete_.reset();
        ledger = NULL;
        EndStrayStandIns();
    }

    FontLedger ledger_;
    ScratchFolder folder_;
    std::unique_ptr<ImportPatch> create_, delete_;
    std::unique_ptr<StandIn> copy_;
};

// GetObjectW returns the number of bytes it filled in. If it fails, the expectation is recorded
// and the caller gets a zeroed description.
LOGFONTW Describe(HFONT font)
{
    LOGFONTW description = {};
    EXPECT_EQ(GetObjectW(font, sizeof description, &description), (int)sizeof description);
    return description;
}

// NULL means that the window was given no font and draws with the system font.
HFONT FontOf(HWND window)
{
    return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
}

TEST_F(RunningDialog, HeadingIsTwiceTheDialogFontAndHeavy)
{
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    HFONT dialogFont = FontOf(dialog);
    ASSERT_NE(dialogFont, (HFONT)NULL);
    HFONT headingFont = FontOf(GetDlgItem(dialog, 1000));
    ASSERT_EQ(ledger_.created.size(), 1u);
    EXPECT_EQ(headingFont, ledger_.created[0]);

    LOGFONTW plain = Describe(dialogFont);
    LOGFONTW heading = Describe(headingFont);
    // Doubling keeps the sign, which tells character height from cell height: -11 becomes -22.
    EXPECT_EQ(heading.lfHeight, 2 * plain.lfHeight);
    EXPECT_EQ(heading.lfWidth, 2 * plain.lfWidth);
    EXPECT_EQ(heading.lfWeight, 900);
    EXPECT_EQ(heading.lfQuality, PROOF_QUALITY);
    EXPECT_STREQ(heading.lfFaceName, plain.lfFaceName);
    EXPECT_EQ(heading.lfItalic, plain.lfItalic);
    EXPECT_EQ(heading.lfCharSet, plain.lfCharSet);
    // The heading draws taller text than the dialog font does.
    HDC dc = GetDC(dialog);
    TEXTMETRICA plainMetrics, headingMetrics;
    // The font that was in the DC is put back before the release, so neither the dialog's font nor
    // the heading's is left selected when the library deletes its own.
    HGDIOBJ old = SelectObject(dc, dialogFont);
    GetTextMetricsA(dc, &plainMetrics);
    SelectObject(dc, headingFont);
    GetTextMetricsA(dc, &headingMetrics);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    // The font mapper rounds, so two pixels of slack are allowed: for a plain height of 13 the
    // heading must reach at least 24.
    EXPECT_GE(headingMetrics.tmHeight, 2 * plainMetrics.tmHeight - 2);

    // Every other control that shows text keeps the dialog font (the icon shows none).
    int others = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = "";
        GetClassNameA(child, className, sizeof className);
        // An icon control has the class Static too, and only the type bits of its style tell it
        // apart. The mask is needed because the same word also holds WS_CHILD, WS_VISIBLE and
        // others.
        bool icon = lstrcmpiA(className, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
        if (GetDlgCtrlID(child) == 1000 || icon)
            continue;
        ++others;
        EXPECT_EQ(FontOf(child), dialogFont) << "control " << GetDlgCtrlID(child);
    }
    // Six controls less the heading and the icon: two buttons, the group box and the sentence. The
    // count also proves that the loop did visit them.
    EXPECT_EQ(others, 4);
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000));
}

TEST_F(RunningDialog, StandsInTheMiddleOfTheScreen)
{
    RECT desktop;
    GetClientRect(GetDesktopWindow(), &desktop);
    // The expected centre, 512 and 384, is half of this size, so on another screen the checks
    // below would mean nothing.
    ASSERT_EQ(desktop.right - desktop.left, 1024) << "the tests expect a 1024 x 768 screen";
    ASSERT_EQ(desktop.bottom - desktop.top, 768);
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    RECT placed;
    GetWindowRect(dialog, &placed);
    int width = placed.right - placed.left, height = placed.bottom - placed.top;
    // The halves are rounded separately: a width of 333 gives 512 - 166 = 346.
    EXPECT_EQ(placed.left, 512 - width / 2) << "width " << width;
    EXPECT_EQ(placed.top, 384 - height / 2) << "height " << height;
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000));
}

// Monitors as the library sees them through its imports: the primary one with a task bar along
// its bottom, and a second one to its right, where the installer's window may stand.
const HMONITOR SECOND_MONITOR = reinterpret_cast<HMONITOR>(0x5EC0);
// NULL while no window is to be taken for one on the second monitor.
HWND windowOnSecondMonitor = NULL;
// MonitorOfWindow and InfoOfMonitor reach the real functions through these two, so they must be
// set before the library shows a dialog.
ImportPatch *monitorPatch = NULL;
ImportPatch *monitorInfoPatch = NULL;

HMONITOR WINAPI MonitorOfWindow(HWND window, DWORD flags)
{
    // Without the NULL check, a call for no window would match an unset windowOnSecondMonitor and
    // land on the second monitor.
    if (window != NULL && window == windowOnSecondMonitor)
        return SECOND_MONITOR;
    return monitorPatch->Original<decltype(&MonitorFromWindow)>()(window, flags);
}

BOOL WINAPI InfoOfMonitor(HMONITOR monitor, LPMONITORINFO info)
{
    if (monitor == SECOND_MONITOR) {
        // 1280 x 1024, starting where the 1024-wide primary monitor ends. Its work area is 40
        // shorter, as on the primary.
        SetRect(&info->rcMonitor, 1024, 0, 2304, 1024);
        SetRect(&info->rcWork, 1024, 0, 2304, 984);
        info->dwFlags = 0;
        return TRUE;
    }
    BOOL known = monitorInfoPatch->Original<decltype(&GetMonitorInfoW)>()(monitor, info);
    // Applies to the primary monitor alone: 768 - 40 gives the 728 in the placements below.
    if (known && (info->dwFlags & MONITORINFOF_PRIMARY) != 0)
        info->rcWork.bottom = info->rcMonitor.bottom - 40; // the task bar
    return known;
}

struct Placement {
    const char *title;
    RunningCall::Caller caller;
    bool ownerOnSecondMonitor;
    RECT workArea; // where the dialog stands in the middle of
};

// The first two areas have their centre at 512, 364, and the third at 1024 + 640 = 1664, 492.
// Centring on the whole screen would give 384 down, so the task bar's share shows in the result.
const Placement PLACEMENTS[] = {
    { "no owner: the primary monitor's work area", RunningCall::NO_HOST_WINDOW, false, { 0, 0, 1024, 728 } },
    { "the owner on the primary monitor", RunningCall::HOST_WINDOW, false, { 0, 0, 1024, 728 } },
    { "the owner on a second monitor", RunningCall::HOST_WINDOW, true, { 1024, 0, 2304, 984 } },
};

TEST_F(RunningDialog, StandsInTheMiddleOfItsOwnersMonitorsWorkArea)
{
    ImportPatch monitor(Chkpk2(), "USER32.dll", "MonitorFromWindow", (const void *)MonitorOfWindow);
    ImportPatch info(Chkpk2(), "USER32.dll", "GetMonitorInfoW", (const void *)InfoOfMonitor);
    ASSERT_TRUE(monitor.Applied() && info.Applied());
    monitorPatch = &monitor;
    monitorInfoPatch = &info;
    for (const Placement &placement : PLACEMENTS) {
        SCOPED_TRACE(placement.title);
        RunningCall call(NULL, placement.caller);
        // Set anew for each row, so that a window from the row before is not matched again.
        windowOnSecondMonitor = placement.ownerOnSecondMonitor ? call.HostWindow() : NULL;
        HWND dialog = call.WaitForDialog();
        ASSERT_NE(dialog, (HWND)NULL);
        RECT placed;
        GetWindowRect(dialog, &placed);
        int width = placed.right - placed.left, height = placed.bottom - placed.top;
        const RECT &area = placement.workArea;
        // The area's own left edge has to be added: on the second monitor a dialog 300 wide stands
        // at 1024 + 640 - 150 = 1514.
        EXPECT_EQ(placed.left, area.left + (area.right - area.left) / 2 - width / 2) << "width " << width;
        EXPECT_EQ(placed.top, area.top + (area.bottom - area.top) / 2 - height / 2) << "height " << height;
        call.PressKey(VK_ESCAPE);
        ASSERT_TRUE(call.Wait(5000));
    }
    windowOnSecondMonitor = NULL;
}

// Each way out deletes the one heading font it made, once, before the dialog is gone.
struct WayOut {
    const char *title;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*take)(const RunningCall &);
    // What the library's call returns: 0 once the copies are closed, 1 when the person leaves them
    // running.
    int result;
};

const WayOut WAYS_OUT[] = {
    { "Enter on OK", [](const RunningCall &call) { call.PressKey(VK_RETURN); }, 0 },
    { "OK clicked", [](const RunningCall &call) { call.ClickButton(IDOK); }, 0 },
    { "Exit clicked", [](const RunningCall &call) { call.ClickButton(IDCANCEL); }, 1 },
    { "Esc pressed", [](const RunningCall &call) { call.PressKey(VK_ESCAPE); }, 1 },
    { "caption's close", [](const RunningCall &call) { call.CloseFromCaption(); }, 1 },
};

// All the ways run in one fixture, so the copy is replaced when an earlier way closed it and the
// ledger is emptied before each call.
TEST_F(RunningDialog, HeadingFontIsDeletedOnceOnEveryWayOut)
{
    for (const WayOut &way : WAYS_OUT) {
        SCOPED_TRACE(way.title);
        // OK closed the last copy: its window is gone at once, its process a moment later.
        if (!IsWindow(copy_->Window())) {
            EXPECT_TRUE(copy_->WaitForExit(5000));
            copy_.reset(new StandIn("close", folder_.Path() + "\\copy.log"));
        }
        // Cleared before the call begins, so that the counts of one below belong to this way out
        // alone.
        ledger_.created.clear();
        ledger_.deleted.clear();
        RunningCall call;
        HWND dialog = call.WaitForDialog();
        ASSERT_NE(dialog, (HWND)NULL);
        ASSERT_EQ(ledger_.created.size(), 1u);
        // A control does not own the font it is given, so the font has to outlive the heading that
        // draws with it.
        EXPECT_TRUE(ledger_.deleted.empty()) << "deleted while the dialog is open";
        way.take(call);
        ASSERT_TRUE(call.Wait(5000));
        EXPECT_EQ(call.Result(), way.result);
        ASSERT_EQ(ledger_.deleted.size(), 1u);
        EXPECT_EQ(ledger_.deleted[0], ledger_.created[0]);
        EXPECT_FALSE(IsWindow(dialog));
    }
}

TEST_F(RunningDialog, WithoutAHeadingFontTheDialogStillWorks)
{
    // Set before the call starts, since the font is made while the dialog is being opened.
    ledger_.failCreate = true;
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    // The one entry is the failed attempt, a NULL. It shows that the library did try, and so that
    // the fallback is what is being tested.
    EXPECT_EQ(ledger_.created.size(), 1u);
    EXPECT_EQ(FontOf(GetDlgItem(dialog, 1000)), FontOf(dialog)) << "the heading must keep the dialog font";
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 1);
    EXPECT_TRUE(ledger_.deleted.empty()) << "nothing was made, so nothing is deleted";
}

TEST_F(RunningDialog, WithoutADialogFontTheSystemFontIsEnlarged)
{
    // Only the library's import is diverted. The tests' own FontOf goes through SendMessageA in
    // this program and still gets real answers.
    ImportPatch send(Chkpk2(), "USER32.dll", "SendMessageW", (const void *)NoFontSendMessage);
    ASSERT_TRUE(send.Applied());
    realSendMessage = send.Original<LRESULT(WINAPI *)(HWND, UINT, WPARAM, LPARAM)>();
    RunningCall call;
    HWND dialog = call.WaitForDialog();
    ASSERT_NE(dialog, (HWND)NULL);
    // The heading font is made first; the heading may then show a smaller form of it, for the
    // system font at twice its size is wider than the heading's place.
    ASSERT_GE(ledger_.created.size(), 1u);
    ASSERT_NE(ledger_.created[0], (HGDIOBJ)NULL);
    LOGFONTW system = Describe(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    // Read while the dialog is still open, because the library deletes the font on the way out and
    // the handle is then no longer valid.
    LOGFONTW heading = Describe(static_cast<HFONT>(ledger_.created[0]));
    EXPECT_EQ(heading.lfHeight, 2 * system.lfHeight);
    EXPECT_EQ(heading.lfWeight, 900);
    call.PressKey(VK_ESCAPE);
    ASSERT_TRUE(call.Wait(5000));
    EXPECT_EQ(call.Result(), 1);
    // Every font made is deleted, once.
    std::vector<HGDIOBJ> created = ledger_.created, deleted = ledger_.deleted;
    // Sorting drops the order of deletion, which is not under test, but keeps repeats: a font left
    // undeleted or deleted twice makes the lists differ.
    std::sort(created.begin(), created.end());
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, created);
}

} // namespace
