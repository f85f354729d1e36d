// The one linear search of the library's small lists: windows passed over, processes whose
// windows were reached, windows a copy showed.
#ifndef CHKPK2_LISTED_H
#define CHKPK2_LISTED_H

#include <windows.h>

// TRUE when item is one of the count items at items (which may be NULL when count is 0).
template <typename Item> BOOL Listed(const Item *items, int count, Item item)
{
    for (int i = 0; i < count; ++i)
        if (items[i] == item)
            return TRUE;
    return FALSE;
}

#endif
