// CheckPakrel2Loaded called on a thread of its own, the way the host's thread calls it, while the
// test acts as the person at the screen: it finds the dialog and sends it keys and clicks the way
// a person's arrive (key messages to the control with the focus, clicks on buttons, the close
// command of the caption).
//
// The host may have a window of its own, as an installer does: on the calling thread, active or
// behind another program's window, or on another thread of the host (the installer's main
// thread, while a worker thread calls, as NSIS runs its sections), which answers or has stopped
// answering. The host's window counts the messages posted to it and when it handled each, and
// the clicks it takes.
#ifndef CHKPK2_TEST_RUNNING_CALL_H
#define CHKPK2_TEST_RUNNING_CALL_H

#include <windows.h>

#include <functional>
#include <string>

// Waits until done() holds, looking every 20 ms: the way a test waits for what another thread or
// process does, however slow the machine is. False when it has not held within ms.
bool WaitUntil(const std::function<bool()> &done, DWORD ms = 10000);

// The visible dialogs captioned "Pakrel2 Checker" of the thread (0: of any thread, in any
// process), and in *last (when not NULL) the last of them found, or NULL.
int CheckerDialogsShown(DWORD thread, HWND *last);

class RunningCall {
public:
    enum Caller {
        NO_HOST_WINDOW,       // a thread with no window of its own
        HOST_WINDOW,          // the host's window on the calling thread, active
        HOST_WINDOW_BEHIND,   // the same, with the window inFront (another program's) in front
        HOST_WINDOW_ON_MAIN,  // the host's window on another thread of the host, which answers
        HOST_WINDOW_HUNG      // the same, but that thread has stopped fetching messages
    };

    // Starts the call with the given block pointer (the library ignores it).
    explicit RunningCall(void *block = NULL, Caller caller = NO_HOST_WINDOW, HWND inFront = NULL);
    ~RunningCall(); // lets the call end, closing a dialog left open, so that no test hangs
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

    // The dialog once it is up and has the focus on a control, or NULL when the call ended
    // without showing one or none came within ms. The default bound is for a dialog that never
    // comes: on a loaded machine one that does has been seen to take over 10 s.
    HWND WaitForDialog(DWORD ms = 30000);

    // Waits for the call to return; false when it has not within ms.
    bool Wait(DWORD ms);
    int Result() const { return result_; }
    DWORD ElapsedMs() const { return elapsed_; } // from the start of the call to its return

    HWND Focus() const; // the control that has the keyboard focus in the call's thread
    // The dialog's heading, the sentence under it, and a button's text, read with a bound.
    std::string Heading() const;
    std::string Sentence() const;
    std::string ButtonText(int id) const;
    // The same in UTF-16, as the dialog holds them in any language.
    std::wstring WideHeading() const;
    std::wstring WideSentence() const;
    std::wstring WideButtonText(int id) const;
    bool ButtonShown(int id) const;
    void PressKey(WORD key) const; // down and up, to the control with the focus
    // Brings the dialog to the front, as a person does who clicks it while another program is
    // in front; false when no control of it has the focus after that.
    bool Activate() const;
    void ClickButton(int id) const;
    void CloseFromCaption() const;

    // ---- The host's window (every caller but NO_HOST_WINDOW) ----
    HWND HostWindow() const { return host_; } // valid until the call has returned
    bool HostWasActive() const { return hostActiveBefore_; } // the active window when the call began
    // Posts message number n (below MAX_POSTS) to the host's window, which notes when it handles it.
    void PostToHost(int n);
    // Milliseconds from the post of message n to its handling; INFINITE while it is unhandled.
    DWORD HandledAfterMs(int n) const;
    // Clicks the middle of the host's window with the mouse, as a person does; the clicks its
    // window has taken so far.
    void ClickHost() const;
    int ClicksTaken() const { return clicks_; }
    // Whether the host's window was enabled as it handled message n, on the call's thread: the
    // call was under way then, since nothing else fetches the thread's messages meanwhile.
    bool HostEnabledAtHandling(int n) const;
    // Makes the thread of the host's window busy for ms milliseconds, fetching no message, as an
    // installer's thread at work; true once it has started.
    bool KeepHostBusy(DWORD ms);
    // Makes the host's window call the check again from its messages, as a second click would.
    void CallAgainFromHost();
    int NestedResult() const { return nestedResult_; } // -99 until the second call returned
    // Posts WM_QUIT to the calling thread's queue.
    void PostQuit(WPARAM code) const;
    // As the calling thread found things right after the call returned.
    bool HostEnabledAfter() const { return hostEnabledAfter_; }
    bool HostActiveAfter() const { return hostActiveAfter_; }
    bool QuitAfter() const { return quitAfter_; }
    WPARAM QuitCodeAfter() const { return quitCodeAfter_; }

    static const int MAX_POSTS = 64;

private:
    static DWORD WINAPI Run(LPVOID self);
    static DWORD WINAPI RunInstallerThread(LPVOID self);
    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void MakeHostWindow();
    void NoteAfterTheCall();

    std::wstring WideText(HWND window) const;
    bool HostOnOtherThread() const { return caller_ == HOST_WINDOW_ON_MAIN || caller_ == HOST_WINDOW_HUNG; }

    void *block_;
    Caller caller_;
    HWND inFront_;
    HANDLE installerThread_;
    HANDLE release_; // lets the installer's thread end
    volatile LONG clicks_;
    volatile LONG busy_;
    HANDLE thread_;
    DWORD threadId_;
    HANDLE ready_;
    volatile LONG finished_;
    int result_;
    DWORD start_;
    DWORD elapsed_;
    HWND dialog_;
    HWND host_;
    bool hostActiveBefore_;
    volatile DWORD posted_[MAX_POSTS];
    volatile DWORD handled_[MAX_POSTS];
    volatile bool enabledAtHandling_[MAX_POSTS];
    volatile int nestedResult_;
    bool hostEnabledAfter_;
    bool hostActiveAfter_;
    bool quitAfter_;
    WPARAM quitCodeAfter_;
};

#endif
