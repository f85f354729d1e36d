// 64-bit Windows's two views of HKEY_LOCAL_MACHINE\SOFTWARE, as a 32-bit process meets them,
// played over the library's registry opens by patching its import table: the process's own
// view is the 32-bit one, kept under SOFTWARE\WOW6432Node, and KEY_WOW64_64KEY opens SOFTWARE
// itself; HKEY_CURRENT_USER\Software is one key for both views. Wine keeps a single App Paths
// key for both views, in a 64-bit prefix too (there SOFTWARE\WOW6432Node's App Paths is the
// 64-bit key itself), so the model lays out Windows's SOFTWARE below a key of its own,
// TEST_VIEWS_ROOT, in the 64-bit view, where both kinds of prefix keep it as it is written.
// Every open of the library under the local machine's SOFTWARE goes to its place there; every
// open is recorded.
#ifndef CHKPK2_TEST_REGISTRY_VIEWS_H
#define CHKPK2_TEST_REGISTRY_VIEWS_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/import_patch.h"
#include "support/registry_fixture.h"

// Where 64-bit Windows keeps the local machine's registration of the application, below the
// model's root (the current user's is TEST_APP_PATHS_USER_KEY, one key for both views).
#define TEST_VIEWS_ROOT_NAME "CHKPK2 test registry views"
#define TEST_VIEWS_ROOT "SOFTWARE\\" TEST_VIEWS_ROOT_NAME
#define TEST_APP_PATHS_32_BIT_VIEW \
    TEST_VIEWS_ROOT "\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pakrel232.exe"
#define TEST_APP_PATHS_64_BIT_VIEW \
    TEST_VIEWS_ROOT "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pakrel232.exe"

// Access bits that address the registry as it is written, in both kinds of prefix: the 64-bit
// view, which a 32-bit Windows ignores.
#define TEST_STORED_VIEW KEY_WOW64_64KEY

struct RegistryOpen {
    bool creates;       // RegCreateKeyExA, else RegOpenKeyExA
    HKEY root;
    std::string stored; // the key's path where the model keeps it
    REGSAM access;      // as the library asked
};

class RegistryViews {
public:
    // Patches the library's RegCreateKeyExA and RegOpenKeyExA; each is passed on to what the
    // import table held before, so that a ledger installed first still counts every key.
    explicit RegistryViews(HMODULE library);
    ~RegistryViews();
    RegistryViews(const RegistryViews &) = delete;
    RegistryViews &operator=(const RegistryViews &) = delete;

    bool Applied() const;
    const std::vector<RegistryOpen> &Opens() const { return opens_; }

    // Removes the model's keys from the registry, every registration in them included.
    static void RemoveAll();

private:
    std::unique_ptr<ImportPatch> create_;
    std::unique_ptr<ImportPatch> open_;
    std::vector<RegistryOpen> opens_;
};

#endif
