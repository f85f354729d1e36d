// RunningDlgProc: the dialog that tells the person Pakrel2 is running and asks whether to close
// every copy. It has two faces. The first asks, as the template draws it, and watches: when the
// person closes the copies themselves it ends by itself, and when only copies the library cannot
// reach are left (another user's, on another desktop) it says so and offers Exit alone. After
// OK the dialog stays up as the closing's progress: it names the copy being closed and what the
// closing waits for, and its Exit button becomes "Stop waiting"; it ends by saying what is left
// where the library cannot reach. The heading is drawn in an enlarged, heavy form of the
// dialog's own font, made when the dialog opens and deleted when it is destroyed.
#include "running/running_dialog.h"
#include "host/bounded_text.h"
#include "resources/resource.h"
#include "running/center_window.h"
#include "running/find_copies.h"
#include "running/host_messages.h"

// Posted by OK: the closing starts once the button's click is over.
#define WM_START_CLOSING (WM_APP + 1)

// While the dialog asks, it looks this often whether any copy is left.
#define WATCH_TIMER 1
#define WATCH_MS 250

// The progress's sentence: the longest format below with a whole title.
#define STEP_TEXT_SIZE 160

// Copies the library cannot close: where they run, in the person's words.
static const char OTHER_USER_TEXT[] =
    "Pakrel2 is open for another user of this computer, where this installer cannot close it. It must be closed there.";
static const char OTHER_DESKTOP_TEXT[] =
    "Pakrel2 is open on another desktop, where this installer cannot close it. It must be closed there.";

// Looks, WATCH_MS apart, that must find only copies out of reach before the dialog says so: a
// copy whose window the person has just closed is still ending for a moment.
#define OUT_OF_REACH_LOOKS 2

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

// A face with one button, the second, which has the focus: OK goes. A NULL heading stays.
static void ShowOneButtonFace(HWND dialog, const char *heading, const char *sentence, const char *button)
{
    if (heading != NULL)
        SetDlgItemTextA(dialog, IDC_HEADING, heading);
    SetWindowTextA(MessageText(dialog), sentence);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    SetDlgItemTextA(dialog, IDCANCEL, button);
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDCANCEL), TRUE);
}

static const char *OutOfReachText(const CopyCensus *census)
{
    return census->otherUser ? OTHER_USER_TEXT : OTHER_DESKTOP_TEXT;
}

// The closing face: the heading says what goes on, and Exit becomes Stop waiting.
static void ShowClosingFace(HWND dialog, RunningDialog *state)
{
    ShowOneButtonFace(dialog, "Closing Pakrel2", "Closing the copies of Pakrel2.", "Stop waiting");
    state->shownStep = STEP_NONE;
    state->shownCopy = NULL;
}

// While the dialog asks: ends it when no copy is left, and says so when only copies out of the
// library's reach are left.
static void WatchWhileAsking(HWND dialog, RunningDialog *state)
{
    CopyCensus census;
    TakeCensus(&census);
    if (census.here + census.elsewhere == 0) {
        EndDialog(dialog, 0);
    } else if (census.here > 0) {
        state->outOfReachLooks = 0;
    } else if (++state->outOfReachLooks == OUT_OF_REACH_LOOKS) {
        ShowOneButtonFace(dialog, NULL, OutOfReachText(&census), "Exit");
    }
}

// After the closing: what is left where the library cannot reach is told, and the dialog
// waits for the person to read it. TRUE when there is such a copy.
static BOOL TellWhatIsLeft(HWND dialog)
{
    CopyCensus census;
    TakeCensus(&census);
    if (census.elsewhere == 0)
        return FALSE;
    ShowOneButtonFace(dialog, "Pakrel2 Is Still Running", OutOfReachText(&census), "Exit");
    SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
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
    // window. It belongs to the window manager: reading another program's costs that program
    // nothing, so a copy that hangs cannot hold it. Cut to fit, bounded by its size.
    if (copy != state->shownCopy && GetWindowTextA(copy, state->shownTitle, sizeof state->shownTitle) <= 0)
        TextCopy(state->shownTitle, sizeof state->shownTitle, "Pakrel2");
    state->shownCopy = copy;

    static const char *const FORMATS[] = {
        "",                                                        // STEP_NONE
        "Closing \"%s\".",                                   // STEP_CLOSING
        "\"%s\" has a window open. Close it in Pakrel2 to go on.", // STEP_BOX_OPEN
        "\"%s\" is asking you a question. Answer it in Pakrel2.",  // STEP_QUESTION
        "\"%s\" is saving its work before it closes.",            // STEP_SAVING
        "\"%s\" is not responding. Waiting for it to answer.",    // STEP_NOT_RESPONDING
    };
    char text[STEP_TEXT_SIZE];
    FormatText(text, sizeof text, FORMATS[step], state->shownTitle, NULL); // fits: the longest format with a whole title
    SetWindowTextA(MessageText(dialog), text);
}

INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        RunningCheck *check = (RunningCheck *)lParam;
        if (check == NULL)
            return TRUE; // nothing to serve: the dialog waits for Exit
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)check);
        check->host->dialog = dialog;
        RunningDialog *state = &check->dialog;
        state->shownStep = STEP_NONE;
        state->shownCopy = NULL;
        state->shownTitle[0] = '\0';
        HWND heading = GetDlgItem(dialog, IDC_HEADING);
        state->headingFont = MakeHeadingFont(heading);
        if (state->headingFont != NULL)
            SendMessageA(heading, WM_SETFONT, (WPARAM)state->headingFont, FALSE);
        CenterWindow(dialog);
        // Only copies out of reach: the dialog says so at once.
        state->outOfReachLooks = OUT_OF_REACH_LOOKS - 1;
        WatchWhileAsking(dialog, state);
        SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
        // TRUE: the dialog manager gives the focus to the first tab stop, the OK button.
        return TRUE;
    }
    case WM_TIMER: {
        RunningCheck *check = CheckOf(dialog);
        if (wParam != WATCH_TIMER || check == NULL)
            return TRUE;
        if (check->choice == CHOSEN_NOTHING)
            WatchWhileAsking(dialog, &check->dialog);
        else if (check->choice == CHOSEN_TOLD && !CopiesRunning())
            EndDialog(dialog, 1); // what was left has been closed
        return TRUE;
    }
    case WM_COMMAND: {
        RunningCheck *check = CheckOf(dialog);
        if (check == NULL)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            if (check->choice == CHOSEN_NOTHING) {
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
                EndDialog(dialog, 0);
            else if (check->choice == CHOSEN_TOLD)
                EndDialog(dialog, 1);
            check->choice = CHOSEN_STOP;
            return TRUE;
        }
        return FALSE;
    }
    case WM_START_CLOSING: {
        RunningCheck *check = CheckOf(dialog);
        if (check != NULL && check->choice == CHOSEN_CLOSING) {
            check->closingRan = TRUE;
            check->closeCopies(check);
            if (check->choice == CHOSEN_CLOSING && TellWhatIsLeft(dialog))
                check->choice = CHOSEN_TOLD;
            else
                EndDialog(dialog, 1);
        }
        return TRUE;
    }
    case WM_DESTROY: {
        // The dialog may be destroyed by others (its owner going): the closing then stops.
        RunningCheck *check = CheckOf(dialog);
        KillTimer(dialog, WATCH_TIMER);
        if (check != NULL) {
            if (check->choice == CHOSEN_CLOSING)
                check->choice = CHOSEN_STOP;
            check->host->dialog = NULL;
            DeleteHeadingFont(&check->dialog);
        }
        return FALSE;
    }
    }
    return FALSE;
}
