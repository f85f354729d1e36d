#include "users/app_path.h"
#include "base/bounded_text.h"
#include "base/footprint.h"

// A string value is kept as UTF-16, each character at least one byte in any code page, so it is
// read into as many characters as the folder may take bytes.

// The places an installation registers itself, in the order they are looked at. Only the
// first is created; the others are opened to read only.
#define LOOK_OWN_VIEW 0     // the local machine's key in the library's own view: on 64-bit
                            // Windows the 32-bit one, where a 32-bit installer writes it
#define LOOK_64_BIT_VIEW 1  // the same key in the 64-bit view, where a 64-bit installer writes
                            // it; on 32-bit Windows the flag is ignored: the first key again
#define LOOK_CURRENT_USER 2 // the current user's key: an installation made for one user
#define LOOK_COUNT 3

BOOL GetAppPathCreatingKey(char *out, size_t outSize)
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

        // Read as the platform keeps it, so that a string is spelled in the ANSI code page
        // exactly or not at all: a near spelling (a Latin O for a Greek capital omega) would name
        // another folder. A value of another type is its bytes as they are.
        WCHAR data[REGISTERED_PATH_READ];
        DWORD type = REG_NONE;
        DWORD size = sizeof data;
        LONG status = RegQueryValueExW(key, PK2_APP_PATH_VALUE, NULL, &type, (BYTE *)data, &size);
        RegCloseKey(key);
        // The first look that finds a folder decides, also when that folder is too long for the
        // read or for out, or has no exact spelling: a later registration may be another
        // installation, never a stand-in for this one, and a cut folder would be another folder.
        if (status == ERROR_MORE_DATA)
            return FALSE;
        if (status != ERROR_SUCCESS)
            continue;
        char spelled[REGISTERED_PATH_READ];
        const char *registered = (const char *)data;
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
            // Every character read is spelled, those after a terminator too, as the ANSI read
            // of the value would; bounded by sizeof spelled.
            int characters = (int)(size / sizeof(WCHAR));
            registered = spelled;
            size = characters > 0 ? (DWORD)TextFromWide(data, characters, spelled, sizeof spelled) : 0;
            if (characters > 0 && size == 0)
                return FALSE;
        }
        if (size > REGISTERED_PATH_READ)
            return FALSE;
        // Whatever the value's type, only the bytes read are looked at: the characters up to
        // the first terminator, or all of them when they hold none.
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

BOOL ReadRegisteredFolder(char *out, size_t outSize)
{
    BOOL read = GetAppPathCreatingKey(out, outSize);
    if (TextEndsWithBackslash(out))
        out[lstrlenA(out) - 1] = '\0'; // the backslash is one whole character
    return read;
}
