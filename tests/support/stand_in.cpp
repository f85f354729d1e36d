#include "support/stand_in.h"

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
    : process_(), logPath_(logPath), window_(NULL)
{
    DeleteFileA(logPath.c_str());
    std::string command = "\"" + ProgramFolder() + "\\pk2app.exe\" --mode " + mode + " --log \"" + logPath +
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
            void *handle = NULL;
            sscanf(log.c_str() + at + 8, "%p", &handle);
            window_ = static_cast<HWND>(handle);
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
