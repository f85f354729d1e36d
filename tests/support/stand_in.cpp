#include "support/stand_in.h"

#include <stdlib.h>
#include <tlhelp32.h>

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

// The process that the process `parent` started: the copy that explorer runs on its desktop.
DWORD ChildOf(DWORD parent)
{
    DWORD child = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && child == 0; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent)
            child = entry.th32ProcessID;
    CloseHandle(snapshot);
    return child;
}

} // namespace

StandIn::StandIn(const std::string &mode, const std::string &logPath, DWORD lifetimeMs,
                 const std::string &options)
    : StandIn("pk2app.exe", mode, logPath, lifetimeMs, options)
{
}

StandIn::StandIn(const std::string &program, const std::string &mode, const std::string &logPath,
                 DWORD lifetimeMs, const std::string &options)
    : process_(), copy_(NULL), processId_(0), logPath_(logPath), window_(NULL), started_(false)
{
    StandInPlace place;
    place.program = program;
    StartIn(place, mode, lifetimeMs, options);
}

StandIn::StandIn(const StandInPlace &place, const std::string &mode, const std::string &logPath, DWORD lifetimeMs,
                 const std::string &options)
    : process_(), copy_(NULL), processId_(0), logPath_(logPath), window_(NULL), started_(false)
{
    StartIn(place, mode, lifetimeMs, options);
}

void StandIn::StartIn(const StandInPlace &place, const std::string &mode, DWORD lifetimeMs,
                      const std::string &options)
{
    // An old log would hold a start line already, and the wait below would take its handle for the
    // new copy's.
    DeleteFileA(logPath_.c_str());
    std::string program = place.program.find('\\') == std::string::npos ? ProgramFolder() + "\\" + place.program
                                                                          : place.program;
    std::string command = "\"" + program + "\" --mode " + mode + " --log \"" + logPath_ + "\" --lifetime " +
                          std::to_string(lifetimeMs) + " " + options;
    // Under Wine a desktop made this way sets the screen size every later program of the prefix
    // sees on its own desktop too: it is made as large as the test's screen.
    if (!place.desktop.empty())
        command = "explorer.exe /desktop=" + place.desktop + ",1024x768 " + command;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // On failure process_ keeps the zeros from the constructor, so Running() is false,
    // WaitForExit() true, and the destructor has nothing to close.
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process_))
        return;
    DWORD start = GetTickCount();
    // Gives up after the bound or once the started process has ended; started_ then stays false,
    // and a process still running is left to the destructor. The unsigned difference holds when
    // the tick count wraps.
    while (GetTickCount() - start < START_WAIT_MS && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        std::string log = Log();
        size_t at = log.find("started ");
        // The log may be read in the middle of a write. Without the line's end the handle could be
        // cut short, such as 1A0 read from 1A0B4C.
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            processId_ = place.desktop.empty() ? process_.dwProcessId : ChildOf(process_.dwProcessId);
            // Only the rights to end the process and wait for it are asked for, as End() and the
            // waits need no more.
            if (!place.desktop.empty())
                copy_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId_);
            // A 64-bit copy logs 16 hex digits; a window handle means the same in its low 32
            // bits to a 32-bit process, as Windows keeps it for programs of both kinds. A window
            // on another desktop is out of the test's reach too.
            unsigned long long handle = strtoull(log.c_str() + at + 8, NULL, 16);
            if (place.desktop.empty())
                window_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(static_cast<DWORD>(handle)));
            started_ = true;
            return;
        }
        Sleep(20);
    }
}

StandIn::~StandIn()
{
    // Comes before any handle is closed, since End() works through them.
    End();
    if (copy_ != NULL) {
        // The explorer that made the desktop goes with its copy.
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 5000);
        CloseHandle(copy_);
    }
    if (process_.hProcess != NULL) {
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

std::string StandIn::Log() const
{
    // A missing file reads as an empty string. Binary mode keeps the carriage returns, which
    // Count() strips itself.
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
    return Process() != NULL && WaitForSingleObject(Process(), 0) == WAIT_TIMEOUT;
}

bool StandIn::WaitForExit(DWORD ms) const
{
    // A copy that never started counts as ended, so a test does not wait for it.
    return Process() == NULL || WaitForSingleObject(Process(), ms) == WAIT_OBJECT_0;
}

HWND StandIn::WaitForOwnWindow(const char *title, DWORD ms) const
{
    DWORD start = GetTickCount();
    do {
        // #32770 is the window class of standard Windows dialogs, so other programs' boxes can
        // match and the process id decides. Each search goes on after the box found last. The body
        // runs before the time is looked at, so even ms 0 gets one search.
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
        // Looks among the direct children of window_, which must be set: with NULL the search
        // would go over top-level windows instead.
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
        TerminateProcess(Process(), 9);
        // TerminateProcess can return before the process is gone; the wait gives it up to 5 s to
        // end, so that callers do not find it still running.
        WaitForSingleObject(Process(), 5000);
    }
}

namespace {

void EndProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == NULL)
        return;
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

// The file names the tests give the stand-in program.
const char *const STAND_IN_NAMES[] = { "pk2app.exe", "pk2app64.exe", "Pakrel232.exe", "Pakrel232x.exe", "Pakrel2.exe" };

} // namespace

void EndStrayStandIns()
{
    // Each round ends the owner of the first window found, so that the next search finds another.
    // The bound stops the loop if one cannot be ended.
    for (int i = 0; i < 64; ++i) {
        HWND window = FindWindowA("pkctl_frame", NULL);
        if (window == NULL)
            break;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId())
            break; // a window of the test's own
        EndProcess(pid);
    }
    // Copies without a window, or on other desktops, are found by their file's name.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    // The list was fixed when the snapshot was taken, so ending processes does not disturb the
    // walk.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        for (const char *name : STAND_IN_NAMES)
            if (lstrcmpiA(entry.szExeFile, name) == 0 && entry.th32ProcessID != GetCurrentProcessId())
                EndProcess(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
}

std::string StandInProgramAs(const std::string &folder, const std::string &name, const std::string &program)
{
    std::string path = folder + "\\" + name;
    CopyFileA((ProgramFolder() + "\\" + program).c_str(), path.c_str(), FALSE);
    return path;
}

std::string FreshDesktopName()
{
    static int made = 0;
    // The counter tells apart names made within one tick, such as chkpk2-4120-93500-1 and
    // chkpk2-4120-93500-2; the process id and tick count tell apart runs.
    return "chkpk2-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(++made);
}
