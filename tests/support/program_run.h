// A Windows program run the way an installer or a script runs it: its own process, its standard
// output and error sent to files (read once it has ended), no standard input, and an exit code.
#ifndef CHKPK2_TEST_PROGRAM_RUN_H
#define CHKPK2_TEST_PROGRAM_RUN_H

#include <windows.h>

#include <string>
#include <vector>

// How a program is started beyond its command line: the show command an installer may give it,
// and a test's shim loaded into it before its first instruction runs.
struct ProgramStart {
    int showCommand = -1; // given with STARTF_USESHOWWINDOW; -1 for none
    std::wstring shim;    // the full path of a DLL; empty for none
};

class ProgramRun {
public:
    // Starts the command line in folder's files out.txt and err.txt (folder: a scratch folder).
    // With redirect false the program writes to the calling program's console instead.
    ProgramRun(const std::wstring &commandLine, const std::string &folder, bool redirect = true,
               const ProgramStart &start = ProgramStart());
    ~ProgramRun(); // ends the program if it is still running
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool Started() const { return process_.hProcess != NULL; }
    DWORD ProcessId() const { return process_.dwProcessId; }
    // Waits for the program to end; false when it has not within ms.
    bool Wait(DWORD ms);
    DWORD ExitCode() const { return exitCode_; } // STILL_ACTIVE until it has ended

    // What it wrote, as bytes; and as lines (CR LF taken off), once it has ended.
    std::string Out() const;
    std::string Err() const;
    std::vector<std::string> OutLines() const;
    std::vector<std::string> ErrLines() const;

private:
    PROCESS_INFORMATION process_;
    std::string outPath_;
    std::string errPath_;
    DWORD exitCode_;
};

// The lines of text, split at CR LF (a last line without one counts too).
std::vector<std::string> SplitLines(const std::string &text);

// The full path of a program beside the test program.
std::wstring ProgramBeside(const std::wstring &name);

// The dialog with this caption that the process shows (any process for 0), once it is visible
// and a control has the focus; NULL after ms.
HWND WaitForDialogOf(DWORD processId, const char *caption, DWORD ms);

// A key pressed down and up in the control of the dialog's thread that has the focus.
void PressKeyIn(HWND dialog, WORD key);

#endif
