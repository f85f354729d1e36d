#include "support/program_run.h"
#include "support/shim_load.h"

#include <fstream>
#include <sstream>

namespace {

HANDLE OpenForChild(const std::string &path)
{
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, NULL, TRUE };
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
        NULL);
}

std::string ReadAll(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::wstring ProgramBeside(const std::wstring &name)
{
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1) + name;
}

ProgramRun::ProgramRun(const std::wstring &commandLine, const std::string &folder, bool redirect, const ProgramStart &start)
    : process_(), outPath_(folder + "\\out.txt"), errPath_(folder + "\\err.txt"), exitCode_(STILL_ACTIVE)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (start.showCommand >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = (WORD)start.showCommand;
    }
    HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    if (redirect) {
        out = OpenForChild(outPath_);
        err = OpenForChild(errPath_);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = NULL;
        startup.hStdOutput = out;
        startup.hStdError = err;
    }
    std::wstring line = commandLine;
    DWORD flags = start.shim.empty() ? 0 : CREATE_SUSPENDED;
    if (!CreateProcessW(NULL, &line[0], NULL, NULL, redirect ? TRUE : FALSE, flags, NULL, NULL, &startup, &process_)) {
        process_ = PROCESS_INFORMATION();
    } else if (!start.shim.empty()) {
        if (!LoadShimInto(process_.hProcess, start.shim.c_str(), 10000)) {
            TerminateProcess(process_.hProcess, 9);
            WaitForSingleObject(process_.hProcess, 5000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
            process_ = PROCESS_INFORMATION();
        } else {
            ResumeThread(process_.hThread);
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
}

ProgramRun::~ProgramRun()
{
    if (process_.hProcess == NULL)
        return;
    if (!Wait(0)) {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool ProgramRun::Wait(DWORD ms)
{
    if (process_.hProcess == NULL || WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(process_.hProcess, &exitCode_);
    return true;
}

std::string ProgramRun::Out() const
{
    return ReadAll(outPath_);
}

std::string ProgramRun::Err() const
{
    return ReadAll(errPath_);
}

std::vector<std::string> ProgramRun::OutLines() const
{
    return SplitLines(Out());
}

std::vector<std::string> ProgramRun::ErrLines() const
{
    return SplitLines(Err());
}

HWND WaitForDialogOf(DWORD processId, const char *caption, DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        for (HWND dialog = FindWindowExA(NULL, NULL, "#32770", caption); dialog != NULL;
             dialog = FindWindowExA(NULL, dialog, "#32770", caption)) {
            DWORD process = 0;
            DWORD thread = GetWindowThreadProcessId(dialog, &process);
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            if ((processId == 0 || process == processId) && IsWindowVisible(dialog) && GetGUIThreadInfo(thread, &info) &&
                info.hwndFocus != NULL)
                return dialog;
        }
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return NULL;
}

void PressKeyIn(HWND dialog, WORD key)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info) || info.hwndFocus == NULL)
        return;
    UINT scan = MapVirtualKeyA(key, 0);
    PostMessageA(info.hwndFocus, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(info.hwndFocus, WM_KEYUP, key, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}
