#include "running/person_run_once.h"
#include "running/shell_process.h"

HKEY OpenPersonRunOnce(BOOL elevated)
{
    HKEY hive = HKEY_CURRENT_USER;
    if (elevated) {
        // An elevated caller's own hive may be another account's, an administrator's who
        // elevated the installer: the person is the shell's user.
        WCHAR sid[SID_TEXT_CHARS];
        if (!ShellUserSid(sid) || RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_CREATE_SUB_KEY, &hive) != ERROR_SUCCESS)
            return NULL;
    }
    HKEY key = NULL;
    LONG made = RegCreateKeyExA(hive, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, NULL, 0, KEY_SET_VALUE, NULL,
                                &key, NULL);
    if (hive != HKEY_CURRENT_USER)
        RegCloseKey(hive);
    return made == ERROR_SUCCESS ? key : NULL;
}
