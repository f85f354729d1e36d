// The running copies as a script lists them: one line for each copy, where it runs, its process
// and its main window's title.
#ifndef CHKPK2_LIST_COPIES_H
#define CHKPK2_LIST_COPIES_H

#include <windows.h>
#include <stddef.h>

// The most a list of copies takes: each copy's line with the longest title.
#define COPY_LIST_LIMIT (32 * 1024)

// Writes into text (size bytes; NULL to count only) one line for each copy the library can see,
// CR LF between lines: where it runs ("here", "desktop" for another desktop, "session" for
// another user's, "nowindow"), its process id in decimal and its main window's title, whole, with
// every control character and line or paragraph separator in it a blank (empty for none, or when
// the ANSI code page cannot spell it exactly), tab separated; each copy once. The list is cut only between whole lines when it does not fit.
// Asks no copy anything. The number of copies seen.
int ListCopies(char *text, size_t size);

#endif
