// chkpk2.exe: the library's checks from the command line, for installers and scripts that run
// programs and read their exit codes (Inno Setup's Exec, batch files, PowerShell). The library's
// code is built in, so the program travels alone; it links no runtime, and this is its entry
// function.
//
//   chkpk2 running [--ask [--owner HWND]] | users FOLDER|0 | outbaskets FOLDER | --help
//
// Exit codes: the check's answer (0 or 1), 2 for bad usage (one line on standard error), 3 when
// a check cannot be made.
#include "host/module.h"
#include "integrations/cli/arguments.h"
#include "integrations/cli/commands.h"

// The dialog template and its icon are this program's own resources.
HINSTANCE ModuleInstance = NULL;

#define EXIT_BAD_USAGE 2

static const WCHAR USAGE[] =
    L"usage: chkpk2 COMMAND\r\n"
    L"\r\n"
    L"  running           exit 1 when a copy of Pakrel2 runs, else 0; asks nobody\r\n"
    L"  running --ask [--owner HWND]\r\n"
    L"                    when a copy runs, asks whether to close every copy and closes\r\n"
    L"                    them after OK; exit 0 when no copy is left running, else 1;\r\n"
    L"                    the installer's window HWND (decimal, or hex with 0x) owns the\r\n"
    L"                    dialog and takes no input meanwhile\r\n"
    L"  users FOLDER|0    prints the folder searched (FOLDER, or the registered folder for\r\n"
    L"                    0), then the users that have a key for this Windows user, one a\r\n"
    L"                    line; exit 0, or 3 when the Users folder cannot be searched\r\n"
    L"  outbaskets FOLDER exit 1 when a user folder under FOLDER\\Users holds OUTBASKT.TXT,\r\n"
    L"                    0 when none does, 3 when FOLDER\\Users cannot be searched\r\n"
    L"  --help            this text\r\n"
    L"\r\n"
    L"Exit 2 for bad usage, 3 when a check cannot be made. A FOLDER that ends in a quote, as\r\n"
    L"\"C:\\Pakrel2\\\" reaches the program, is read as ending in a backslash. Redirected, the\r\n"
    L"output is in the console's code page (chcp 65001 makes it UTF-8).";

static BOOL Is(const WCHAR *argument, const WCHAR *word)
{
    return lstrcmpiW(argument, word) == 0;
}

static int BadUsage(const Console *console, const WCHAR *message)
{
    WriteTextLine(&console->err, message);
    return EXIT_BAD_USAGE;
}

static int RunCommand(const Console *console, Arguments *arguments)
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
        BOOL ask = FALSE;
        const WCHAR *owner = NULL;
        for (int i = 1; i < count; ++i) {
            if (Is(arguments->items[i], L"--ask"))
                ask = TRUE;
            else if (Is(arguments->items[i], L"--owner") && i + 1 < count)
                owner = arguments->items[++i];
            else
                return BadUsage(console, L"chkpk2: usage: chkpk2 running [--ask [--owner HWND]]");
        }
        if (owner != NULL && !ask)
            return BadUsage(console, L"chkpk2: --owner goes with --ask: chkpk2 running --ask --owner HWND");
        return RunningCommand(console, ask, owner);
    }
    if (Is(command, L"users")) {
        if (count != 2 || arguments->items[1][0] == L'\0')
            return BadUsage(console, L"chkpk2: usage: chkpk2 users FOLDER|0");
        return UsersCommand(console, FolderArgument(arguments, 1));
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
