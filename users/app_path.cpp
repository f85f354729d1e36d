#include "app_path.h"
#include "../host/bounded_text.h"
#include "../host/footprint.h"

// The value is read into REGISTERED_PATH_SIZE bytes with a data size two bytes smaller: a value
// whose data need more than REGISTERED_PATH_READ bytes is one that cannot be read.
#define REGISTERED_PATH_SIZE 256
#define REGISTERED_PATH_READ 254

// The places an installation registers itself, in the order they are looked at. Only the
// first is created; the others are opened to read only.
#define LOOK_OWN_VIEW 0     // the local machine's key in the library's own view: on 64-bit
                            // Windows the 32-bit one, where a 32-bit installer writes it
#define LOOK_64_BIT_VIEW 1  // the same key in the 64-bit view, where a 64-bit installer writes
                            // it; on 32-bit Windows the flag is ignored: the first key again
#define LOOK_CURRENT_USER 2 // the current user's key: an installation made for one user
#define LOOK_COUNT 3

BOOL GetAppPath(char *out, size_t outSize)
{
    if (outSize == 0)
        return FALSE;
    out[0] = '\0';

    for (int look = 0; look < LOOK_COUNT; ++look) {
        // The library's own view is opened with every right first, which creates the
        // registration, empty, where the rights allow it. A user refused that (a standard user
        // on Windows) may still read it.
        HKEY key = NULL;
        LONG opened = ERROR_ACCESS_DENIED;
        if (look == LOOK_OWN_VIEW)
            opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, PK2_APP_PATHS_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                KEY_ALL_ACCESS, NULL, &key, NULL);
        if (opened != ERROR_SUCCESS)
            opened = RegOpenKeyExA(look == LOOK_CURRENT_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                PK2_APP_PATHS_KEY, 0, look == LOOK_64_BIT_VIEW ? KEY_WOW64_64KEY | KEY_QUERY_VALUE : KEY_QUERY_VALUE,
                &key);
        if (opened != ERROR_SUCCESS)
            continue;

        char registered[REGISTERED_PATH_SIZE];
        DWORD size = REGISTERED_PATH_READ;
        LONG status = RegQueryValueExA(key, PK2_APP_PATH_VALUE, NULL, NULL, (BYTE *)registered, &size);
        RegCloseKey(key);
        // The first look that finds a folder decides, also when that folder is too long for the
        // read or for out: a later registration may be another installation, never a stand-in
        // for this one, and a cut folder would be another folder.
        if (status == ERROR_MORE_DATA)
            return FALSE;
        if (status != ERROR_SUCCESS)
            continue;
        // Whatever the value's type, only the bytes read are looked at: the characters up to
        // the first terminator, or all of them when they hold none.
        if (size > REGISTERED_PATH_READ)
            size = REGISTERED_PATH_READ;
        size_t length = TextLength(registered, size);
        if (length == 0)
            continue; // an empty value names no folder
        if (!TextCopyCut(out, outSize, registered, length)) {
            out[0] = '\0'; // a cut folder would be another folder
            return FALSE;
        }
        return TRUE;
    }
    return FALSE;
}
