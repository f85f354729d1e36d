// A test shim loaded into an installer before it runs: it plays a Windows on which the installer
// and the copies of Pakrel2 it closes run as the person, unelevated. Wine reports every token
// elevated, and the library never starts again a copy that ran elevated nor, from an elevated
// installer, starts one without the desktop shell, which Wine does not have. An installer loads
// CHKPK2.dll only for a call and unloads it again (NSIS's System plug-in), so the shim watches the
// loader: each time CHKPK2.dll is loaded, its import of GetTokenInformation is pointed at a
// function that answers every token unelevated. Nothing else in the process is changed.
#include <windows.h>

#include "support/import_patch.h"

namespace {

// The loader's notification of a module loaded or unloaded, as ntdll hands it over.
struct LoaderName {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct LoaderNotice {
    ULONG Flags;
    const LoaderName *FullDllName;
    const LoaderName *BaseDllName;
    PVOID DllBase;
    ULONG SizeOfImage;
};
const ULONG MODULE_LOADED = 1;
typedef VOID(CALLBACK *LoaderCallback)(ULONG reason, const LoaderNotice *notice, PVOID context);
typedef LONG(NTAPI *RegisterNotification)(ULONG flags, LoaderCallback callback, PVOID context, PVOID *cookie);

BOOL WINAPI UnelevatedTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into, DWORD size, PDWORD needed)
{
    BOOL answered = GetTokenInformation(token, what, into, size, needed);
    if (answered && what == TokenElevation)
        ((TOKEN_ELEVATION *)into)->TokenIsElevated = 0;
    return answered;
}

bool IsLibrary(const LoaderName *name)
{
    static const WCHAR library[] = L"CHKPK2.dll";
    int units = (int)(name->Length / sizeof(WCHAR));
    return units == (int)(sizeof library / sizeof library[0]) - 1 &&
        CompareStringOrdinal(name->Buffer, units, library, units, TRUE) == CSTR_EQUAL;
}

// Patches the library's import each time it is loaded. The patch is never undone: the entry lies
// in the library's own image, which goes with it when it is unloaded.
VOID CALLBACK Loaded(ULONG reason, const LoaderNotice *notice, PVOID)
{
    if (reason == MODULE_LOADED && IsLibrary(notice->BaseDllName))
        new ImportPatch((HMODULE)notice->DllBase, "ADVAPI32.dll", "GetTokenInformation",
                        (const void *)UnelevatedTokenInformation);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    RegisterNotification registerNotification =
        (RegisterNotification)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification");
    PVOID cookie = NULL;
    return registerNotification != NULL && registerNotification(0, Loaded, NULL, &cookie) == 0;
}
