// RunningDlgProc: the dialog that tells the person Pakrel2 is running and asks whether to close
// every copy. It asks, as the template draws it, and watches: when the person closes the copies
// themselves it ends by itself; when only copies the library cannot reach are left (another
// user's, on another desktop, without a window) it says so and offers Exit alone, and when a
// copy it can close comes up meanwhile (its window appears), it asks again. After OK the dialog
// stays up as the closing's progress: it names the copy being closed and what the closing waits
// for, and its Exit button becomes "Stop waiting". It ends by telling what is left: each copy
// the closing could not close, by name and why, and each place out of its reach where copies
// run, then what to do, one a line; a list that does not fit ends in how many more it holds.
// The list follows the copies as they end, and the dialog ends by itself once they all have.
// The heading is drawn in an enlarged, heavy form of the dialog's own font, made when the
// dialog opens and deleted when it is destroyed. When it opens, the dialog is made as much
// taller as its language's longest sentence needs, and the told face makes it taller for a list.
#include "running/running_dialog.h"
#include "base/bounded_text.h"
#include "resources/resource.h"
#include "running/center_window.h"
#include "running/dialog_texts.h"
#include "running/find_copies.h"
#include "running/host_messages.h"

// Posted by OK: the closing starts once the button's click is over.
#define WM_START_CLOSING (WM_APP + 1)

// While the dialog asks, or tells what is left, it looks this often at the copies.
#define WATCH_TIMER 1
#define WATCH_MS 250

// A sentence that names a copy: the longest text with a whole title.
#define COPY_TEXT_SIZE 192

// Looks, WATCH_MS apart, that must find only copies out of reach before the dialog says so: a
// copy whose window the person has just closed is still ending for a moment.
#define OUT_OF_REACH_LOOKS 2

// How long the dialog's end may wait for its owner's thread to answer; past that it ends all
// the same, which waits on that thread.
#define OWNER_PATIENCE_MS 30000

// Texts as the dialog shows them: a sentence of up to two texts with a copy's title in it.
#define SENTENCE_CHARS 512

// The list of what is left, as the told face shows it: longer than any that fits the dialog.
#define LIST_CHARS 1024

// The tallest the told face makes the sentence for a list, in dialog units: the dialog grows by
// as much as the list needs up to this, and a longer list is cut.
#define LIST_MOST_HEIGHT 120

// The smallest size, in tenths of its font's own, a text is drawn at when it does not fit its
// control at full size: the heading, drawn twice the dialog font's size, may go down to six
// tenths of that; the sentence, drawn at the dialog font's, to nine tenths.
#define HEADING_LEAST_TENTHS 6
#define SENTENCE_LEAST_TENTHS 9

// Where the sentence stands on every face, in dialog units: as the template places it, and down
// to the inner edge of the group box, for the longer texts the faces other than the asking one
// show.
#define SENTENCE_LEFT 54
#define SENTENCE_TOP 48
#define SENTENCE_RIGHT (54 + 151)
#define SENTENCE_BOTTOM 82

// The sentences the faces show, each of up to three texts; TEXT_COUNT stands for none.
static const BYTE FACE_SENTENCES[][3] = {
    { TEXT_SENTENCE_ASK, TEXT_COUNT, TEXT_COUNT },
    { TEXT_SENTENCE_CLOSING, TEXT_COUNT, TEXT_COUNT },
    { TEXT_PLACE_SESSION, TEXT_CANNOT_CLOSE_THERE, TEXT_COUNT },
    { TEXT_PLACE_DESKTOP, TEXT_CANNOT_CLOSE_THERE, TEXT_COUNT },
    { TEXT_PLACE_NO_WINDOW, TEXT_CANNOT_CLOSE, TEXT_WHAT_TO_DO },
    { TEXT_STEP_CLOSING, TEXT_COUNT, TEXT_COUNT },
    { TEXT_STEP_BOX_OPEN, TEXT_COUNT, TEXT_COUNT },
    { TEXT_STEP_QUESTION, TEXT_COUNT, TEXT_COUNT },
    { TEXT_STEP_SAVING, TEXT_COUNT, TEXT_COUNT },
    { TEXT_STEP_NOT_RESPONDING, TEXT_COUNT, TEXT_COUNT },
    { TEXT_LEFT_REFUSES_HOST, TEXT_WHAT_TO_DO, TEXT_COUNT },
    { TEXT_LEFT_NOT_RESPONDING, TEXT_WHAT_TO_DO, TEXT_COUNT },
    { TEXT_LEFT_NO_WINDOW, TEXT_WHAT_TO_DO, TEXT_COUNT },
    { TEXT_LEFT_STAYS_OPEN, TEXT_WHAT_TO_DO, TEXT_COUNT },
    { TEXT_LEFT_CANNOT_COME_BACK, TEXT_WHAT_TO_DO, TEXT_COUNT },
};

// The dialog font at twice its height and width, weight 900, proof quality; NULL when it
// cannot be made, and the heading then keeps the dialog font.
static HFONT MakeHeadingFont(HWND heading)
{
    HFONT dialogFont = (HFONT)SendMessageW(heading, WM_GETFONT, 0, 0);
    // No font of its own: the control draws with the system font, so that is enlarged instead.
    if (dialogFont == NULL)
        dialogFont = (HFONT)GetStockObject(SYSTEM_FONT);

    LOGFONTW description;
    if (GetObjectW(dialogFont, sizeof description, &description) != (int)sizeof description)
        return NULL;
    description.lfWeight = FW_HEAVY;
    description.lfQuality = PROOF_QUALITY;
    description.lfHeight *= 2;
    description.lfWidth *= 2;
    return CreateFontIndirectW(&description);
}

static void DeleteFont(HFONT *font)
{
    if (*font != NULL) {
        DeleteObject(*font);
        *font = NULL;
    }
}

// The dialog's font in a face that has its language's characters, at the same size; NULL when
// the template's font has them, or the font cannot be made.
static HFONT MakeLanguageFont(HWND dialog, LANGID language)
{
    const WCHAR *faceName;
    BYTE charSet;
    HFONT dialogFont = (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
    LOGFONTW description;
    if (!DialogFontFor(language, &faceName, &charSet) || dialogFont == NULL ||
        GetObjectW(dialogFont, sizeof description, &description) != (int)sizeof description)
        return NULL;
    description.lfCharSet = charSet;
    // Bounded by the face name's room; a face name of the table always fits.
    lstrcpynW(description.lfFaceName, faceName, LF_FACESIZE);
    return CreateFontIndirectW(&description);
}

static BOOL CALLBACK SetFontOfControl(HWND control, LPARAM font)
{
    SendMessageW(control, WM_SETFONT, (WPARAM)font, FALSE);
    return TRUE;
}

static RunningCheck *CheckOf(HWND dialog)
{
    return (RunningCheck *)GetWindowLongPtrW(dialog, DWLP_USER);
}

// The sentence under the heading: the control that follows the heading in the template.
static HWND MessageText(HWND dialog)
{
    return GetWindow(GetDlgItem(dialog, IDC_HEADING), GW_HWNDNEXT);
}

// What TextHeight answers for a text with a word wider than its control: taller than any.
#define TOO_WIDE ((UINT)-1)

// The height the text takes in the control's width, in the font, as a static control draws it;
// TOO_WIDE when a word of it is wider than the control. 0 when it cannot be measured.
static UINT TextHeight(HWND control, HFONT font, const WCHAR *text)
{
    RECT area;
    UINT height = 0;
    HDC context = GetDC(control);
    if (context == NULL)
        return 0;
    if (GetClientRect(control, &area)) {
        LONG width = area.right;
        HGDIOBJ before = SelectObject(context, font);
        area.bottom = 0;
        DrawTextW(context, text, -1, &area, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS);
        SelectObject(context, before);
        height = area.right <= width ? (UINT)area.bottom : TOO_WIDE;
    }
    ReleaseDC(control, context);
    return height;
}

// Shows the text in the control at the font given, or, when it does not fit the control's
// rectangle as a static control draws it, at the largest size down to leastTenths tenths of it
// that fits (the smallest when none does). *fitted holds the smaller font made, deleted once it
// is no longer used.
static void ShowFitted(HWND control, const WCHAR *text, HFONT font, int leastTenths, HFONT *fitted)
{
    SetWindowTextW(control, text);
    RECT area;
    LOGFONTW description;
    HFONT chosen = font;
    HFONT made = NULL;
    if (font != NULL && GetClientRect(control, &area) &&
        GetObjectW(font, sizeof description, &description) == (int)sizeof description) {
        LONG height = description.lfHeight;
        LONG width = description.lfWidth;
        for (int tenths = 10; tenths >= leastTenths; --tenths) {
            HFONT tried = font;
            if (tenths < 10) {
                description.lfHeight = height * tenths / 10;
                description.lfWidth = width * tenths / 10;
                tried = CreateFontIndirectW(&description);
                if (tried == NULL)
                    break;
            }
            if (made != NULL)
                DeleteObject(made);
            chosen = tried;
            made = tenths < 10 ? tried : NULL;
            if (TextHeight(control, tried, text) <= (UINT)area.bottom)
                break;
        }
    }
    SendMessageW(control, WM_SETFONT, (WPARAM)chosen, TRUE);
    DeleteFont(fitted);
    *fitted = made;
}

// The font a control of the dialog shows text in: the language's, or the template's.
static HFONT TextFont(HWND dialog, const RunningDialog *state)
{
    return state->languageFont != NULL ? state->languageFont : (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
}

static void ShowHeading(HWND dialog, RunningDialog *state, DialogText heading)
{
    WCHAR text[SENTENCE_CHARS];
    DialogTextOf(&state->texts, heading, text, SENTENCE_CHARS);
    HFONT font = state->headingFont != NULL ? state->headingFont : TextFont(dialog, state);
    ShowFitted(GetDlgItem(dialog, IDC_HEADING), text, font, HEADING_LEAST_TENTHS, &state->fittedHeading);
}

static void ShowButton(HWND dialog, const RunningDialog *state, int id, DialogText label)
{
    WCHAR text[SENTENCE_CHARS];
    DialogTextOf(&state->texts, label, text, SENTENCE_CHARS);
    SetDlgItemTextW(dialog, id, text);
}

// Appends text to the sentence at out (outChars characters, with its length in *length), with
// %s (or %d, a number) taken by the title; nothing of it, and FALSE, when it does not fit whole.
static BOOL AppendText(WCHAR *out, int outChars, int *length, const WCHAR *text, const WCHAR *title)
{
    int at = *length;
    for (const WCHAR *p = text; *p != L'\0'; ++p) {
        const WCHAR *piece = p;
        int pieceLength = 1;
        if (p[0] == L'%' && (p[1] == L's' || p[1] == L'd')) {
            piece = title;
            pieceLength = lstrlenW(title);
            ++p;
        }
        if (pieceLength >= outChars - at) {
            out[*length] = L'\0'; // does not fit: the sentence stays as it was
            return FALSE;
        }
        for (int i = 0; i < pieceLength; ++i)
            out[at++] = piece[i]; // fits: measured above, the terminator's room kept
    }
    out[at] = L'\0';
    *length = at;
    return TRUE;
}

// Appends the texts, count of them, to what out (outChars characters, *length of them) holds:
// the first on a line of its own when onNewLine is TRUE, and each other after a space, or
// straight after a sentence that ends in an ideographic full stop; %s in any is the title.
// FALSE when they do not all fit whole.
static BOOL AppendTexts(const RunningDialog *state, const BYTE *texts, int count, const WCHAR *title, WCHAR *out,
    int outChars, int *length, BOOL onNewLine)
{
    WCHAR text[SENTENCE_CHARS];
    BOOL whole = TRUE;
    for (int i = 0; i < count; ++i) {
        if (DialogTextOf(&state->texts, (DialogText)texts[i], text, SENTENCE_CHARS) == 0)
            continue;
        if (*length > 0 && (onNewLine || out[*length - 1] != 0x3002))
            whole &= AppendText(out, outChars, length, onNewLine ? L"\n" : L" ", title);
        onNewLine = FALSE;
        whole &= AppendText(out, outChars, length, text, title);
    }
    return whole;
}

// The sentence in sentence (SENTENCE_CHARS characters): the texts, count of them, one after
// another.
static void MakeSentence(const RunningDialog *state, const BYTE *texts, int count, const WCHAR *title, WCHAR *sentence)
{
    int length = 0;
    sentence[0] = L'\0';
    AppendTexts(state, texts, count, title, sentence, SENTENCE_CHARS, &length, FALSE);
}

// Sets the sentence of the texts, count of them, with the title.
static void ShowSentence(HWND dialog, RunningDialog *state, const BYTE *texts, int count, const WCHAR *title)
{
    WCHAR sentence[SENTENCE_CHARS];
    MakeSentence(state, texts, count, title, sentence);
    ShowFitted(MessageText(dialog), sentence, TextFont(dialog, state), SENTENCE_LEAST_TENTHS, &state->fittedSentence);
}

// The same for a sentence of one text.
static void ShowOneText(HWND dialog, RunningDialog *state, DialogText text, const WCHAR *title)
{
    BYTE one = (BYTE)text;
    ShowSentence(dialog, state, &one, 1, title);
}

// The window's title, or the name of an untitled copy, in title (SHOWN_TITLE_CHARS characters).
// The title belongs to the window manager: reading another program's costs that program
// nothing, so a copy that hangs cannot hold it. A title that fills the buffer may go on past
// it: it is cut, with an ellipsis, before a whole character.
static void ReadCopyTitle(HWND copy, WCHAR *title)
{
    int length = copy != NULL ? GetWindowTextW(copy, title, SHOWN_TITLE_CHARS) : 0;
    if (length <= 0) {
        lstrcpynW(title, UNTITLED_COPY, SHOWN_TITLE_CHARS); // bounded by SHOWN_TITLE_CHARS
        return;
    }
    if (length >= SHOWN_TITLE_CHARS - 1) {
        int end = SHOWN_TITLE_CHARS - 2;
        if (title[end - 1] >= 0xD800 && title[end - 1] <= 0xDBFF)
            --end; // not between the two halves of a character
        title[end] = 0x2026;
        title[end + 1] = L'\0';
    }
}

// Moves the window (the dialog, or a control of it) down by `down` pixels and makes it `taller`
// pixels taller; the dialog itself stays where it is.
static void Stretch(HWND dialog, HWND window, int down, int taller)
{
    RECT place;
    POINT origin = { 0, 0 };
    GetWindowRect(window, &place);
    if (window != dialog)
        ClientToScreen(dialog, &origin);
    SetWindowPos(window, NULL, place.left - origin.x, place.top - origin.y + down, place.right - place.left,
        place.bottom - place.top + taller, SWP_NOZORDER | SWP_NOACTIVATE | (window == dialog ? SWP_NOMOVE : 0));
}

// Makes the sentence and the dialog `growth` pixels taller (none when it is not above 0): the
// group box grows with them, and the buttons move down with the dialog's lower edge.
static void GrowDialog(HWND dialog, int growth)
{
    if (growth <= 0)
        return;
    Stretch(dialog, MessageText(dialog), 0, growth);
    Stretch(dialog, GetWindow(GetDlgItem(dialog, IDCANCEL), GW_HWNDNEXT), 0, growth); // the group box
    Stretch(dialog, GetDlgItem(dialog, IDOK), growth, 0);
    Stretch(dialog, GetDlgItem(dialog, IDCANCEL), growth, 0);
    Stretch(dialog, dialog, 0, growth);
}

// Places the sentence for every face, and makes the dialog as much taller as the longest
// sentence of its language needs, measured in the font it is shown in with a title as long as
// the dialog shows, of ordinary letters: the group box grows with the sentence, and the buttons
// move down with the dialog's lower edge. A face's text is then shown at full size, and a longer
// title alone makes it smaller.
static void FitDialogToTexts(HWND dialog, RunningDialog *state)
{
    // Set field by field: an initialiser list would put a copy of it in a data section of its
    // own, which costs the image a file-aligned 512 bytes.
    RECT place;
    place.left = SENTENCE_LEFT;
    place.top = SENTENCE_TOP;
    place.right = SENTENCE_RIGHT;
    place.bottom = SENTENCE_BOTTOM;
    MapDialogRect(dialog, &place);
    HWND sentence = MessageText(dialog);
    WCHAR title[SHOWN_TITLE_CHARS];
    for (int i = 0; i < SHOWN_TITLE_CHARS - 1; ++i)
        title[i] = i % 8 == 7 ? L' ' : L'x';
    title[SHOWN_TITLE_CHARS - 1] = L'\0';
    int room = place.bottom - place.top;
    SetWindowPos(sentence, NULL, place.left, place.top, place.right - place.left, room, SWP_NOZORDER | SWP_NOACTIVATE);
    UINT needed = (UINT)room;
    HFONT font = TextFont(dialog, state);
    for (size_t i = 0; i < sizeof FACE_SENTENCES / sizeof FACE_SENTENCES[0]; ++i) {
        WCHAR text[SENTENCE_CHARS];
        MakeSentence(state, FACE_SENTENCES[i], 3, title, text);
        UINT height = TextHeight(sentence, font, text);
        // A word too wide is drawn smaller when it is shown; the dialog does not grow for it.
        if (height > needed && height != TOO_WIDE)
            needed = height;
    }
    GrowDialog(dialog, (int)needed - room);
}

// The face that asks, as the template draws it: OK closes every copy, and has the focus.
static void ShowAskingFace(HWND dialog, RunningDialog *state)
{
    ShowHeading(dialog, state, TEXT_HEADING_RUNNING);
    ShowOneText(dialog, state, TEXT_SENTENCE_ASK, L"");
    ShowButton(dialog, state, IDOK, TEXT_BUTTON_OK);
    ShowButton(dialog, state, IDCANCEL, TEXT_BUTTON_EXIT);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_SHOWNA);
    SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDOK), TRUE);
    state->face = FACE_ASKING;
}

// A face with one button, the second, which has the focus: OK goes.
static void ShowOneButtonFace(HWND dialog, RunningDialog *state, DialogFace face, DialogText heading, DialogText button)
{
    ShowHeading(dialog, state, heading);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    ShowButton(dialog, state, IDCANCEL, button);
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDCANCEL), TRUE);
    state->face = face;
}

// Where the copies out of reach run, in the person's words: another user's first, since those
// the person cannot close at all; then another desktop; then no window.
static DialogText OutOfReachPlace(const CopyCensus *census)
{
    if (census->count[PLACE_SESSION] > 0)
        return TEXT_PLACE_SESSION;
    if (census->count[PLACE_DESKTOP] > 0)
        return TEXT_PLACE_DESKTOP;
    return TEXT_PLACE_NO_WINDOW;
}

// Where the copies out of reach run, and what this installer can do: a copy elsewhere must be
// closed where it runs; one without a window the person can close, and the dialog goes on once
// it has ended.
static void ShowOutOfReach(HWND dialog, RunningDialog *state, DialogText place)
{
    const BYTE elsewhere[] = { (BYTE)place, TEXT_CANNOT_CLOSE_THERE };
    const BYTE noWindow[] = { (BYTE)place, TEXT_CANNOT_CLOSE, TEXT_WHAT_TO_DO };
    if (place == TEXT_PLACE_NO_WINDOW)
        ShowSentence(dialog, state, noWindow, 3, L"");
    else
        ShowSentence(dialog, state, elsewhere, 2, L"");
    state->toldText = place;
}

// Ends the dialog once its owner answers: the dialog manager gives an owner back by messages
// to its thread, which would stop the dialog while that thread is busy. Until then the dialog
// stays up, and its timer asks again.
static void EndRunningDialog(HWND dialog, RunningDialog *state, INT_PTR result)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!state->endPending) {
        state->endPending = TRUE;
        state->endResult = result;
        state->endAskedSince = GetTickCount();
    }
    if (owner == NULL || WindowAnswers(owner) || GetTickCount() - state->endAskedSince >= OWNER_PATIENCE_MS) {
        EndDialog(dialog, state->endResult);
        return;
    }
    SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
}

// The closing face: the heading says what goes on, and Exit becomes Stop waiting.
static void ShowClosingFace(HWND dialog, RunningDialog *state)
{
    ShowOneButtonFace(dialog, state, FACE_CLOSING, TEXT_HEADING_CLOSING, TEXT_BUTTON_STOP);
    ShowOneText(dialog, state, TEXT_SENTENCE_CLOSING, L"");
    state->shownStep = STEP_NONE;
    state->shownCopy = NULL;
}

// While the dialog asks: ends it when no copy is left, says so when only copies out of the
// library's reach are left, and asks again when a copy it can close has come up meanwhile.
static void WatchWhileAsking(HWND dialog, RunningDialog *state)
{
    CopyCensus census;
    TakeCensus(&census);
    if (census.count[PLACE_HERE] + CopiesOutOfReach(&census) == 0) {
        EndRunningDialog(dialog, state, 0);
    } else if (census.count[PLACE_HERE] > 0) {
        state->outOfReachLooks = 0;
        if (state->face != FACE_ASKING)
            ShowAskingFace(dialog, state);
    } else if (++state->outOfReachLooks >= OUT_OF_REACH_LOOKS) {
        DialogText where = OutOfReachPlace(&census);
        if (state->face != FACE_OUT_OF_REACH || state->toldText != where) {
            ShowOneButtonFace(dialog, state, FACE_OUT_OF_REACH, TEXT_HEADING_RUNNING, TEXT_BUTTON_EXIT);
            ShowOutOfReach(dialog, state, where);
        }
    }
}

// Why a copy was left running, and what the person can do.
static DialogText LeftText(CopyOutcome why)
{
    switch (why) {
    case COPY_REFUSES_HOST:
        return TEXT_LEFT_REFUSES_HOST;
    case COPY_NOT_RESPONDING:
        return TEXT_LEFT_NOT_RESPONDING;
    case COPY_NO_WINDOW:
        return TEXT_LEFT_NO_WINDOW;
    case COPY_CANNOT_COME_BACK:
        return TEXT_LEFT_CANNOT_COME_BACK;
    default:
        return TEXT_LEFT_STAYS_OPEN;
    }
}

// Where copies out of the library's reach run, in the order the told face lists them (another
// user's first, since those the person cannot close at all), each with what this installer can
// do about them.
static const BYTE TOLD_PLACES[][3] = {
    { PLACE_SESSION, TEXT_PLACE_SESSION, TEXT_CANNOT_CLOSE_THERE },
    { PLACE_DESKTOP, TEXT_PLACE_DESKTOP, TEXT_CANNOT_CLOSE_THERE },
    { PLACE_NO_WINDOW, TEXT_PLACE_NO_WINDOW, TEXT_CANNOT_CLOSE },
};

// The places out of reach where copies run, a bit each (1 << CopyPlace): a copy the closing left
// is told of by name, and is not counted again where the census sees it.
static DWORD PlacesOutOfReach(const RunningCheck *check)
{
    CopyCensus census;
    TakeCensus(&census);
    DWORD places = 0;
    for (int i = 0; i < census.listed; ++i) {
        DWORD place = 1u << census.copies[i].place;
        for (int j = 0; j < check->leftCount; ++j)
            if (check->left[j].process != NULL && GetProcessId(check->left[j].process) == census.copies[i].processId)
                place = 0;
        places |= place;
    }
    // More copies than the census lists: the places it only counted.
    if (census.listed == MAX_SEEN_COPIES)
        for (int place = 0; place < PLACE_COUNT; ++place)
            if (census.count[place] > 0)
                places |= 1u << place;
    return places & ~(1u << PLACE_HERE);
}

// The told face's list in list (LIST_CHARS characters): the first `shown` of the things left
// (the copies left that still run, a bit each of `copies`, in the order they were left, then the
// places out of reach of `places`), how many more when that is not all of them, and what to do
// about a copy the person can close. More than one thing is a list, one a line; one is a
// sentence, as every other face's. FALSE when it does not fit list whole.
static BOOL ComposeTold(const RunningCheck *check, DWORD copies, DWORD places, int shown, WCHAR *list)
{
    const RunningDialog *state = check->dialog;
    BOOL lines = ((copies & (copies - 1)) | (places & (places - 1))) != 0 || (copies != 0 && places != 0);
    BOOL whole = TRUE;
    int length = 0;
    int more = 0;
    list[0] = L'\0';
    for (int i = 0; i < check->leftCount; ++i) {
        if ((copies & (1u << i)) == 0)
            continue;
        if (shown-- <= 0) {
            ++more;
            continue;
        }
        WCHAR title[SHOWN_TITLE_CHARS];
        ReadCopyTitle(check->left[i].window, title);
        const BYTE why = (BYTE)LeftText(check->left[i].why);
        whole &= AppendTexts(state, &why, 1, title, list, LIST_CHARS, &length, lines);
    }
    for (size_t i = 0; i < sizeof TOLD_PLACES / sizeof TOLD_PLACES[0]; ++i) {
        if ((places & (1u << TOLD_PLACES[i][0])) == 0)
            continue;
        if (shown-- <= 0)
            ++more;
        else
            whole &= AppendTexts(state, TOLD_PLACES[i] + 1, 2, L"", list, LIST_CHARS, &length, lines);
    }
    if (more > 0) {
        // At most MAX_COPIES_PER_CALL and the places: two digits.
        WCHAR count[3] = { (WCHAR)(L'0' + more / 10), (WCHAR)(L'0' + more % 10), L'\0' };
        const BYTE andMore = TEXT_AND_MORE;
        whole &= AppendTexts(state, &andMore, 1, more < 10 ? count + 1 : count, list, LIST_CHARS, &length, lines);
    }
    if (copies != 0 || (places & (1u << PLACE_NO_WINDOW)) != 0) {
        const BYTE whatToDo = TEXT_WHAT_TO_DO;
        whole &= AppendTexts(state, &whatToDo, 1, L"", list, LIST_CHARS, &length, lines);
    }
    return whole;
}

// After the closing: lists what is left, as above, once it has changed: the copies the closing
// left that still run and the places out of reach where copies run. When the list does not fit
// the sentence, the dialog grows, up to LIST_MOST_HEIGHT, and stays in the middle of the screen;
// past that the list names as many as fit. FALSE when nothing is left to tell of.
static BOOL TellWhatIsLeft(HWND dialog, RunningCheck *check)
{
    RunningDialog *state = check->dialog;
    DWORD copies = 0;
    for (int i = 0; i < check->leftCount; ++i)
        if (LeftCopyRuns(&check->left[i]))
            copies |= 1u << i; // i below MAX_COPIES_PER_CALL, 32
    DWORD places = PlacesOutOfReach(check);
    if (copies == 0 && places == 0)
        return FALSE;
    // Unchanged: the text stays as it is, so that nothing is drawn again.
    if (state->face == FACE_TOLD && copies == state->toldCopies && places == state->toldPlaces)
        return TRUE;
    if (state->face != FACE_TOLD)
        ShowOneButtonFace(dialog, state, FACE_TOLD, TEXT_HEADING_STILL_RUNNING, TEXT_BUTTON_EXIT);
    state->toldCopies = copies;
    state->toldPlaces = places;

    WCHAR list[LIST_CHARS];
    HWND sentence = MessageText(dialog);
    HFONT font = TextFont(dialog, state);
    RECT area;
    GetClientRect(sentence, &area);
    BOOL whole = ComposeTold(check, copies, places, MAX_COPIES_PER_CALL + PLACE_COUNT, list);
    UINT needed = TextHeight(sentence, font, list);
    if (!whole || needed > (UINT)area.bottom) {
        RECT most;
        most.left = most.top = most.right = 0;
        most.bottom = LIST_MOST_HEIGHT;
        MapDialogRect(dialog, &most);
        BOOL fits = whole && needed <= (UINT)most.bottom;
        if (!fits)
            needed = (UINT)most.bottom;
        if (needed > (UINT)area.bottom) {
            GrowDialog(dialog, (int)needed - area.bottom);
            CenterWindow(dialog);
            // The dialog is on the screen: what the group box drew where its edge was goes.
            RedrawWindow(dialog, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            area.bottom = (LONG)needed;
        }
        // As many as fit with the line of how many more, the whole list being too long; the
        // first alone when none does.
        if (!fits) {
            int shown = 1;
            while (ComposeTold(check, copies, places, shown + 1, list) && TextHeight(sentence, font, list) <= (UINT)area.bottom)
                ++shown;
            ComposeTold(check, copies, places, shown, list);
        }
    }
    ShowFitted(sentence, list, font, SENTENCE_LEAST_TENTHS, &state->fittedSentence);
    return TRUE;
}

void ShowClosingStep(RunningCheck *check, ClosingStep step, HWND copy)
{
    HWND dialog = check->host->dialog;
    RunningDialog *state = check->dialog;
    if (dialog == NULL || step == STEP_NONE || (step == state->shownStep && copy == state->shownCopy))
        return;
    state->shownStep = step;
    // The title is read once a copy: it stays the copy's name while its process ends after its
    // window.
    if (copy != state->shownCopy)
        ReadCopyTitle(copy, state->shownTitle);
    state->shownCopy = copy;

    // The texts of the steps stand in the steps' order, from STEP_CLOSING's on.
    ShowOneText(dialog, state, (DialogText)(TEXT_STEP_CLOSING + (step - STEP_CLOSING)), state->shownTitle);
}

static void InitialiseDialog(HWND dialog, RunningCheck *check)
{
    SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)check);
    check->host->dialog = dialog;
    RunningDialog *state = check->dialog;
    state->face = FACE_ASKING;
    state->shownStep = STEP_NONE;
    state->shownCopy = NULL;
    state->shownTitle[0] = L'\0';
    state->toldText = TEXT_COUNT;
    state->endPending = FALSE;
    state->fittedHeading = NULL;
    state->fittedSentence = NULL;
    // The language's texts, in a font that has its characters: every control shows it, and the
    // heading an enlarged form of it.
    LoadDialogTexts(state->language, &state->texts);
    state->languageFont = MakeLanguageFont(dialog, state->texts.language);
    if (state->languageFont != NULL)
        EnumChildWindows(dialog, SetFontOfControl, (LPARAM)state->languageFont);
    HWND heading = GetDlgItem(dialog, IDC_HEADING);
    state->headingFont = MakeHeadingFont(heading);
    if (state->headingFont != NULL)
        SendMessageW(heading, WM_SETFONT, (WPARAM)state->headingFont, FALSE);
    FitDialogToTexts(dialog, state);
    ShowAskingFace(dialog, state);
    CenterWindow(dialog);
    // Only copies out of reach: the dialog says so at once.
    state->outOfReachLooks = OUT_OF_REACH_LOOKS - 1;
    WatchWhileAsking(dialog, state);
    SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
}

static void WatchTick(HWND dialog, RunningCheck *check)
{
    RunningDialog *state = check->dialog;
    if (state->endPending)
        EndRunningDialog(dialog, state, state->endResult);
    else if (check->choice == CHOSEN_NOTHING)
        WatchWhileAsking(dialog, state);
    else if (check->choice == CHOSEN_TOLD && !TellWhatIsLeft(dialog, check))
        EndRunningDialog(dialog, state, 1); // what was left has ended
}

static void RunClosing(HWND dialog, RunningCheck *check)
{
    check->closingRan = TRUE;
    check->closeCopies(check);
    if (check->choice == CHOSEN_CLOSING && TellWhatIsLeft(dialog, check)) {
        check->choice = CHOSEN_TOLD;
        SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
    } else {
        EndRunningDialog(dialog, check->dialog, 1);
    }
}

INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    RunningCheck *check = message == WM_INITDIALOG ? (RunningCheck *)lParam : CheckOf(dialog);
    if (check == NULL)
        return message == WM_INITDIALOG; // nothing to serve: the dialog waits for Exit
    switch (message) {
    case WM_INITDIALOG:
        InitialiseDialog(dialog, check);
        // TRUE: the dialog manager gives the focus to the first tab stop, the OK button.
        return TRUE;
    case WM_TIMER:
        if (wParam == WATCH_TIMER)
            WatchTick(dialog, check);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (check->choice == CHOSEN_NOTHING && check->dialog->face == FACE_ASKING && !check->dialog->endPending) {
                check->choice = CHOSEN_CLOSING;
                KillTimer(dialog, WATCH_TIMER);
                ShowClosingFace(dialog, check->dialog);
                PostMessageW(dialog, WM_START_CLOSING, 0, 0);
            }
            return TRUE;
        case IDCANCEL:
            // Exit while the dialog asks or tells what is left; Stop waiting while copies close,
            // which the closing sees at its next look and ends the dialog then.
            if (check->choice == CHOSEN_NOTHING)
                EndRunningDialog(dialog, check->dialog, 0);
            else if (check->choice == CHOSEN_TOLD)
                EndRunningDialog(dialog, check->dialog, 1);
            check->choice = CHOSEN_STOP;
            return TRUE;
        }
        return FALSE;
    case WM_START_CLOSING:
        if (check->choice == CHOSEN_CLOSING)
            RunClosing(dialog, check);
        return TRUE;
    case WM_DESTROY:
        // The dialog may be destroyed by others (its owner going): the closing then stops.
        KillTimer(dialog, WATCH_TIMER);
        if (check->choice == CHOSEN_CLOSING)
            check->choice = CHOSEN_STOP;
        check->host->dialog = NULL;
        // The controls are gone with the dialog: nothing uses the fonts any more.
        DeleteFont(&check->dialog->fittedHeading);
        DeleteFont(&check->dialog->fittedSentence);
        DeleteFont(&check->dialog->headingFont);
        DeleteFont(&check->dialog->languageFont);
        FreeDialogTexts(&check->dialog->texts);
        return FALSE;
    }
    return FALSE;
}
