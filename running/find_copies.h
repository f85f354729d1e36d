// Finding the running copies of Pakrel2: the main windows of the application's class that the
// library can reach on the calling thread's desktop, and the processes of the application's own
// file that run anywhere the system lists them: other sessions, other desktops, no window.
#ifndef CHKPK2_FIND_COPIES_H
#define CHKPK2_FIND_COPIES_H

#include <windows.h>

// Where a running copy runs, as the person is told.
enum CopyPlace {
    PLACE_HERE,      // its main window is on the calling thread's desktop: it can be closed
    PLACE_DESKTOP,   // its main window is on another desktop of this window station
    PLACE_SESSION,   // another user's: it runs in another session, or one the system does not tell
    PLACE_NO_WINDOW, // it runs for this user but shows no main window anywhere the library sees
    PLACE_COUNT
};

// One copy a census saw: a main window here (each is a copy, however its process is named), or a
// process of the application's file with no main window here.
struct SeenCopy {
    CopyPlace place;
    DWORD processId;
    HWND window; // its main window, here or on another desktop; NULL for the others
};

// The most copies a census lists; past that it only counts.
#define MAX_SEEN_COPIES 40

// What a look at the running copies found.
struct CopyCensus {
    int count[PLACE_COUNT]; // copies in each place
    SeenCopy copies[MAX_SEEN_COPIES];
    int listed;             // copies listed, at most MAX_SEEN_COPIES
};

// The first main window of a copy in front-to-back order that is not one of the passedCount
// windows at passedOver (which may be NULL when passedCount is 0); NULL when there is none.
HWND FindCopyWindow(const HWND *passedOver, int passedCount);

// TRUE when the process shows a main window of a copy here.
BOOL ProcessShowsCopyWindow(DWORD process);

// Counts and lists the copies, each once: a process whose main window is here is not listed
// again as a process. When the system's list of processes cannot be had, the windows alone
// count.
void TakeCensus(CopyCensus *census);

// The copies the census saw anywhere but here.
int CopiesOutOfReach(const CopyCensus *census);

// TRUE when a copy runs anywhere the library can see.
BOOL CopiesRunning(void);

#endif
