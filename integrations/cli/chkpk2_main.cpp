// chkpk2.exe: the library's checks from the command line, for installers and scripts that run
// programs and read their exit codes (Inno Setup's Exec, batch files, PowerShell). The library's
// code is built in, so the program travels alone; it links no runtime, and this is its entry
// function.
//
//   chkpk2 running [--list] [--utf8] | running --ask [--owner HWND] [--lang LANGID]
//          | users FOLDER|0 [--utf8] | outbaskets FOLDER
//          | close [--quiet] [--remember FILE] [--owner HWND] [--lang LANGID]
//          | restart FILE [--after-reboot] | --help
//
// Exit codes: the check's answer (0 or 1), 2 for bad usage (one line on standard error), 3 when
// a check cannot be made.
#include "base/module.h"
#include "integrations/cli/arguments.h"
#include "integrations/cli/commands.h"
#include "integrations/cli/restart_commands.h"

// The dialog template and its icon are this program's own resources.
HINSTANCE ModuleInstance = NULL;

#define EXIT_BAD_USAGE 2

static const WCHAR USAGE[] =
    L"usage: chkpk2 COMMAND\r\n"
    L"\r\n"
    L"  running           exit 1 when a copy of Pakrel2 runs, else 0; asks nobody\r\n"
    L"  running --list    the same, and prints a line for each copy: where it runs (here,\r\n"
    L"                    desktop, session or nowindow), its process id and its title\r\n"
    L"  running --ask [--owner HWND] [--lang LANGID]\r\n"
    L"                    when a copy runs, asks whether to close every copy and closes\r\n"
    L"                    them after OK; exit 0 when no copy is left running, else 1;\r\n"
    L"                    the installer's window HWND (decimal, or hex with 0x) owns the\r\n"
    L"                    dialog and takes no input meanwhile; LANGID (such as 1031 for\r\n"
    L"                    German) is the dialog's language, else the user's\r\n"
    L"  users FOLDER|0    prints the folder searched (FOLDER, or the registered folder for\r\n"
    L"                    0), then the users that have a key for this Windows user, one a\r\n"
    L"                    line; exit 0, or 3 when the Users folder cannot be searched\r\n"
    L"  outbaskets FOLDER exit 1 when a user folder under FOLDER\\Users holds OUTBASKT.TXT,\r\n"
    L"                    0 when none does, 3 when FOLDER\\Users cannot be searched\r\n"
    L"  close [--quiet] [--remember FILE] [--owner HWND] [--lang LANGID]\r\n"
    L"                    closes every copy of Pakrel2 on this desktop for an update: asks\r\n"
    L"                    first as running --ask does, or with --quiet asks nobody and shows\r\n"
    L"                    nothing (a copy that asks, has a box open, does not answer or stays\r\n"
    L"                    open is left as it is); FILE receives the record of the copies\r\n"
    L"                    closed; HWND and LANGID as for running --ask;\r\n"
    L"                    exit 0 when no copy is left running, else 1\r\n"
    L"  restart FILE [--after-reboot]\r\n"
    L"                    starts again the copies recorded in FILE, as they ran, and empties\r\n"
    L"                    it; with --after-reboot (the update waits for a reboot) puts each\r\n"
    L"                    in the person's RunOnce instead, to start at their next logon;\r\n"
    L"                    exit 0 when every one started or was put there, else 1\r\n"
    L"  --help            this text\r\n"
    L"\r\n"
    L"Exit 2 for bad usage, 3 when a check cannot be made. A FOLDER that ends in a quote, as\r\n"
    L"\"C:\\Pakrel2\\\" reaches the program, is read as ending in a backslash. Redirected, the\r\n"
    L"output is in the console's code page (chcp 65001 makes it UTF-8); users and running\r\n"
    L"take --utf8, which writes UTF-8 there whatever the code page.";

static BOOL Is(const WCHAR *argument, const WCHAR *word)
{
    return lstrcmpiW(argument, word) == 0;
}

static int BadUsage(const Console *console, const WCHAR *message)
{
    WriteTextLine(&console->err, message);
    return EXIT_BAD_USAGE;
}

static int RunCommand(Console *console, Arguments *arguments)
{
    if (arguments->tooMany)
        return BadUsage(console, L"chkpk2: too many arguments; chkpk2 --help lists the commands");
    if (arguments->count == 0)
        return BadUsage(console, L"chkpk2: no command; chkpk2 --help lists the commands");
    const WCHAR *command = arguments->items[0];
    int count = arguments->count;
    if (Is(command, L"--help") || Is(command, L"-h") || Is(command, L"/?")) {
        if (count != 1)
            return BadUsage(console, L"chkpk2: --help takes no argument");
        WriteTextLine(&console->out, USAGE);
        return 0;
    }
    if (Is(command, L"running")) {
        RunningOptions options = { FALSE, FALSE, NULL, NULL };
        for (int i = 1; i < count; ++i) {
            if (Is(arguments->items[i], L"--ask"))
                options.ask = TRUE;
            else if (Is(arguments->items[i], L"--list"))
                options.list = TRUE;
            else if (Is(arguments->items[i], L"--utf8"))
                UseUtf8(console);
            else if (Is(arguments->items[i], L"--owner") && i + 1 < count)
                options.owner = arguments->items[++i];
            else if (Is(arguments->items[i], L"--lang") && i + 1 < count)
                options.language = arguments->items[++i];
            else
                return BadUsage(console, L"chkpk2: usage: chkpk2 running [--list] [--utf8] | running --ask [--owner HWND] [--lang LANGID]");
        }
        if ((options.owner != NULL || options.language != NULL) && !options.ask)
            return BadUsage(console, L"chkpk2: --owner and --lang go with --ask: chkpk2 running --ask --owner HWND --lang LANGID");
        if (options.ask && options.list)
            return BadUsage(console, L"chkpk2: --list asks nobody; it does not go with --ask");
        return RunningCommand(console, &options);
    }
    if (Is(command, L"close")) {
        BOOL quiet = FALSE;
        const WCHAR *file = NULL;
        const WCHAR *owner = NULL;
        const WCHAR *language = NULL;
        for (int i = 1; i < count; ++i) {
            if (Is(arguments->items[i], L"--quiet"))
                quiet = TRUE;
            else if (Is(arguments->items[i], L"--remember") && i + 1 < count && arguments->items[i + 1][0] != L'\0')
                file = arguments->items[++i];
            else if (Is(arguments->items[i], L"--owner") && i + 1 < count)
                owner = arguments->items[++i];
            else if (Is(arguments->items[i], L"--lang") && i + 1 < count)
                language = arguments->items[++i];
            else
                return BadUsage(console, L"chkpk2: usage: chkpk2 close [--quiet] [--remember FILE] [--owner HWND] [--lang LANGID]");
        }
        if (quiet && (language != NULL || owner != NULL))
            return BadUsage(console, L"chkpk2: --quiet shows nothing; --owner and --lang go with the dialog");
        HWND window = DialogOwner(console, owner);
        return CloseCommand(console, quiet, file, window, DialogLanguage(console, language));
    }
    if (Is(command, L"restart")) {
        BOOL afterReboot = count == 3 && Is(arguments->items[2], L"--after-reboot");
        if ((count != 2 && !afterReboot) || arguments->items[1][0] == L'\0')
            return BadUsage(console, L"chkpk2: usage: chkpk2 restart FILE [--after-reboot]");
        return RestartCommand(console, arguments->items[1], afterReboot);
    }
    if (Is(command, L"users")) {
        // The folder, and --utf8 before or after it.
        int folder = 0;
        for (int i = 1; i < count; ++i) {
            if (Is(arguments->items[i], L"--utf8"))
                UseUtf8(console);
            else if (folder == 0 && arguments->items[i][0] != L'\0')
                folder = i;
            else
                folder = -1;
        }
        if (folder <= 0)
            return BadUsage(console, L"chkpk2: usage: chkpk2 users FOLDER|0 [--utf8]");
        return UsersCommand(console, FolderArgument(arguments, folder));
    }
    if (Is(command, L"outbaskets")) {
        if (count != 2 || arguments->items[1][0] == L'\0')
            return BadUsage(console, L"chkpk2: usage: chkpk2 outbaskets FOLDER");
        return OutBasketsCommand(console, FolderArgument(arguments, 1));
    }
    return BadUsage(console, L"chkpk2: unknown command; chkpk2 --help lists the commands");
}

extern "C" void WINAPI Chkpk2Start(void)
{
    ModuleInstance = GetModuleHandleW(NULL);
    Console console;
    OpenOutput(&console.out, STD_OUTPUT_HANDLE);
    OpenOutput(&console.err, STD_ERROR_HANDLE);
    Arguments arguments;
    int code = EXIT_CANNOT_CHECK;
    if (SplitCommandLine(GetCommandLineW(), &arguments)) {
        code = RunCommand(&console, &arguments);
        FreeArguments(&arguments);
    } else {
        WriteTextLine(&console.err, L"chkpk2: out of memory");
    }
    ExitProcess((UINT)code);
}
