// The restart record's binding to its writer: a digest kept under a one-time id in a key of the
// writer's side (running/restart_binding.h says why that holds). Only ADVAPI32 is used: its
// registry, its security descriptors, its SHA-256 (the AES provider's) and its random bytes.
#include "running/restart_binding.h"
#include "running/copy_entry.h"

#include <ntsecapi.h>
#include <sddl.h>
#include <wincrypt.h>

#define DIGEST_BYTES 32
#define ID_BYTES (RECORD_ID_DIGITS / 2)

// The machine's key: owned by Administrators, full control for SYSTEM and Administrators and
// for nobody else, not inherited from the key above, and handed down to any key below.
static const char MACHINE_KEY_SECURITY[] = "O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

static const char HEX[] = "0123456789ABCDEF";

// The key of the caller's side, opened to read, write and delete values; NULL when it cannot be.
// The machine's gets its protected DACL each time it is opened to write: a key made earlier in
// another way gets it too.
static HKEY OpenSideKey(BOOL toWrite)
{
    BOOL elevated = ProcessElevated(GetCurrentProcess());
    HKEY root = elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE;
    HKEY key = NULL;
    if (!toWrite)
        return RegOpenKeyExW(root, RESTART_BINDING_KEY, 0, access, &key) == ERROR_SUCCESS ? key : NULL;
    PSECURITY_DESCRIPTOR security = NULL;
    if (elevated) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(MACHINE_KEY_SECURITY, SDDL_REVISION_1, &security, NULL))
            return NULL;
        access |= WRITE_DAC;
    }
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, security, FALSE };
    if (RegCreateKeyExW(root, RESTART_BINDING_KEY, 0, NULL, 0, access, security != NULL ? &attributes : NULL, &key, NULL) !=
        ERROR_SUCCESS)
        key = NULL;
    if (key != NULL && security != NULL &&
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, security) != ERROR_SUCCESS) {
        RegCloseKey(key);
        key = NULL;
    }
    if (security != NULL)
        LocalFree(security);
    return key;
}

// The SHA-256 digest of the first length bytes of text into digest. FALSE when it cannot be made.
static BOOL Digest(const char *text, size_t length, BYTE (&digest)[DIGEST_BYTES])
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return FALSE;
    HCRYPTHASH hash = 0;
    DWORD size = DIGEST_BYTES; // bounded by the digest's size
    BOOL made = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, (const BYTE *)text, (DWORD)length, 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == DIGEST_BYTES;
    if (hash != 0)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return made;
}

// The id's digits as the name of its value, in wide characters.
static void ValueName(const char *id, WCHAR (&name)[RECORD_ID_SIZE])
{
    for (int i = 0; i < RECORD_ID_DIGITS; ++i)
        name[i] = (WCHAR)id[i];
    name[RECORD_ID_DIGITS] = L'\0';
}

BOOL StartBinding(RecordBinding *binding)
{
    BYTE random[ID_BYTES];
    if (!RtlGenRandom(random, sizeof random))
        return FALSE;
    for (int i = 0; i < ID_BYTES; ++i) {
        binding->id[2 * i] = HEX[random[i] >> 4];
        binding->id[2 * i + 1] = HEX[random[i] & 0xF];
    }
    binding->id[RECORD_ID_DIGITS] = '\0';
    binding->key = OpenSideKey(TRUE);
    return binding->key != NULL;
}

BOOL Bind(RecordBinding *binding, const char *record, size_t length)
{
    BYTE digest[DIGEST_BYTES];
    WCHAR name[RECORD_ID_SIZE];
    ValueName(binding->id, name);
    return Digest(record, length, digest) &&
        RegSetValueExW(binding->key, name, 0, REG_BINARY, digest, sizeof digest) == ERROR_SUCCESS;
}

void EndBinding(RecordBinding *binding)
{
    RegCloseKey(binding->key);
}

// The check of UseBinding in one side's key, which it closes.
static BindingCheck UseBindingIn(HKEY key, const char *record, const RecordView *view)
{
    if (key == NULL)
        return BINDING_UNKNOWN; // no record was ever kept on this side
    WCHAR name[RECORD_ID_SIZE];
    ValueName(view->id, name);
    BYTE kept[DIGEST_BYTES];
    DWORD type = 0, size = sizeof kept; // bounded by the digest's size
    LONG read = RegQueryValueExW(key, name, NULL, &type, kept, &size);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
    if (read == ERROR_FILE_NOT_FOUND)
        return BINDING_UNKNOWN;
    BYTE digest[DIGEST_BYTES];
    if (read != ERROR_SUCCESS || type != REG_BINARY || size != DIGEST_BYTES || !Digest(record, view->boundLength, digest))
        return read == ERROR_MORE_DATA ? BINDING_CHANGED : BINDING_UNCHECKED;
    BYTE differ = 0;
    for (int i = 0; i < DIGEST_BYTES; ++i)
        differ |= (BYTE)(kept[i] ^ digest[i]);
    return differ == 0 ? BINDING_HOLDS : BINDING_CHANGED;
}

BindingCheck UseBinding(const char *record, const RecordView *view, PersonBindingKey personSide)
{
    BindingCheck check = UseBindingIn(OpenSideKey(FALSE), record, view);
    if (check == BINDING_UNKNOWN && personSide != NULL)
        check = UseBindingIn(personSide(), record, view);
    return check;
}
