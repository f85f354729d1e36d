// Whether any user of an application folder has mail waiting in an out-basket.
#ifndef CHKPK2_OUT_BASKETS_H
#define CHKPK2_OUT_BASKETS_H

#include <windows.h>

enum OutBasketAnswer {
    OUT_BASKETS_NONE = 0,        // every user folder was looked at: none holds an out-basket
    OUT_BASKETS_FOUND = 1,       // a user folder holds one
    OUT_BASKETS_NOT_SEARCHED = 2 // the folder's users folder is missing or cannot be searched
};

// Looks in every user folder of appFolder's users folder (a folder whose name has no extension,
// with or without a registry key) for an out-basket, a file or a folder of that name, and stops
// at the first. appFolder is ANSI, with or without a trailing backslash; an empty one means the
// root of the current drive. The paths are full paths in the "\\?\" form, so no folder is passed
// over for its length or for a name the ANSI code page cannot spell.
OutBasketAnswer FindOutBasket(const char *appFolder);

#endif
