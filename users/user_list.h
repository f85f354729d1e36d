// The user accounts of an application folder: the user folders under its Users folder that have
// a registry key for the current Windows user.
#ifndef CHKPK2_USER_LIST_H
#define CHKPK2_USER_LIST_H

#include <windows.h>
#include <stddef.h>

// The longest name a search delivers, in the ANSI code page, with its terminator.
#define USER_NAME_SIZE (2 * MAX_PATH)
// The most a list is asked to hold: a thousand names of 255 characters with their separators.
#define USER_LIST_LIMIT (256 * 1024)

// A list of users in a buffer of the caller's.
struct UserList {
    char *text;         // the names, CR LF between them, terminated
    size_t size;        // bytes at text, at least 1
    size_t length;      // characters in text
    size_t firstLength; // characters of the first name, at the start of text; 0 for none
};

// Lists into list the users of appFolder (ANSI, as the code page spells it), in the order the
// file system gives them. A name the ANSI code page cannot spell exactly names no folder a
// script could use and is left out. The list holds whole names only: it ends before the first
// name that does not fit after the others. FALSE, with an empty list, when the Users folder
// cannot be searched.
BOOL ListFolderUsers(const char *appFolder, UserList *list);

#endif
