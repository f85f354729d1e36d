#include "integrations/msi/person_binding.h"
#include "base/bounded_text.h"
#include "running/copy_entry.h"
#include "running/restart_binding.h"
#include "running/shell_process.h"

#include <sddl.h>

// The longest string form of a SID ("S-1-" and up to 15 numbers of up to ten digits), with its
// terminator.
#define SID_TEXT_CHARS 184

// The user of the desktop shell's token as a SID's string, in text (SID_TEXT_CHARS characters);
// FALSE when there is no shell or its token cannot be read.
static BOOL ShellUser(WCHAR *text)
{
    HANDLE process = OpenShellProcess(PROCESS_QUERY_LIMITED_INFORMATION);
    if (process == NULL)
        return FALSE;
    HANDLE token = NULL;
    BOOL read = FALSE;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD user[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1];
        DWORD size = 0;
        WCHAR *sid = NULL;
        // Bounded by the buffer's size.
        read = GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
            ConvertSidToStringSidW(((TOKEN_USER *)user)->User.Sid, &sid);
        if (read) {
            read = TextLength(sid, SID_TEXT_CHARS) < SID_TEXT_CHARS;
            if (read)
                lstrcpyW(text, sid); // fits: measured above
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return read;
}

HKEY OpenPersonBindingKey(void)
{
    if (!ProcessElevated(GetCurrentProcess()))
        return NULL;
    WCHAR path[SID_TEXT_CHARS + 1 + sizeof RESTART_BINDING_KEY / sizeof(WCHAR)];
    if (!ShellUser(path))
        return NULL;
    // Fits: the SID's text, a backslash and the key's path with its terminator.
    lstrcatW(path, L"\\" RESTART_BINDING_KEY);
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_USERS, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}
