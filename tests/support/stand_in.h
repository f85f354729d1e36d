// A stand-in copy of Pakrel2: pk2app.exe from the program's own folder, started in a process of
// its own with a mode and a log file. The process is ended when the object goes, whatever the
// test's outcome, and ends by itself after its lifetime in any case.
#ifndef CHKPK2_TEST_STAND_IN_H
#define CHKPK2_TEST_STAND_IN_H

#include <windows.h>

#include <string>

// Where, and as which program file, a stand-in copy runs.
struct StandInPlace {
    // A file name in the test program's own folder, or a full path (a copy of pk2app.exe
    // under the application's own file name, Pakrel232.exe).
    std::string program = "pk2app.exe";
    // Another desktop of the window station, made for it (under Wine by explorer /desktop);
    // empty: the test's own desktop.
    std::string desktop;
};

class StandIn {
public:
    // mode: one of pk2app's modes ("close", "refuse", "ask", ...); options are further
    // command-line options (such as "--busy-ms 7000"). Waits until the copy's window is up.
    // The copy ends by itself after lifetimeMs.
    StandIn(const std::string &mode, const std::string &logPath, DWORD lifetimeMs = 60000,
            const std::string &options = "");
    // The same with another build of the stand-in, such as the 64-bit pk2app64.exe.
    StandIn(const std::string &program, const std::string &mode, const std::string &logPath, DWORD lifetimeMs,
            const std::string &options);
    // The same anywhere. A copy with no window (--no-window), or on another desktop, is up once
    // it has logged its start; its Window() is then NULL.
    StandIn(const StandInPlace &place, const std::string &mode, const std::string &logPath, DWORD lifetimeMs,
            const std::string &options);
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    HWND Window() const { return window_; } // NULL when the copy did not come up, or is out of reach
    bool Started() const { return started_; }
    DWORD ProcessId() const { return processId_; }
    std::string Log() const;                // what it has logged so far
    int Count(const std::string &line) const; // how many log lines are exactly `line`
    int ClosesReceived() const;             // WM_CLOSE messages it has handled or is handling
    bool Running() const;
    bool WaitForExit(DWORD ms) const;
    // The copy's own question ("Close this copy?"), with or without an owner, once it is open
    // and visible, or NULL after ms.
    HWND WaitForQuestion(DWORD ms) const;
    // The box of its own that a copy started with --box-at-start opens, or NULL after ms.
    HWND WaitForBox(DWORD ms) const;
    // The button of that name in the question a copy in mode ask-inside shows inside its main
    // window, once it is visible, or NULL after ms.
    HWND WaitForInsideButton(const char *name, DWORD ms) const;
    // Its palette (--palette), or NULL.
    HWND Palette() const;
    void End();                             // ends the copy at once

private:
    HWND WaitForOwnWindow(const char *title, DWORD ms) const;

    void StartIn(const StandInPlace &place, const std::string &mode, DWORD lifetimeMs, const std::string &options);
    HANDLE Process() const { return copy_ != NULL ? copy_ : process_.hProcess; }

    PROCESS_INFORMATION process_; // the copy's, or the explorer's that made its desktop
    HANDLE copy_;                 // the copy's own process, when process_ is the explorer's
    DWORD processId_;
    std::string logPath_;
    HWND window_;
    bool started_;
};

// Ends every stand-in copy still running in the prefix, on any desktop, with a window or
// without, under any of the names the tests give it; for a test that wants a clean screen.
void EndStrayStandIns();

// A copy of the stand-in program (pk2app.exe, or pk2app64.exe) in folder, under the file name
// given; its full path.
std::string StandInProgramAs(const std::string &folder, const std::string &name,
                             const std::string &program = "pk2app.exe");

// A desktop name no earlier desktop of the run had: Wine cannot make a desktop again once the
// explorer that made it has ended.
std::string FreshDesktopName();

#endif
