#include "running/shell_process.h"

HANDLE OpenShellProcess(DWORD access)
{
    HWND shell = GetShellWindow();
    DWORD processId = 0;
    if (shell == NULL || GetWindowThreadProcessId(shell, &processId) == 0)
        return NULL;
    return OpenProcess(access, FALSE, processId);
}
