#include "app_path.h"
#include "../host/bounded_text.h"
#include "../host/footprint.h"

// The value is read into REGISTERED_PATH_SIZE bytes with a data size two bytes smaller: a value
// whose data need more than REGISTERED_PATH_READ bytes is one that cannot be read.
#define REGISTERED_PATH_SIZE 256
#define REGISTERED_PATH_READ 254

// What one look at a registration found.
#define LOOK_NOTHING 0  // no key, no value, or an empty one: the next look is made
#define LOOK_FOLDER 1   // out holds the registered folder
#define LOOK_TOO_LONG 2 // a folder too long to read whole: none, and no later look

// The places an installation registers itself, in the order they are looked at: the local
// machine's key in the library's own view (on 64-bit Windows the 32-bit one), the same key in
// the 64-bit view, where a 64-bit installer writes it (on 32-bit Windows the flag is ignored
// and this is the first key again), and the current user's key, where an installation for one
// user is registered. Only the first is created; the others are opened to read only.
#define LOOK_COUNT 3

// Reads the "Path" value of the registration into out (outSize bytes) and closes the key.
static int ReadRegisteredPath(HKEY key, char *out, size_t outSize)
{
    char registered[REGISTERED_PATH_SIZE];
    DWORD size = REGISTERED_PATH_READ;
    LONG status = RegQueryValueExA(key, PK2_APP_PATH_VALUE, NULL, NULL, (BYTE *)registered, &size);
    RegCloseKey(key);
    if (status == ERROR_MORE_DATA)
        return LOOK_TOO_LONG;
    if (status != ERROR_SUCCESS)
        return LOOK_NOTHING;

    // Whatever the value's type, only the bytes read are looked at: the characters up to the
    // first terminator, or all of them when they hold none.
    if (size > REGISTERED_PATH_READ)
        size = REGISTERED_PATH_READ;
    size_t length = TextLength(registered, size);
    if (length == 0)
        return LOOK_NOTHING;
    if (!TextCopyCut(out, outSize, registered, length)) {
        out[0] = '\0'; // a cut folder would be another folder
        return LOOK_TOO_LONG;
    }
    return LOOK_FOLDER;
}

BOOL GetAppPath(char *out, size_t outSize)
{
    if (outSize == 0)
        return FALSE;
    out[0] = '\0';

    // The first look that finds a folder decides, also when that folder is too long: a later
    // registration may be another installation, never a stand-in for this one.
    for (int look = 0; look < LOOK_COUNT; ++look) {
        HKEY root = look == LOOK_COUNT - 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        REGSAM access = look == 1 ? KEY_WOW64_64KEY | KEY_QUERY_VALUE : KEY_QUERY_VALUE;
        // The library's own view is opened with every right first, which creates the
        // registration, empty, where the rights allow it. A user refused that (a standard user
        // on Windows) may still read it.
        HKEY key = NULL;
        if ((look == 0 && RegCreateKeyExA(root, PK2_APP_PATHS_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &key, NULL) == ERROR_SUCCESS) ||
            RegOpenKeyExA(root, PK2_APP_PATHS_KEY, 0, access, &key) == ERROR_SUCCESS) {
            int found = ReadRegisteredPath(key, out, outSize);
            if (found != LOOK_NOTHING)
                return found == LOOK_FOLDER;
        }
    }
    return FALSE;
}
