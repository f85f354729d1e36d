// CheckPakrel2Loaded called on a thread of its own, the way the host's thread calls it, while the
// test acts as the person at the screen: it finds the dialog and sends it keys and clicks the way
// a person's arrive (key messages to the control with the focus, clicks on buttons, the close
// command of the caption).
#ifndef CHKPK2_TEST_RUNNING_CALL_H
#define CHKPK2_TEST_RUNNING_CALL_H

#include <windows.h>

class RunningCall {
public:
    // Starts the call with the given block pointer (the library ignores it).
    explicit RunningCall(void *block = NULL);
    ~RunningCall(); // lets the call end, closing a dialog left open, so that no test hangs
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

    // The dialog once it is up and has the focus on a control, or NULL when the call ended
    // without showing one or none came within ms.
    HWND WaitForDialog(DWORD ms = 10000);

    // Waits for the call to return; false when it has not within ms.
    bool Wait(DWORD ms);
    int Result() const { return result_; }
    DWORD ElapsedMs() const { return elapsed_; } // from the start of the call to its return

    HWND Focus() const; // the control that has the keyboard focus in the call's thread
    void PressKey(WORD key) const; // down and up, to the control with the focus
    void ClickButton(int id) const;
    void CloseFromCaption() const;

private:
    static DWORD WINAPI Run(LPVOID self);

    void *block_;
    HANDLE thread_;
    DWORD threadId_;
    volatile LONG finished_;
    int result_;
    DWORD start_;
    DWORD elapsed_;
    HWND dialog_;
};

#endif
