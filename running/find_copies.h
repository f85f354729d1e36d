// Finding the running copies of Pakrel2: the main windows of the application's class that the
// library can reach on the calling thread's desktop, and the processes of the application's own
// file that run anywhere the system lists them: other sessions, other desktops, no window.
#ifndef CHKPK2_FIND_COPIES_H
#define CHKPK2_FIND_COPIES_H

#include <windows.h>

// What a look at the running copies found. A copy whose main window the library reaches counts
// once, here, however its process is named.
struct CopyCensus {
    int here;       // main windows the library can reach, and so close
    int elsewhere;  // processes of the application with no main window here
    BOOL otherUser; // one of those runs in another session: another user's
};

// The first main window of a copy in front-to-back order that is not one of the passedCount
// windows at passedOver (which may be NULL when passedCount is 0); NULL when there is none.
HWND FindCopyWindow(const HWND *passedOver, int passedCount);

// TRUE when the process shows a main window of a copy here.
BOOL ProcessShowsCopyWindow(DWORD process);

// Counts the copies. When the system's list of processes cannot be had, the windows alone
// count.
void TakeCensus(CopyCensus *census);

// TRUE when a copy runs anywhere the library can see.
BOOL CopiesRunning(void);

#endif
