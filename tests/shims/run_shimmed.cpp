// Runs a program with a test shim loaded into it before its first instruction, as the tests'
// own hosts do (tests/support/program_run.cpp), for the shell tests that run installers:
//   run_shimmed SHIM PROGRAM [ARGUMENTS...]
// SHIM is a DLL's full path; the rest of the command line, as it was given, is the program's.
// Its exit status is the program's, or 120 when the program could not be started with the shim.
#include <windows.h>

#include "support/shim_load.h"

namespace {

// Past one argument of a command line and the blanks after it.
const WCHAR *PastArgument(const WCHAR *at)
{
    bool quoted = false;
    for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at)
        if (*at == L'"')
            quoted = !quoted;
    while (*at == L' ' || *at == L'\t')
        ++at;
    return at;
}

} // namespace

int main()
{
    const WCHAR *shimStart = PastArgument(GetCommandLineW());
    const WCHAR *programStart = PastArgument(shimStart);
    if (*programStart == L'\0')
        return 120;
    WCHAR shim[MAX_PATH];
    const WCHAR *from = shimStart;
    int length = 0;
    bool quoted = *from == L'"';
    if (quoted)
        ++from;
    for (; *from != L'\0' && length < MAX_PATH - 1; ++from) {
        if (quoted ? *from == L'"' : (*from == L' ' || *from == L'\t'))
            break;
        shim[length++] = *from;
    }
    shim[length] = L'\0';

    static WCHAR line[32768];
    lstrcpynW(line, programStart, sizeof line / sizeof line[0]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup, &process))
        return 120;
    DWORD code = 120;
    if (LoadShimInto(process.hProcess, shim, 30000)) {
        ResumeThread(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 120);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
