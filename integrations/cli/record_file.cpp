// The record file's rights. Between the closing and the restart the file holds what the restart
// will start, so a file another account could have made or changed is none of the caller's: a
// record in it would be refused by its binding anyway, and the file is refused before that.
#include "integrations/cli/record_file.h"

#include <aclapi.h>

// Room for the caller's SID in its token's user information, and for an ACL of one entry.
#define TOKEN_USER_ROOM 128
#define ACL_ROOM 128

// The rights that let an account change what the file holds, or who may.
#define WRITE_RIGHTS (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL)

// The caller's account, read from its token into room (TOKEN_USER_ROOM bytes). NULL when it
// cannot be read.
static PSID CallerSid(DWORD (&room)[TOKEN_USER_ROOM / sizeof(DWORD)])
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return NULL;
    DWORD size = 0;
    // Bounded by the room's size.
    BOOL read = GetTokenInformation(token, TokenUser, room, sizeof room, &size);
    CloseHandle(token);
    return read ? ((TOKEN_USER *)room)->User.Sid : NULL;
}

RecordFileOpen CreateRecordFile(const WCHAR *path, HANDLE *file)
{
    *file = INVALID_HANDLE_VALUE;
    DWORD user[TOKEN_USER_ROOM / sizeof(DWORD)];
    DWORD aclRoom[ACL_ROOM / sizeof(DWORD)];
    PACL acl = (PACL)aclRoom;
    PSID sid = CallerSid(user);
    SECURITY_DESCRIPTOR security;
    // Each bounded by the ACL's room.
    if (sid == NULL || !InitializeAcl(acl, sizeof aclRoom, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&security, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return RECORD_FILE_UNAVAILABLE;
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, &security, FALSE };
    // CREATE_NEW fails on any file of the name, and a link is never followed.
    *file = CreateFileW(path, GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                        NULL);
    if (*file != INVALID_HANDLE_VALUE)
        return RECORD_FILE_OPEN;
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? RECORD_FILE_EXISTS : RECORD_FILE_UNAVAILABLE;
}

BOOL NamesRecordFolder(const WCHAR *path)
{
    size_t length = (size_t)lstrlenW(path);
    if (length > 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/'))
        return TRUE;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes value as eight hexadecimal digits at to.
static void WriteHex(WCHAR *to, DWORD value)
{
    for (int i = 7; i >= 0; --i, value >>= 4)
        to[i] = L"0123456789abcdef"[value & 0xF];
}

// Names tried in a folder before it counts as full: more than another run could have left there.
#define NAME_TRIES 256

RecordFileOpen CreateRecordFileIn(const WCHAR *folder, WCHAR (&name)[RECORD_NAME_ROOM], HANDLE *file)
{
    static const WCHAR PATTERN[] = L"pk2restart-PPPPPPPP-NNNNNNNN.txt";
    const size_t patternLength = sizeof PATTERN / sizeof PATTERN[0] - 1;
    *file = INVALID_HANDLE_VALUE;
    // The folder in full, so that the name told is the file's wherever the caller then runs.
    DWORD length = GetFullPathNameW(folder, RECORD_NAME_ROOM, name, NULL);
    if (length == 0 || length >= RECORD_NAME_ROOM)
        return RECORD_FILE_UNAVAILABLE;
    if (name[length - 1] != L'\\' && name[length - 1] != L'/')
        name[length++] = L'\\'; // fits: length is below the room
    if (length + patternLength >= RECORD_NAME_ROOM)
        return RECORD_FILE_UNAVAILABLE;
    WCHAR *own = name + length;
    lstrcpyW(own, PATTERN); // fits: measured above
    // Processes that run at once have different ids; the number, begun at the clock, passes
    // over names an earlier process of the same id left.
    WriteHex(own + 11, GetCurrentProcessId());
    DWORD number = GetTickCount();
    RecordFileOpen made = RECORD_FILE_EXISTS;
    for (int i = 0; i < NAME_TRIES && made == RECORD_FILE_EXISTS; ++i, ++number) {
        WriteHex(own + 20, number);
        made = CreateRecordFile(name, file);
    }
    return made;
}

// TRUE for the accounts that may own or write the file: the caller's, Administrators, SYSTEM.
static BOOL Trusted(PSID sid, PSID caller)
{
    return EqualSid(sid, caller) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// TRUE when the file is owned by a trusted account and its DACL lets no other write it.
static BOOL OnlyTrustedWrite(HANDLE file)
{
    DWORD user[TOKEN_USER_ROOM / sizeof(DWORD)];
    PSID caller = CallerSid(user);
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR security = NULL;
    if (caller == NULL || GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                          NULL, &dacl, NULL, &security) != ERROR_SUCCESS)
        return FALSE;
    // A missing DACL lets everybody in.
    BOOL trusted = owner != NULL && dacl != NULL && Trusted(owner, caller);
    for (DWORD i = 0; trusted && i < dacl->AceCount; ++i) {
        ACE_HEADER *header = NULL;
        if (!GetAce(dacl, i, (void **)&header)) {
            trusted = FALSE;
        } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && (header->AceFlags & INHERIT_ONLY_ACE) == 0) {
            ACCESS_ALLOWED_ACE *allowed = (ACCESS_ALLOWED_ACE *)header;
            if ((allowed->Mask & WRITE_RIGHTS) != 0 && !Trusted((PSID)&allowed->SidStart, caller))
                trusted = FALSE;
        }
    }
    LocalFree(security);
    return trusted;
}

RecordFileOpen OpenRecordFile(const WCHAR *path, HANDLE *file)
{
    *file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, NULL, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (*file == INVALID_HANDLE_VALUE)
        return RECORD_FILE_UNAVAILABLE;
    BY_HANDLE_FILE_INFORMATION information;
    RecordFileOpen open = RECORD_FILE_OPEN;
    if (!GetFileInformationByHandle(*file, &information))
        open = RECORD_FILE_UNAVAILABLE;
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || information.nNumberOfLinks != 1 ||
             !OnlyTrustedWrite(*file))
        open = RECORD_FILE_SHARED;
    if (open != RECORD_FILE_OPEN) {
        CloseHandle(*file);
        *file = INVALID_HANDLE_VALUE;
    }
    return open;
}
