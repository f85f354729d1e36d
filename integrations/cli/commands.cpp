#include "integrations/cli/commands.h"
#include "host/bounded_text.h"
#include "integrations/shared/exact_text.h"
#include "running/find_copies.h"
#include "running/running_check.h"
#include "users/app_path.h"
#include "users/out_baskets.h"
#include "users/user_list.h"

// The registered folder as the registration's read takes it, with its terminator.
#define REGISTERED_FOLDER_SIZE 256

static int Fail(const Console *console, const WCHAR *message)
{
    WriteTextLine(&console->err, message);
    return EXIT_CANNOT_CHECK;
}

// The folder in the ANSI code page, in which the library takes folders, or NULL when that code
// page cannot spell it exactly (the reason is then written to standard error).
static char *LibraryFolder(const Console *console, const WCHAR *folder)
{
    char *ansi = ToCodePageExactly(CP_ACP, folder, TextLength(folder, EXACT_TEXT_LIMIT + 1), NULL);
    if (ansi == NULL)
        WriteTextLine(&console->err, L"chkpk2: the folder's name cannot be spelled in the ANSI code page, "
                                     L"in which the checks take folders");
    return ansi;
}

// Writes the first length bytes of the library's ANSI text as one line. FALSE when it could not
// be written, or when the output's code page cannot spell it.
static BOOL WriteAnsiLine(const Console *console, const char *text, size_t length)
{
    WCHAR *wide = WideFromAnsi(text, length);
    BOOL written = wide != NULL && WriteTextLine(&console->out, wide);
    FreeText(wide);
    return written;
}

int RunningCommand(const Console *console, BOOL ask)
{
    int running = ask ? CheckRunningCopies(NULL) : CopiesRunning() ? 1 : 0;
    if (ask)
        WriteTextLine(&console->out, running ? L"Pakrel2 is still running." : L"Pakrel2 is not running.");
    else
        WriteTextLine(&console->out, running ? L"Pakrel2 is running." : L"Pakrel2 is not running.");
    return running;
}

// Writes each name of the list, one a line. A name the output's code page cannot spell is left
// out, and that is said on standard error.
static void WriteNames(const Console *console, const UserList *list)
{
    BOOL leftOut = FALSE;
    const char *name = list->text;
    while (*name != '\0') {
        const char *end = name;
        while (*end != '\0' && *end != '\r')
            ++end;
        if (!WriteAnsiLine(console, name, (size_t)(end - name)))
            leftOut = TRUE;
        name = end;
        if (name[0] == '\r' && name[1] == '\n')
            name += 2;
        else if (name[0] == '\r')
            ++name;
    }
    if (leftOut)
        WriteTextLine(&console->err, L"chkpk2: users whose names the output's code page cannot spell are "
                                     L"left out (chcp 65001 writes UTF-8)");
}

// Prints the folder searched, then its users; the exit code.
static int ListUsersOf(const Console *console, const char *folder, HANDLE heap)
{
    if (!WriteAnsiLine(console, folder, (size_t)lstrlenA(folder)))
        return Fail(console, L"chkpk2: the folder's name cannot be written in the output's code page "
                             L"(chcp 65001 writes UTF-8)");
    // No registered folder: nothing is searched, where the library would look in the Users
    // folder at the root of the current drive.
    if (folder[0] == '\0')
        return Fail(console, L"chkpk2: no application folder is registered");
    UserList list;
    list.size = USER_LIST_LIMIT;
    list.text = (char *)HeapAlloc(heap, 0, list.size);
    if (list.text == NULL)
        return Fail(console, L"chkpk2: out of memory");
    int result = 0;
    if (ListFolderUsers(folder, &list))
        WriteNames(console, &list);
    else
        result = Fail(console, L"chkpk2: the Users folder cannot be searched");
    HeapFree(heap, 0, list.text);
    return result;
}

int UsersCommand(const Console *console, const WCHAR *folder)
{
    char *given = LibraryFolder(console, folder);
    if (given == NULL)
        return EXIT_CANNOT_CHECK;
    HANDLE heap = GetProcessHeap();
    int result;
    if (given[0] == '0') {
        // A value beginning with 0 asks for the registered folder, as PK2DIR does.
        char registered[REGISTERED_FOLDER_SIZE];
        ReadRegisteredFolder(registered, sizeof registered); // bounded by sizeof registered
        result = ListUsersOf(console, registered, heap);
    } else {
        result = ListUsersOf(console, given, heap);
    }
    FreeText(given);
    return result;
}

int OutBasketsCommand(const Console *console, const WCHAR *folder)
{
    char *ansi = LibraryFolder(console, folder);
    if (ansi == NULL)
        return EXIT_CANNOT_CHECK;
    int found = FindOutBasket(ansi) == OUT_BASKETS_FOUND ? 1 : 0;
    FreeText(ansi);
    WriteTextLine(&console->out, found ? L"A user has mail in an out-basket." : L"No user has mail in an out-basket.");
    return found;
}
