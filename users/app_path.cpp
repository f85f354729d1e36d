#include "app_path.h"
#include "../host/bounded_text.h"
#include "../host/footprint.h"

// The value is read into REGISTERED_PATH_SIZE bytes with a data size two bytes smaller: a value
// whose data need more than REGISTERED_PATH_READ bytes is one that cannot be read.
#define REGISTERED_PATH_SIZE 256
#define REGISTERED_PATH_READ 254

BOOL GetAppPath(char *out, size_t outSize)
{
    if (outSize == 0)
        return FALSE;
    out[0] = '\0';

    // Opened with every right first, which creates the registration, empty, where the rights
    // allow it. A user refused that (a standard user on Windows) may still read it.
    HKEY key = NULL;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PK2_APP_PATHS_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
            KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, PK2_APP_PATHS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return FALSE;

    char registered[REGISTERED_PATH_SIZE];
    DWORD size = REGISTERED_PATH_READ;
    LONG status = RegQueryValueExA(key, PK2_APP_PATH_VALUE, NULL, NULL, (BYTE *)registered, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return FALSE;

    // Whatever the value's type, only the bytes read are looked at: the characters up to the
    // first terminator, or all of them when they hold none.
    if (size > REGISTERED_PATH_READ)
        size = REGISTERED_PATH_READ;
    size_t length = TextLength(registered, size);
    if (!TextCopyCut(out, outSize, registered, length)) {
        out[0] = '\0'; // a cut folder would be another folder
        return FALSE;
    }
    return TRUE;
}
