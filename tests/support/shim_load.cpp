#include "support/shim_load.h"

bool LoadShimInto(HANDLE process, const WCHAR *dll, DWORD waitMs)
{
    SIZE_T bytes = (lstrlenW(dll) + 1) * sizeof(WCHAR);
    void *remote = VirtualAllocEx(process, NULL, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == NULL)
        return false;
    bool loaded = false;
    // LoadLibraryW lies at the same address in every process of this session.
    LPTHREAD_START_ROUTINE load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryW")));
    if (WriteProcessMemory(process, remote, dll, bytes, NULL)) {
        HANDLE thread = CreateRemoteThread(process, NULL, 0, load, remote, 0, NULL);
        DWORD module = 0;
        if (thread != NULL) {
            loaded = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &module) && module != 0;
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return loaded;
}
