// A test shim loaded into chkpk2.exe before it runs: it plays Windows' rule for a program
// started with a show command (STARTF_USESHOWWINDOW), which Wine does not apply. Windows gives
// that show command, once, to the first window the program shows that looks like its main
// window (top-level, unowned, with a caption, shown normally), or to the first window shown with
// SW_SHOWDEFAULT. A program started hidden would show its dialog hidden. The shim stands between
// the program's own calls of ShowWindow and DialogBoxParamA and carries out the rule on them.
#include <windows.h>

#include "support/import_patch.h"

namespace {

STARTUPINFOW startup;
bool overrideUsed = false;
ImportPatch *showPatch = NULL;
ImportPatch *dialogPatch = NULL;
DLGPROC dialogProcedure = NULL;
HWND takingDialog = NULL;
// Posted to the dialog: take the start-up show command now that the dialog manager has shown it.
const UINT WM_TAKE_STARTUP_SHOW = WM_APP + 77;

bool OverrideWaits()
{
    return !overrideUsed && (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
}

bool LooksLikeMainWindow(HWND window)
{
    return GetParent(window) == NULL && GetWindow(window, GW_OWNER) == NULL &&
        (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

BOOL WINAPI ShowWindowByTheRule(HWND window, int command)
{
    if (OverrideWaits() &&
        (command == SW_SHOWDEFAULT || ((command == SW_SHOWNORMAL || command == SW_SHOW) && LooksLikeMainWindow(window)))) {
        overrideUsed = true;
        command = startup.wShowWindow;
    }
    return showPatch->Original<decltype(&ShowWindow)>()(window, command);
}

// The dialog manager shows a modal dialog itself once it is initialised, as its main window
// when it has no owner: the rule then gives it the start-up show command.
INT_PTR CALLBACK DialogByTheRule(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG && OverrideWaits() && LooksLikeMainWindow(dialog))
        takingDialog = dialog;
    if (message == WM_SHOWWINDOW && wParam && dialog == takingDialog) {
        takingDialog = NULL;
        overrideUsed = true;
        PostMessageW(dialog, WM_TAKE_STARTUP_SHOW, 0, 0);
    }
    if (message == WM_TAKE_STARTUP_SHOW) {
        showPatch->Original<decltype(&ShowWindow)>()(dialog, startup.wShowWindow);
        return TRUE;
    }
    return dialogProcedure(dialog, message, wParam, lParam);
}

INT_PTR WINAPI DialogBoxParamByTheRule(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM init)
{
    dialogProcedure = procedure;
    return dialogPatch->Original<decltype(&DialogBoxParamW)>()(instance, name, owner, DialogByTheRule, init);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    HMODULE program = GetModuleHandleW(NULL);
    showPatch = new ImportPatch(program, "USER32.dll", "ShowWindow", (const void *)ShowWindowByTheRule);
    dialogPatch = new ImportPatch(program, "USER32.dll", "DialogBoxParamW", (const void *)DialogBoxParamByTheRule);
    return dialogPatch->Applied();
}
