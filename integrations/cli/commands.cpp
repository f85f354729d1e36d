#include "integrations/cli/commands.h"
#include "base/bounded_text.h"
#include "integrations/shared/exact_text.h"
#include "running/find_copies.h"
#include "running/list_copies.h"
#include "running/running_check.h"
#include "users/app_folder.h"
#include "users/out_baskets.h"
#include "users/user_list.h"

int Fail(const Console *console, const WCHAR *message)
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

// A number a command line gives, in decimal or in hexadecimal after 0x, as installers write a
// window handle ({wizardhwnd}, $HWNDPARENT) or a language id; FALSE when the text is no such
// number of 32 bits.
static BOOL NumberOf(const WCHAR *text, DWORD *number)
{
    unsigned base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text += 2;
    }
    ULONGLONG value = 0;
    int digits = 0;
    for (; *text != L'\0'; ++text, ++digits) {
        unsigned digit;
        if (*text >= L'0' && *text <= L'9')
            digit = (unsigned)(*text - L'0');
        else if (base == 16 && *text >= L'a' && *text <= L'f')
            digit = (unsigned)(*text - L'a' + 10);
        else if (base == 16 && *text >= L'A' && *text <= L'F')
            digit = (unsigned)(*text - L'A' + 10);
        else
            return FALSE;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return FALSE;
    }
    *number = (DWORD)value;
    return digits > 0;
}

// The window a command line names, or NULL when it names none.
static HWND NamedWindow(const WCHAR *text)
{
    DWORD number = 0;
    HWND window = NumberOf(text, &number) ? (HWND)(ULONG_PTR)number : NULL;
    return window != NULL && IsWindow(window) ? window : NULL;
}

// A program started hidden (SW_HIDE in its start-up information, as an installer's "run and
// wait" may start it) would show its first unowned, captioned top-level window hidden: Windows
// takes the first such window a program shows for its main window and gives it the start-up
// show command. A window that is never seen takes that command first, so the dialog shows as
// itself.
void UseUpStartupShowCommand(void)
{
    STARTUPINFOW startup;
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0)
        return;
    HWND stand = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
        GetModuleHandleW(NULL), NULL);
    if (stand == NULL)
        return;
    ShowWindow(stand, SW_SHOWDEFAULT);
    DestroyWindow(stand);
}

// Writes each line of the library's list (CR LF between lines; a lone CR ends a line too) as a
// line of its own. FALSE when a line was left out because the output's code page cannot spell
// it.
static BOOL WriteAnsiLines(const Console *console, const char *list)
{
    BOOL whole = TRUE;
    for (const char *line = list; *line != '\0';) {
        const char *end = line;
        while (*end != '\0' && *end != '\r')
            ++end;
        if (!WriteAnsiLine(console, line, (size_t)(end - line)))
            whole = FALSE;
        line = end[0] == '\r' ? end + (end[1] == '\n' ? 2 : 1) : end;
    }
    return whole;
}

// Prints a line for each copy the library can see.
static void WriteCopies(const Console *console)
{
    char *list = (char *)HeapAlloc(GetProcessHeap(), 0, COPY_LIST_LIMIT);
    if (list == NULL) {
        WriteTextLine(&console->err, L"chkpk2: out of memory");
        return;
    }
    ListCopies(list, COPY_LIST_LIMIT);
    if (!WriteAnsiLines(console, list))
        WriteTextLine(&console->err, L"chkpk2: copies whose titles the output's code page cannot spell are left out "
                                     L"(chcp 65001 writes UTF-8)");
    HeapFree(GetProcessHeap(), 0, list);
}

LANGID DialogLanguage(const Console *console, const WCHAR *text)
{
    DWORD language = 0;
    if (text != NULL && (!NumberOf(text, &language) || language > 0xFFFF)) {
        WriteTextLine(&console->err, L"chkpk2: --lang takes a language id, such as 1031 for German; the dialog speaks "
                                     L"the user's language");
        language = 0;
    }
    return (LANGID)language;
}

int RunningCommand(const Console *console, const RunningOptions *options)
{
    BOOL ask = options->ask;
    HWND owner = NULL;
    if (options->owner != NULL && (owner = NamedWindow(options->owner)) == NULL)
        WriteTextLine(&console->err, L"chkpk2: --owner names no window; the dialog has no owner");
    LANGID language = DialogLanguage(console, options->language);
    // The list is the output: a script reads it a line a copy.
    if (options->list) {
        WriteCopies(console);
        return CopiesRunning() ? 1 : 0;
    }
    if (ask)
        UseUpStartupShowCommand();
    int running = ask ? CheckRunningCopies(owner, language) : CopiesRunning() ? 1 : 0;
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
    if (!WriteAnsiLines(console, list->text))
        WriteTextLine(&console->err, L"chkpk2: users whose names the output's code page cannot spell are "
                                     L"left out (chcp 65001 writes UTF-8)");
}

// Prints the folder searched, then its users; the exit code.
static int ListUsersOf(const Console *console, const char *folder, FolderSource source, HANDLE heap)
{
    if (!WriteAnsiLine(console, folder, (size_t)lstrlenA(folder)))
        return Fail(console, L"chkpk2: the folder's name cannot be written in the output's code page "
                             L"(chcp 65001 writes UTF-8)");
    // No registered folder: nothing is searched, where the library would look in the Users
    // folder at the root of the current drive.
    if (source == FOLDER_NOT_REGISTERED)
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
    // A value beginning with 0 asks for the registered folder, as PK2DIR does.
    char registered[REGISTERED_FOLDER_SIZE];
    const char *searched;
    FolderSource source = SettleAppFolder(given, registered, &searched);
    int result = ListUsersOf(console, searched, source, GetProcessHeap());
    FreeText(given);
    return result;
}

int OutBasketsCommand(const Console *console, const WCHAR *folder)
{
    char *ansi = LibraryFolder(console, folder);
    if (ansi == NULL)
        return EXIT_CANNOT_CHECK;
    OutBasketAnswer answer = FindOutBasket(ansi);
    FreeText(ansi);
    // A folder whose Users folder cannot be searched (none there, one level too deep, no right
    // to list it) is no answer: "no mail" would let an installer go on where nothing was looked at.
    if (answer == OUT_BASKETS_NOT_SEARCHED)
        return Fail(console, L"chkpk2: the Users folder cannot be searched");
    BOOL found = answer == OUT_BASKETS_FOUND;
    WriteTextLine(&console->out, found ? L"A user has mail in an out-basket." : L"No user has mail in an out-basket.");
    return found ? 1 : 0;
}
