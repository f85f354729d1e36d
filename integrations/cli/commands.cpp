#include "commands.h"
#include "../../host/chkpk2.h"
#include "../../running/running_check.h"
#include "../shared/exact_text.h"
#include "../shared/library_calls.h"

static int Fail(const Console *console, const WCHAR *message)
{
    WriteTextLine(&console->err, message);
    return EXIT_CANNOT_CHECK;
}

// The folder in the ANSI code page, in which the library takes folders, or NULL when that code
// page cannot spell it exactly (the reason is then written to standard error).
static char *LibraryFolder(const Console *console, const WCHAR *folder)
{
    char *ansi = ToCodePageExactly(CP_ACP, folder, WideTextLength(folder, EXACT_TEXT_LIMIT + 1), NULL);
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
    int running = ask ? CheckRunningCopies(NULL) : IsPakrel2Running(NULL);
    if (ask)
        WriteTextLine(&console->out, running ? L"Pakrel2 is still running." : L"Pakrel2 is not running.");
    else
        WriteTextLine(&console->out, running ? L"Pakrel2 is running." : L"Pakrel2 is not running.");
    return running;
}

int UsersCommand(const Console *console, const WCHAR *folder)
{
    char *pk2dir = LibraryFolder(console, folder);
    if (pk2dir == NULL)
        return EXIT_CANNOT_CHECK;
    UserList list;
    BOOL listed = ListUsers(pk2dir, &list);
    FreeText(pk2dir);
    if (!listed)
        return Fail(console, L"chkpk2: out of memory");

    int result = 0;
    if (!WriteAnsiLine(console, list.folder, (size_t)lstrlenA(list.folder))) {
        result = Fail(console, L"chkpk2: the folder's name cannot be written in the output's code page "
                               L"(chcp 65001 writes UTF-8)");
    } else if (list.folder[0] == '\0') {
        result = Fail(console, L"chkpk2: no application folder is registered");
    } else if (!list.searched) {
        result = Fail(console, L"chkpk2: the Users folder cannot be searched");
    } else {
        // One name a line: the list holds them with CR LF between.
        BOOL leftOut = FALSE;
        const char *name = list.names;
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
    FreeUserList(&list);
    return result;
}

int OutBasketsCommand(const Console *console, const WCHAR *folder)
{
    char *ansi = LibraryFolder(console, folder);
    if (ansi == NULL)
        return EXIT_CANNOT_CHECK;
    int found = HasOutBaskets(ansi);
    FreeText(ansi);
    WriteTextLine(&console->out, found ? L"A user has mail in an out-basket." : L"No user has mail in an out-basket.");
    return found;
}
