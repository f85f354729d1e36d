// A test shim loaded into chkpk2.exe before it runs: it plays a Windows on which the program and
// the copies it closes run as the person, unelevated. Wine reports every token elevated, and a
// copy that ran elevated is never started again. It also notes each file the program makes new
// (CREATE_NEW), with the DACL it asks for, in the file PK2_SHIM_LOG names: Wine keeps a file's
// DACL only as its Unix mode bits, so the DACL cannot be read back whole.
#include <windows.h>

#include <sddl.h>

#include <string>

#include "support/import_patch.h"

namespace {

ImportPatch *tokenPatch = NULL;
ImportPatch *createPatch = NULL;

HANDLE WINAPI NotedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                               DWORD flags, HANDLE model)
{
    char log[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("PK2_SHIM_LOG", log, sizeof log);
    if (disposition == CREATE_NEW && length > 0 && length < sizeof log) {
        LPSTR dacl = NULL;
        std::string line = "CREATE_NEW ";
        char name[MAX_PATH * 2];
        WideCharToMultiByte(CP_ACP, 0, path, -1, name, sizeof name, NULL, NULL);
        line += name;
        line += " ";
        if (security != NULL && security->lpSecurityDescriptor != NULL &&
            ConvertSecurityDescriptorToStringSecurityDescriptorA(security->lpSecurityDescriptor, SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &dacl, NULL))
            line += dacl;
        else
            line += "(none)";
        LocalFree(dacl);
        line += "\n";
        HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
            CloseHandle(file);
        }
    }
    return createPatch->Original<decltype(&CreateFileW)>()(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI UnelevatedTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into, DWORD size, PDWORD needed)
{
    BOOL answered = tokenPatch->Original<decltype(&GetTokenInformation)>()(token, what, into, size, needed);
    if (answered && what == TokenElevation)
        ((TOKEN_ELEVATION *)into)->TokenIsElevated = 0;
    return answered;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    tokenPatch = new ImportPatch(GetModuleHandleW(NULL), "ADVAPI32.dll", "GetTokenInformation",
                                 (const void *)UnelevatedTokenInformation);
    createPatch = new ImportPatch(GetModuleHandleW(NULL), "KERNEL32.dll", "CreateFileW", (const void *)NotedCreateFileW);
    return tokenPatch->Applied() && createPatch->Applied();
}
