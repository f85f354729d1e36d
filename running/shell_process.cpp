#include "running/shell_process.h"
#include "base/bounded_text.h"

#include <sddl.h>

HANDLE OpenShellProcess(DWORD access)
{
    HWND shell = GetShellWindow();
    DWORD processId = 0;
    if (shell == NULL || GetWindowThreadProcessId(shell, &processId) == 0)
        return NULL;
    return OpenProcess(access, FALSE, processId);
}

BOOL ShellUserSid(WCHAR *text)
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
