// RunningDlgProc: the dialog that tells the person Pakrel2 is running and asks whether to close
// every copy. Its heading is drawn in an enlarged, heavy form of the dialog's own font, made when
// the dialog opens and deleted when it ends.
#include "running.h"
#include "../resources/resource.h"

// The heading's font while the dialog is open, else NULL. Only one such dialog is open at a
// time.
static HFONT HeadingFont = NULL;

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

INT_PTR CALLBACK RunningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        HWND heading = GetDlgItem(dialog, IDC_HEADING);
        HeadingFont = MakeHeadingFont(heading);
        if (HeadingFont != NULL)
            SendMessageA(heading, WM_SETFONT, (WPARAM)HeadingFont, FALSE);
        CenterWindow(dialog);
        // TRUE: the dialog manager gives the focus to the first tab stop, the OK button.
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            DeleteHeadingFont();
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            DeleteHeadingFont();
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // The dialog can be destroyed without either button (its owner's thread ending it);
        // the font goes with it. After a button this finds nothing left to delete.
        DeleteHeadingFont();
        return FALSE;
    }
    return FALSE;
}
