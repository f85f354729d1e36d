#include "integrations/msi/person_binding.h"
#include "running/copy_entry.h"
#include "running/restart_binding.h"
#include "running/shell_process.h"

HKEY OpenPersonBindingKey(void)
{
    if (!ProcessElevated(GetCurrentProcess()))
        return NULL;
    WCHAR path[SID_TEXT_CHARS + 1 + sizeof RESTART_BINDING_KEY / sizeof(WCHAR)];
    if (!ShellUserSid(path))
        return NULL;
    // Fits: the SID's text, a backslash and the key's path with its terminator.
    lstrcatW(path, L"\\" RESTART_BINDING_KEY);
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_USERS, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}
