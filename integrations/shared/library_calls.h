// The library's checks as the companions call them: with a parameter block and a variable table
// of their own, in the library's ANSI code page.
#ifndef CHKPK2_LIBRARY_CALLS_H
#define CHKPK2_LIBRARY_CALLS_H

#include <windows.h>

#include "../../host/chkpk2.h"

// What LoadUserList gave for one application folder. The strings live in the call's own
// variable table, which FreeUserList gives back.
struct UserList {
    const char *folder; // the folder searched: the one given, or the registered one; "" for none
    const char *names;  // the users, CR LF between names; "" when none or not searched
    const char *first;  // the first of them, or ""
    BOOL searched;      // the folder's Users folder was searched
    CallParams params;  // the call's block; its tables come from the process heap
};

// Lists the users of the application folder pk2dir (ANSI), or of the registered folder when it
// begins with "0", as LoadUserList does. A registration that gives no folder leaves the list
// unsearched, rather than searching the Users folder at the root of the current drive. FALSE,
// with nothing to free, when memory for the table runs out.
BOOL ListUsers(const char *pk2dir, UserList *list);

// Gives the list's table back to the heap.
void FreeUserList(UserList *list);

// CheckOutBaskets for the application folder (ANSI): 1 when a user folder holds an out-basket,
// else 0.
int HasOutBaskets(const char *folder);

#endif
