#include "support/registry_views.h"

namespace {

std::vector<RegistryOpen> *recorded = NULL;
LONG(WINAPI *passCreate)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
LONG(WINAPI *passOpen)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);

const char SOFTWARE[] = "SOFTWARE\\";
const size_t SOFTWARE_LENGTH = sizeof SOFTWARE - 1;

// Where the model keeps what a 32-bit process opens: under the local machine's SOFTWARE its own
// view is the 32-bit one, below WOW6432Node, unless it asks for the 64-bit view.
std::string Stored(HKEY root, const char *path, REGSAM access)
{
    std::string asked = path != NULL ? path : "";
    if (root != HKEY_LOCAL_MACHINE || asked.size() < SOFTWARE_LENGTH ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, asked.c_str(), (int)SOFTWARE_LENGTH, SOFTWARE,
            (int)SOFTWARE_LENGTH) != CSTR_EQUAL)
        return asked;
    std::string below = asked.substr(SOFTWARE_LENGTH);
    if ((access & KEY_WOW64_64KEY) == 0)
        below = "WOW6432Node\\" + below;
    return TEST_VIEWS_ROOT "\\" + std::string(SOFTWARE) + below;
}

REGSAM StoredAccess(REGSAM access)
{
    return (access & ~(REGSAM)(KEY_WOW64_32KEY | KEY_WOW64_64KEY)) | TEST_STORED_VIEW;
}

void Record(bool creates, HKEY root, const std::string &stored, REGSAM access)
{
    if (recorded != NULL)
        recorded->push_back({ creates, root, stored, access });
}

LONG WINAPI ViewsRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    std::string stored = Stored(root, path, access);
    Record(true, root, stored, access);
    return passCreate(root, stored.c_str(), reserved, cls, options, StoredAccess(access), security, result,
        disposition);
}

LONG WINAPI ViewsRegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result)
{
    std::string stored = Stored(root, path, access);
    Record(false, root, stored, access);
    return passOpen(root, stored.c_str(), options, StoredAccess(access), result);
}

} // namespace

RegistryViews::RegistryViews(HMODULE library)
    : create_(new ImportPatch(library, "ADVAPI32.dll", "RegCreateKeyExA", (const void *)ViewsRegCreateKeyExA)),
      open_(new ImportPatch(library, "ADVAPI32.dll", "RegOpenKeyExA", (const void *)ViewsRegOpenKeyExA))
{
    passCreate = create_->Original<decltype(passCreate)>();
    passOpen = open_->Original<decltype(passOpen)>();
    recorded = &opens_;
}

RegistryViews::~RegistryViews()
{
    open_.reset();
    create_.reset();
    recorded = NULL;
}

bool RegistryViews::Applied() const
{
    return create_->Applied() && open_->Applied();
}

void RegistryViews::RemoveAll()
{
    HKEY software = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS | TEST_STORED_VIEW, &software) !=
        ERROR_SUCCESS)
        return;
    RegDeleteTreeA(software, TEST_VIEWS_ROOT_NAME);
    RegCloseKey(software);
}
