// A copy's entry for the restart record, taken from its process just before the copy is asked to
// close. A copy's command line and current folder are in its process parameters, which its
// process environment block points at: read there, in the 32-bit layout of the copies this
// 32-bit library reads.
#include "running/copy_entry.h"

#include <winternl.h>

// The fields of a 32-bit process's environment block and parameters that are read.
#define PEB_PARAMETERS 0x10
#define PARAMETERS_FOLDER 0x24
#define PARAMETERS_COMMAND_LINE 0x40
#define PARAMETERS_READ 0x48

// A UNICODE_STRING as a 32-bit process lays it out.
struct RemoteText {
    USHORT bytes;
    USHORT room;
    DWORD at;
};

// Reads size bytes of the copy's memory at address into the buffer, which holds them. TRUE when
// all were read.
static BOOL ReadRemote(HANDLE process, ULONG_PTR address, void *into, SIZE_T size)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, (LPCVOID)address, into, size, &read) && read == size;
}

// A text of the copy's process, terminated, in a block of the process heap; NULL when it cannot
// be read.
static WCHAR *ReadRemoteText(HANDLE process, const RemoteText *text, HANDLE heap)
{
    WCHAR *copy = (WCHAR *)HeapAlloc(heap, 0, text->bytes + sizeof(WCHAR));
    if (copy == NULL)
        return NULL;
    // Bounded by the block's size: the text's bytes, then the terminator.
    if (!ReadRemote(process, text->at, copy, text->bytes)) {
        HeapFree(heap, 0, copy);
        return NULL;
    }
    copy[text->bytes / sizeof(WCHAR)] = L'\0';
    return copy;
}

// The arguments of a command line: what follows the program's name, as the platform and the C
// runtime read it (up to the closing quote when it starts with one, else up to the first
// blank), and the blanks after it.
static const WCHAR *Arguments(const WCHAR *line)
{
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line != L'\0')
            ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// The copy's command line and current folder, each in a block of the process heap. FALSE, with
// nothing to free, when they cannot be read.
static BOOL ReadParameters(HANDLE process, WCHAR **line, WCHAR **folder)
{
    // The 32-bit library reads only a 32-bit copy: on 64-bit Windows a 64-bit copy's
    // environment block is laid out otherwise.
    BOOL selfWow64 = FALSE, copyWow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &selfWow64) || !IsWow64Process(process, &copyWow64) ||
        selfWow64 != copyWow64)
        return FALSE;
    PROCESS_BASIC_INFORMATION basic;
    DWORD parametersAt = 0;
    BYTE parameters[PARAMETERS_READ];
    // Each read is bounded by the size of what it reads into.
    if (!NT_SUCCESS(NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, NULL)) ||
        !ReadRemote(process, (ULONG_PTR)basic.PebBaseAddress + PEB_PARAMETERS, &parametersAt, sizeof parametersAt) ||
        !ReadRemote(process, parametersAt, parameters, sizeof parameters))
        return FALSE;
    HANDLE heap = GetProcessHeap();
    *line = ReadRemoteText(process, (const RemoteText *)(parameters + PARAMETERS_COMMAND_LINE), heap);
    if (*line == NULL)
        return FALSE;
    *folder = ReadRemoteText(process, (const RemoteText *)(parameters + PARAMETERS_FOLDER), heap);
    if (*folder == NULL) {
        HeapFree(heap, 0, *line);
        return FALSE;
    }
    return TRUE;
}

BOOL TakeCopyEntry(CopyRecording *recording, DWORD processId, ShownAs shown)
{
    DropEntry(&recording->writer);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (process == NULL) {
        ++recording->unreadable;
        return FALSE;
    }
    WCHAR image[MAX_PATH];
    DWORD imageLength = MAX_PATH; // the buffer's characters; the path's on return
    WCHAR *line = NULL, *folder = NULL;
    FILETIME exited, kernel, user;
    BOOL read = QueryFullProcessImageNameW(process, 0, image, &imageLength) &&
        GetProcessTimes(process, &recording->pendingCreated, &exited, &kernel, &user) && ReadParameters(process, &line, &folder);
    BOOL put = FALSE;
    if (read) {
        recording->pendingId = processId;
        put = PutEntry(&recording->writer, shown, ProcessElevated(process), image, Arguments(line), folder);
        if (!put)
            ++recording->leftOut;
        HeapFree(GetProcessHeap(), 0, folder);
        HeapFree(GetProcessHeap(), 0, line);
    } else {
        ++recording->unreadable;
    }
    CloseHandle(process);
    return put;
}

void SettleCopyEntry(CopyRecording *recording, BOOL closed, BOOL asked)
{
    if (recording->writer.pending != 0) {
        if (closed) {
            KeepEntry(&recording->writer);
            ++recording->recorded;
        } else if (asked) {
            KeepEntryAsked(&recording->writer, recording->pendingId, &recording->pendingCreated);
            ++recording->asked;
        }
    }
    DropEntry(&recording->writer);
}

BOOL ProcessElevated(HANDLE process)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_ELEVATION elevation;
    DWORD size = 0;
    // Bounded by sizeof elevation.
    BOOL elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}
