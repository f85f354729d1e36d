#include "support/stand_in.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace {

const DWORD START_WAIT_MS = 10000;

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\'));
}

} // namespace

StandIn::StandIn(const std::string &mode, const std::string &logPath, DWORD lifetimeMs,
                 const std::string &options)
    : StandIn("pk2app.exe", mode, logPath, lifetimeMs, options)
{
}

StandIn::StandIn(const std::string &program, const std::string &mode, const std::string &logPath,
                 DWORD lifetimeMs, const std::string &options)
    : process_(), logPath_(logPath), window_(NULL)
{
    DeleteFileA(logPath.c_str());
    std::string command = "\"" + ProgramFolder() + "\\" + program + "\" --mode " + mode + " --log \"" + logPath +
                          "\" --lifetime " + std::to_string(lifetimeMs) + " " + options;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process_))
        return;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < START_WAIT_MS && Running()) {
        std::string log = Log();
        size_t at = log.find("started ");
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            // A 64-bit copy logs 16 hex digits; a window handle means the same in its low 32
            // bits to a 32-bit process, as Windows keeps it for programs of both kinds.
            unsigned long long handle = strtoull(log.c_str() + at + 8, NULL, 16);
            window_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(static_cast<DWORD>(handle)));
            return;
        }
        Sleep(20);
    }
}

StandIn::~StandIn()
{
    End();
    if (process_.hProcess != NULL) {
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

std::string StandIn::Log() const
{
    std::ifstream file(logPath_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int StandIn::Count(const std::string &wanted) const
{
    std::istringstream lines(Log());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == wanted)
            ++count;
    }
    return count;
}

int StandIn::ClosesReceived() const
{
    std::istringstream lines(Log());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        if (line.compare(0, 6, "close ") == 0)
            ++count;
    return count;
}

bool StandIn::Running() const
{
    return process_.hProcess != NULL && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool StandIn::WaitForExit(DWORD ms) const
{
    return process_.hProcess == NULL || WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
}

HWND StandIn::WaitForOwnWindow(const char *title, DWORD ms) const
{
    DWORD start = GetTickCount();
    do {
        for (HWND box = FindWindowExA(NULL, NULL, "#32770", title); box != NULL;
             box = FindWindowExA(NULL, box, "#32770", title)) {
            DWORD process = 0;
            GetWindowThreadProcessId(box, &process);
            if (process == process_.dwProcessId && IsWindowVisible(box))
                return box;
        }
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return NULL;
}

HWND StandIn::WaitForQuestion(DWORD ms) const
{
    return WaitForOwnWindow("pk2app question", ms);
}

HWND StandIn::WaitForBox(DWORD ms) const
{
    return WaitForOwnWindow("pk2app box", ms);
}

HWND StandIn::WaitForInsideButton(const char *name, DWORD ms) const
{
    DWORD start = GetTickCount();
    do {
        HWND button = FindWindowExA(window_, NULL, "Button", name);
        if (button != NULL && IsWindowVisible(button))
            return button;
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return NULL;
}

HWND StandIn::Palette() const
{
    for (HWND palette = FindWindowA("pk2app_palette", NULL); palette != NULL;
         palette = FindWindowExA(NULL, palette, "pk2app_palette", NULL)) {
        DWORD process = 0;
        GetWindowThreadProcessId(palette, &process);
        if (process == process_.dwProcessId)
            return palette;
    }
    return NULL;
}

void StandIn::End()
{
    if (Running()) {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 5000);
    }
}

void EndStrayStandIns()
{
    for (int i = 0; i < 64; ++i) {
        HWND window = FindWindowA("pkctl_frame", NULL);
        if (window == NULL)
            return;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process == NULL)
            return;
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}
