#include "users/user_key.h"
#include "base/bounded_text.h"
#include "base/footprint.h"

// Room for the key path: the prefix, the longest key name the registry allows (255
// characters, of up to two bytes each in a double-byte code page) and the terminator.
#define USER_KEY_PATH_SIZE (sizeof PK2_USER_KEY_FORMAT - sizeof "%s" + 2 * 255 + 1)

BOOL UserKeyExists(const char *name)
{
    char path[USER_KEY_PATH_SIZE];
    if (!FormatText(path, sizeof path, PK2_USER_KEY_FORMAT, name, NULL))
        return FALSE;
    HKEY key = NULL;
    if (RegOpenKeyA(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}
