// RunningDlgProc: the dialog that tells the person Pakrel2 is running and asks whether to close
// every copy. It asks, as the template draws it, and watches: when the person closes the copies
// themselves it ends by itself; when only copies the library cannot reach are left (another
// user's, on another desktop, without a window) it says so and offers Exit alone, and when a
// copy it can close comes up meanwhile (its window appears), it asks again. After OK the dialog
// stays up as the closing's progress: it names the copy being closed and what the closing waits
// for, and its Exit button becomes "Stop waiting". It ends by telling what is left: each copy
// the closing could not close, by name, why and what to do, and the copies out of its reach;
// it ends by itself once they have ended. The heading is drawn in an enlarged, heavy form of the
// dialog's own font, made when the dialog opens and deleted when it is destroyed.
#include "running/running_dialog.h"
#include "host/bounded_text.h"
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

BOOL LeftCopyRuns(const LeftCopy *copy)
{
    if (copy->process != NULL)
        return WaitForSingleObject(copy->process, 0) == WAIT_TIMEOUT;
    return IsWindow(copy->window);
}

// The dialog font at twice its height and width, weight 900, proof quality; NULL when it
// cannot be made, and the heading then keeps the dialog font.
static HFONT MakeHeadingFont(HWND heading)
{
    HFONT dialogFont = (HFONT)SendMessageA(heading, WM_GETFONT, 0, 0);
    // No font of its own: the control draws with the system font, so that is enlarged instead.
    if (dialogFont == NULL)
        dialogFont = (HFONT)GetStockObject(SYSTEM_FONT);

    LOGFONTA description;
    if (GetObjectA(dialogFont, sizeof description, &description) != (int)sizeof description)
        return NULL;
    description.lfWeight = FW_HEAVY;
    description.lfQuality = PROOF_QUALITY;
    description.lfHeight *= 2;
    description.lfWidth *= 2;
    return CreateFontIndirectA(&description);
}

static void DeleteHeadingFont(RunningDialog *state)
{
    if (state->headingFont != NULL) {
        DeleteObject(state->headingFont);
        state->headingFont = NULL;
    }
}

static RunningCheck *CheckOf(HWND dialog)
{
    return (RunningCheck *)GetWindowLongPtrA(dialog, DWLP_USER);
}

// The sentence under the heading: the control that follows the heading in the template.
static HWND MessageText(HWND dialog)
{
    return GetWindow(GetDlgItem(dialog, IDC_HEADING), GW_HWNDNEXT);
}

// The window's title, or the name of an untitled copy, in title (SHOWN_TITLE_SIZE bytes). The
// title belongs to the window manager: reading another program's costs that program nothing,
// so a copy that hangs cannot hold it. Cut to fit, bounded by the buffer's size.
static void ReadCopyTitle(HWND copy, char *title)
{
    if (copy == NULL || GetWindowTextA(copy, title, SHOWN_TITLE_SIZE) <= 0)
        TextCopy(title, SHOWN_TITLE_SIZE, UNTITLED_COPY);
}

// Sets the sentence to a text that names a copy by its title.
static void ShowCopySentence(HWND dialog, DialogText text, const char *title)
{
    char sentence[COPY_TEXT_SIZE];
    // Fits: the longest text with a whole title; a text that did not would be left empty.
    FormatText(sentence, sizeof sentence, DialogTextOf(text), title, NULL);
    SetWindowTextA(MessageText(dialog), sentence);
}

// The face that asks, as the template draws it: OK closes every copy, and has the focus.
static void ShowAskingFace(HWND dialog, RunningDialog *state)
{
    SetDlgItemTextA(dialog, IDC_HEADING, DialogTextOf(TEXT_HEADING_RUNNING));
    SetWindowTextA(MessageText(dialog), DialogTextOf(TEXT_SENTENCE_ASK));
    SetDlgItemTextA(dialog, IDOK, DialogTextOf(TEXT_BUTTON_OK));
    SetDlgItemTextA(dialog, IDCANCEL, DialogTextOf(TEXT_BUTTON_EXIT));
    ShowWindow(GetDlgItem(dialog, IDOK), SW_SHOWNA);
    SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDOK), TRUE);
    state->face = FACE_ASKING;
}

// A face with one button, the second, which has the focus: OK goes.
static void ShowOneButtonFace(HWND dialog, RunningDialog *state, DialogFace face, DialogText heading, DialogText button)
{
    SetDlgItemTextA(dialog, IDC_HEADING, DialogTextOf(heading));
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    SetDlgItemTextA(dialog, IDCANCEL, DialogTextOf(button));
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDCANCEL), TRUE);
    state->face = face;
}

// Where the copies out of reach run, in the person's words: another user's first, since those
// the person cannot close at all; then another desktop; then no window.
static DialogText OutOfReachText(const CopyCensus *census)
{
    if (census->count[PLACE_SESSION] > 0)
        return TEXT_OUT_OF_REACH_SESSION;
    if (census->count[PLACE_DESKTOP] > 0)
        return TEXT_OUT_OF_REACH_DESKTOP;
    return TEXT_OUT_OF_REACH_NO_WINDOW;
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
    SetWindowTextA(MessageText(dialog), DialogTextOf(TEXT_SENTENCE_CLOSING));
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
        DialogText where = OutOfReachText(&census);
        if (state->face != FACE_OUT_OF_REACH || state->toldText != where) {
            ShowOneButtonFace(dialog, state, FACE_OUT_OF_REACH, TEXT_HEADING_RUNNING, TEXT_BUTTON_EXIT);
            SetWindowTextA(MessageText(dialog), DialogTextOf(where));
            state->toldText = where;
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
    default:
        return TEXT_LEFT_STAYS_OPEN;
    }
}

// After the closing: tells of the first copy the closing left running that still runs, then of
// the copies out of its reach. FALSE when nothing is left to tell of.
static BOOL TellWhatIsLeft(HWND dialog, RunningCheck *check)
{
    RunningDialog *state = &check->dialog;
    for (int i = 0; i < check->leftCount; ++i) {
        const LeftCopy *left = &check->left[i];
        if (!LeftCopyRuns(left))
            continue;
        if (state->face != FACE_TOLD || state->toldCopy != left->window) {
            char title[SHOWN_TITLE_SIZE];
            ReadCopyTitle(left->window, title);
            ShowOneButtonFace(dialog, state, FACE_TOLD, TEXT_HEADING_STILL_RUNNING, TEXT_BUTTON_EXIT);
            ShowCopySentence(dialog, LeftText(left->why), title);
            state->toldCopy = left->window;
        }
        return TRUE;
    }
    CopyCensus census;
    TakeCensus(&census);
    if (CopiesOutOfReach(&census) == 0)
        return FALSE;
    DialogText where = OutOfReachText(&census);
    if (state->face != FACE_TOLD || state->toldCopy != NULL || state->toldText != where) {
        ShowOneButtonFace(dialog, state, FACE_TOLD, TEXT_HEADING_STILL_RUNNING, TEXT_BUTTON_EXIT);
        SetWindowTextA(MessageText(dialog), DialogTextOf(where));
        state->toldCopy = NULL;
        state->toldText = where;
    }
    return TRUE;
}

void ShowClosingStep(RunningCheck *check, ClosingStep step, HWND copy)
{
    HWND dialog = check->host->dialog;
    RunningDialog *state = &check->dialog;
    if (dialog == NULL || step == STEP_NONE || (step == state->shownStep && copy == state->shownCopy))
        return;
    state->shownStep = step;
    // The title is read once a copy: it stays the copy's name while its process ends after its
    // window.
    if (copy != state->shownCopy)
        ReadCopyTitle(copy, state->shownTitle);
    state->shownCopy = copy;

    static const DialogText STEP_TEXTS[] = {
        TEXT_STEP_CLOSING,        // STEP_NONE is never shown
        TEXT_STEP_CLOSING,        // STEP_CLOSING
        TEXT_STEP_BOX_OPEN,       // STEP_BOX_OPEN
        TEXT_STEP_QUESTION,       // STEP_QUESTION
        TEXT_STEP_SAVING,         // STEP_SAVING
        TEXT_STEP_NOT_RESPONDING, // STEP_NOT_RESPONDING
    };
    ShowCopySentence(dialog, STEP_TEXTS[step], state->shownTitle);
}

static void InitialiseDialog(HWND dialog, RunningCheck *check)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)check);
    check->host->dialog = dialog;
    RunningDialog *state = &check->dialog;
    state->face = FACE_ASKING;
    state->shownStep = STEP_NONE;
    state->shownCopy = NULL;
    state->shownTitle[0] = '\0';
    state->toldCopy = NULL;
    state->toldText = TEXT_COUNT;
    state->endPending = FALSE;
    HWND heading = GetDlgItem(dialog, IDC_HEADING);
    state->headingFont = MakeHeadingFont(heading);
    if (state->headingFont != NULL)
        SendMessageA(heading, WM_SETFONT, (WPARAM)state->headingFont, FALSE);
    CenterWindow(dialog);
    // Only copies out of reach: the dialog says so at once.
    state->outOfReachLooks = OUT_OF_REACH_LOOKS - 1;
    WatchWhileAsking(dialog, state);
    SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
}

static void WatchTick(HWND dialog, RunningCheck *check)
{
    RunningDialog *state = &check->dialog;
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
        EndRunningDialog(dialog, &check->dialog, 1);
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
            if (check->choice == CHOSEN_NOTHING && check->dialog.face == FACE_ASKING && !check->dialog.endPending) {
                check->choice = CHOSEN_CLOSING;
                KillTimer(dialog, WATCH_TIMER);
                ShowClosingFace(dialog, &check->dialog);
                PostMessageA(dialog, WM_START_CLOSING, 0, 0);
            }
            return TRUE;
        case IDCANCEL:
            // Exit while the dialog asks or tells what is left; Stop waiting while copies close,
            // which the closing sees at its next look and ends the dialog then.
            if (check->choice == CHOSEN_NOTHING)
                EndRunningDialog(dialog, &check->dialog, 0);
            else if (check->choice == CHOSEN_TOLD)
                EndRunningDialog(dialog, &check->dialog, 1);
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
        DeleteHeadingFont(&check->dialog);
        return FALSE;
    }
    return FALSE;
}
