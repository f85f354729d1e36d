// CHKPK2MSI.dll: the library's checks as custom actions for Windows Installer, each
// UINT __stdcall F(MSIHANDLE) for an immediate custom action of type 1 (a DLL from the Binary
// table). They read and set properties; none fails the installation for what it finds: each
// returns ERROR_SUCCESS, and the package's conditions on the properties decide. Scheduled as a
// deferred action, where it could set nothing, each fails the installation instead.
//
//   Pk2CheckRunning     PK2RUNNING: 1 when a copy of Pakrel2 is left running, else 0; PK2COPIES:
//                       a line for each copy still running (where, process id, title). With the
//                       full or reduced user interface (UILevel 5 or 4) the library's dialog
//                       asks the person to close the copies, owned by the installer's window,
//                       in the package's language (ProductLanguage); with the basic one or none
//                       (3, 2) nobody is asked.
//   Pk2LoadUserList     reads PK2DIR (the application folder; empty, or beginning with 0, for
//                       the registered one) and sets PK2DIR (the folder searched), PK2USERLIST
//                       (the users, CR LF between names) and PK2FIRSTUSER.
//   Pk2CheckOutBaskets  reads PK2DIR and sets PK2OUTBASKETS: 1 when a user has mail in an
//                       out-basket, 0 when none has, empty when PK2DIR names no folder or its
//                       Users folder cannot be searched.
//
// Each writes one line of what it found to the installer's log.
#include "base/bounded_text.h"
#include "integrations/msi/action_frame.h"
#include "integrations/msi/copies_property.h"
#include "integrations/msi/installer_window.h"
#include "integrations/shared/exact_text.h"
#include "running/find_copies.h"
#include "running/running_check.h"
#include "users/app_folder.h"
#include "users/out_baskets.h"
#include "users/user_list.h"

// PK2DIR in the ANSI code page, in which the library takes folders: NULL when it cannot be read
// or the code page cannot spell it exactly, and the reason is logged.
static char *FolderProperty(MSIHANDLE install, LogLine *line, WCHAR **wide)
{
    *wide = GetPropertyText(install, L"PK2DIR", PROPERTY_LIMIT);
    if (*wide == NULL) {
        AddToLogLine(line, L"PK2DIR cannot be read, or is longer than a folder can be");
        return NULL;
    }
    char *ansi = ToCodePageExactly(CP_ACP, *wide, TextLength(*wide, PROPERTY_LIMIT), NULL);
    if (ansi == NULL) {
        AddToLogLine(line, L"the ANSI code page cannot spell the folder in PK2DIR, ");
        AddToLogLine(line, *wide);
    }
    return ansi;
}

// Sets the property to the library's ANSI text, and adds it to the log line. FALSE without
// memory, and the property is then emptied.
static BOOL SetAnsiProperty(MSIHANDLE install, const WCHAR *name, const char *value, LogLine *line)
{
    WCHAR *wide = WideFromAnsi(value, (size_t)lstrlenA(value));
    SetPropertyText(install, name, wide != NULL ? wide : L"");
    if (line != NULL && wide != NULL)
        AddToLogLine(line, wide);
    FreeText(wide);
    return wide != NULL;
}

// The names in a list with CR LF between them.
static unsigned CountNames(const char *list)
{
    unsigned count = list[0] != '\0' ? 1 : 0;
    for (const char *p = list; *p != '\0'; ++p)
        count += *p == '\n' ? 1 : 0;
    return count;
}

extern "C" UINT __stdcall Pk2CheckRunning(MSIHANDLE install)
{
    LogLine line;
    if (!OpenAction(install, L"Pk2CheckRunning", &line))
        return ERROR_INSTALL_FAILURE;
    int level = LogUiLevel(install, &line);
    int running;
    if (PersonAnswers(level) && !CopiesRunning()) {
        AddToLogLine(&line, L", no copy runs, so nobody is asked; ");
        running = 0;
    } else if (PersonAnswers(level)) {
        HWND installer = FindInstallerWindow();
        AddToLogLine(&line, installer != NULL ? L", a running copy is asked about in the installer's window; "
                                              : L", a running copy is asked about (no installer window is open); ");
        running = CheckRunningCopies(installer, PackageLanguage(install));
    } else {
        AddToLogLine(&line, L", nobody is asked; ");
        running = CopiesRunning() ? 1 : 0;
    }
    SetPropertyText(install, L"PK2RUNNING", running ? L"1" : L"0");
    AddToLogLine(&line, running ? L"PK2RUNNING=1: Pakrel2 is running" : L"PK2RUNNING=0: Pakrel2 is not running");
    AddToLogLine(&line, L"; copies seen: ");
    AddNumberToLogLine(&line, (unsigned)SetCopiesProperty(install));
    return CloseAction(install, &line);
}

// The check of an action that works on PK2DIR: folder is PK2DIR in the ANSI code page, or NULL
// when it cannot be read or spelled there (the reason already on the log line); given is
// PK2DIR as read, or NULL when it could not be.
typedef void (*FolderCheck)(MSIHANDLE install, LogLine *line, const WCHAR *given, const char *folder);

// Runs an action on PK2DIR: reads it, runs the check, writes the log line.
static UINT RunFolderAction(MSIHANDLE install, const WCHAR *action, FolderCheck check)
{
    LogLine line;
    if (!OpenAction(install, action, &line))
        return ERROR_INSTALL_FAILURE;
    WCHAR *given = NULL;
    char *folder = FolderProperty(install, &line, &given);
    check(install, &line, given, folder);
    FreeText(folder);
    FreeText(given);
    return CloseAction(install, &line);
}

// Lists the users of the folder into PK2USERLIST and PK2FIRSTUSER, and logs how many; both are
// emptied when its Users folder cannot be searched.
static void ListUsersIntoProperties(MSIHANDLE install, LogLine *line, const char *folder)
{
    UserList list;
    list.size = USER_LIST_LIMIT;
    list.text = (char *)HeapAlloc(GetProcessHeap(), 0, list.size);
    BOOL searched = FALSE;
    if (list.text == NULL)
        AddToLogLine(line, L" (out of memory)");
    else if (folder[0] == '\0')
        AddToLogLine(line, L" (no application folder is registered)");
    else if (!(searched = ListFolderUsers(folder, &list)))
        AddToLogLine(line, L" (its Users folder cannot be searched)");
    if (!searched) {
        SetPropertyText(install, L"PK2USERLIST", L"");
        SetPropertyText(install, L"PK2FIRSTUSER", L"");
        AddToLogLine(line, L"; users: 0; PK2FIRSTUSER=");
    } else {
        AddToLogLine(line, L"; users: ");
        AddNumberToLogLine(line, CountNames(list.text));
        AddToLogLine(line, L"; PK2FIRSTUSER=");
        SetAnsiProperty(install, L"PK2USERLIST", list.text, NULL);
        char first[USER_NAME_SIZE];
        // Fits: a name in the list is one a search delivered, shorter than USER_NAME_SIZE.
        TextCopyCut(first, sizeof first, list.text, list.firstLength);
        SetAnsiProperty(install, L"PK2FIRSTUSER", first, line);
    }
    FreeText(list.text);
}

// TRUE when PK2DIR asks for the registered folder: as the library takes a folder value, and
// also when it is empty, the example package's default.
static BOOL AsksForRegisteredFolderProperty(const char *folder)
{
    return folder[0] == '\0' || AsksForRegisteredFolder(folder);
}

static void SetUserListProperties(MSIHANDLE install, LogLine *line, const WCHAR *given, const char *folder)
{
    (void)given;
    if (folder == NULL) {
        // The folder stays as given; no list is made from a folder that cannot be searched.
        SetPropertyText(install, L"PK2USERLIST", L"");
        SetPropertyText(install, L"PK2FIRSTUSER", L"");
        return;
    }
    char registered[REGISTERED_FOLDER_SIZE];
    const char *searched;
    SettleAppFolder(AsksForRegisteredFolderProperty(folder) ? "0" : folder, registered, &searched);
    AddToLogLine(line, L"PK2DIR=");
    SetAnsiProperty(install, L"PK2DIR", searched, line);
    ListUsersIntoProperties(install, line, searched);
}

static void CheckFolderOutBaskets(MSIHANDLE install, LogLine *line, const WCHAR *given, const char *folder)
{
    if (folder != NULL && AsksForRegisteredFolderProperty(folder)) {
        // A folder not settled yet: Pk2LoadUserList gives the registered one.
        AddToLogLine(line, L"PK2DIR names no folder (Pk2LoadUserList settles the registered one)");
        folder = NULL;
    }
    if (folder == NULL) {
        SetPropertyText(install, L"PK2OUTBASKETS", L"");
        return;
    }
    OutBasketAnswer answer = FindOutBasket(folder);
    AddToLogLine(line, given);
    if (answer == OUT_BASKETS_NOT_SEARCHED) {
        // Nothing was looked at: no answer, which a condition on PK2OUTBASKETS="0" does not take
        // for "no mail".
        SetPropertyText(install, L"PK2OUTBASKETS", L"");
        AddToLogLine(line, L": its Users folder cannot be searched; PK2OUTBASKETS is empty");
        return;
    }
    BOOL found = answer == OUT_BASKETS_FOUND;
    SetPropertyText(install, L"PK2OUTBASKETS", found ? L"1" : L"0");
    AddToLogLine(line, found ? L": PK2OUTBASKETS=1, a user has mail in an out-basket"
                             : L": PK2OUTBASKETS=0, no user has mail in an out-basket");
}

extern "C" UINT __stdcall Pk2LoadUserList(MSIHANDLE install)
{
    return RunFolderAction(install, L"Pk2LoadUserList", SetUserListProperties);
}

extern "C" UINT __stdcall Pk2CheckOutBaskets(MSIHANDLE install)
{
    return RunFolderAction(install, L"Pk2CheckOutBaskets", CheckFolderOutBaskets);
}
