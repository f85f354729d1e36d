// RunningDlgProc: the dialog that tells the person Pakrel2 is running and asks whether to close
// every copy. It has two faces. The first asks, as the template draws it, and watches: when the
// person closes the copies themselves it ends by itself. After OK the dialog stays up as the
// closing's progress: it names the copy being closed and what the closing waits for, and its
// Exit button becomes "Stop waiting". The heading is drawn in an enlarged, heavy form of the
// dialog's own font, made when the dialog opens and deleted when it is destroyed.
#include "running.h"
#include "../host/bounded_text.h"
#include "host_messages.h"
#include "../resources/resource.h"
#include "find_copies.h"

// Posted by OK: the closing starts once the button's click is over.
#define WM_START_CLOSING (WM_APP + 1)

// While the dialog asks, it looks this often whether any copy is left.
#define WATCH_TIMER 1
#define WATCH_MS 250

// The most of a copy's title the progress shows, with its terminator.
#define TITLE_SIZE 48
// The progress's sentence: the longest format below with a whole title.
#define STEP_TEXT_SIZE 160

// The heading's font while the dialog is open, else NULL. Only one such dialog is open at a
// time.
static HFONT HeadingFont = NULL;

// What the closing face shows now, so that an unchanged step is not drawn again.
static int ShownStep = -1;
static HWND ShownCopy = NULL;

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

static void DeleteHeadingFont(void)
{
    if (HeadingFont != NULL) {
        DeleteObject(HeadingFont);
        HeadingFont = NULL;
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

// The closing face: the heading says what goes on, OK goes, and Exit becomes Stop waiting,
// with the focus.
static void ShowClosingFace(HWND dialog)
{
    SetDlgItemTextA(dialog, IDC_HEADING, "Closing Pakrel2");
    SetWindowTextA(MessageText(dialog), "Closing the copies of Pakrel2.");
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    SetDlgItemTextA(dialog, IDCANCEL, "Stop waiting");
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDCANCEL), TRUE);
    ShownStep = -1;
    ShownCopy = NULL;
}

void ShowClosingStep(const RunningCheck *check, ClosingStep step, HWND copy)
{
    HWND dialog = check->host->dialog;
    if (dialog == NULL || ((int)step == ShownStep && copy == ShownCopy))
        return;
    ShownStep = (int)step;
    ShownCopy = copy;

    // The title belongs to the window manager: reading another program's costs that program
    // nothing, so a copy that hangs cannot hold it. Cut to fit, bounded by sizeof title.
    char title[TITLE_SIZE];
    if (GetWindowTextA(copy, title, sizeof title) <= 0)
        TextCopy(title, sizeof title, "Pakrel2");
    const char *format = "Closing \"%s\".";
    switch (step) {
    case STEP_CLOSING:
        break;
    case STEP_BOX_OPEN:
        format = "\"%s\" has a window open. Close it in Pakrel2 to go on.";
        break;
    case STEP_QUESTION:
        format = "\"%s\" is asking you a question. Answer it in Pakrel2.";
        break;
    case STEP_SAVING:
        format = "\"%s\" is saving its work before it closes.";
        break;
    case STEP_NOT_RESPONDING:
        format = "\"%s\" is not responding. Waiting for it to answer.";
        break;
    }
    char text[STEP_TEXT_SIZE];
    FormatText(text, sizeof text, format, title, NULL); // fits: the longest format with a whole title
    SetWindowTextA(MessageText(dialog), text);
}

INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        RunningCheck *check = (RunningCheck *)lParam;
        SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)check);
        if (check != NULL)
            check->host->dialog = dialog;
        HWND heading = GetDlgItem(dialog, IDC_HEADING);
        HeadingFont = MakeHeadingFont(heading);
        if (HeadingFont != NULL)
            SendMessageA(heading, WM_SETFONT, (WPARAM)HeadingFont, FALSE);
        CenterWindow(dialog);
        SetTimer(dialog, WATCH_TIMER, WATCH_MS, NULL);
        // TRUE: the dialog manager gives the focus to the first tab stop, the OK button.
        return TRUE;
    }
    case WM_TIMER: {
        RunningCheck *check = CheckOf(dialog);
        // The person closed every copy while the dialog asked: nothing is left to ask about.
        if (wParam == WATCH_TIMER && check != NULL && check->choice == CHOSEN_NOTHING && !CopiesRunning())
            EndDialog(dialog, 0);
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
                ShowClosingFace(dialog);
                PostMessageA(dialog, WM_START_CLOSING, 0, 0);
            }
            return TRUE;
        case IDCANCEL:
            // Exit while the dialog asks; Stop waiting while copies close, which the closing sees
            // at its next look and ends the dialog then.
            if (check->choice == CHOSEN_NOTHING)
                EndDialog(dialog, 0);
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
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    case WM_DESTROY: {
        // The dialog may be destroyed by others (its owner going): the closing then stops.
        RunningCheck *check = CheckOf(dialog);
        if (check != NULL) {
            if (check->choice == CHOSEN_CLOSING)
                check->choice = CHOSEN_STOP;
            check->host->dialog = NULL;
        }
        KillTimer(dialog, WATCH_TIMER);
        DeleteHeadingFont();
        return FALSE;
    }
    }
    return FALSE;
}
