#include "integrations/msi/installer_window.h"
#include "running/parent_process.h"

// The window classes of the dialogs Windows Installer shows from a package's Dialog table,
// with and without the caption's close.
static const WCHAR *const INSTALLER_DIALOG_CLASSES[] = { L"MsiDialogCloseClass", L"MsiDialogNoCloseClass" };

// How long the installer's thread may take to answer before its window is no owner.
static const UINT ANSWER_MS = 500;

// Where a window's process stands to the custom action's, nearest first.
enum Kin { KIN_OWN, KIN_PARENT, KIN_OTHER, KIN_COUNT };

// A look through the top-level windows for the installer's dialogs.
struct InstallerDialogSearch {
    DWORD ownProcess;
    DWORD parentProcess; // 0 when it cannot be told
    HWND found[KIN_COUNT]; // the front-most of each kin
};

static BOOL IsInstallerDialog(HWND window)
{
    WCHAR name[32];
    // Bounded by sizeof name / sizeof name[0]; a longer class name is cut, and matches none.
    if (GetClassNameW(window, name, sizeof name / sizeof name[0]) == 0)
        return FALSE;
    for (size_t i = 0; i < sizeof INSTALLER_DIALOG_CLASSES / sizeof INSTALLER_DIALOG_CLASSES[0]; ++i) {
        if (lstrcmpiW(name, INSTALLER_DIALOG_CLASSES[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

// Visits the top-level windows front to back, keeping the first installer dialog of each kin.
static BOOL CALLBACK VisitWindow(HWND window, LPARAM context)
{
    InstallerDialogSearch *search = (InstallerDialogSearch *)context;
    if (!IsWindowVisible(window) || !IsWindowEnabled(window) || !IsInstallerDialog(window))
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    Kin kin = process == search->ownProcess ? KIN_OWN
        : (search->parentProcess != 0 && process == search->parentProcess) ? KIN_PARENT : KIN_OTHER;
    if (search->found[kin] == NULL)
        search->found[kin] = window;
    return TRUE;
}

static BOOL Answers(HWND window)
{
    DWORD_PTR reply = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_MS, &reply) != 0;
}

HWND FindInstallerWindow(void)
{
    InstallerDialogSearch search;
    search.ownProcess = GetCurrentProcessId();
    search.parentProcess = ParentProcess(search.ownProcess);
    for (int kin = 0; kin < KIN_COUNT; ++kin)
        search.found[kin] = NULL;
    EnumWindows(VisitWindow, (LPARAM)&search);
    for (int kin = 0; kin < KIN_COUNT; ++kin) {
        if (search.found[kin] != NULL && Answers(search.found[kin]))
            return search.found[kin];
    }
    return NULL;
}
