// Replaces one entry of a loaded module's import address table for as long as the patch lives,
// so that a test can count the calls a library makes to the platform, or make one fail, while
// the library itself is the built file, loaded as a host loads it.
#ifndef CHKPK2_TEST_IMPORT_PATCH_H
#define CHKPK2_TEST_IMPORT_PATCH_H

#include <windows.h>

#include <string>
#include <vector>

class ImportPatch {
public:
    // Points module's import of `function` from `dll` (matched without regard to case) at
    // `replacement`. Applied() says whether the import was found.
    ImportPatch(HMODULE module, const char *dll, const char *function, const void *replacement);
    ~ImportPatch(); // puts the original entry back
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;

    bool Applied() const { return slot_ != NULL; }

    // The function the entry pointed at before the patch, for a replacement that passes calls on.
    template <typename F> F Original() const { return reinterpret_cast<F>(original_); }

private:
    void **slot_;
    void *original_;
};

// The names of every function a loaded module imports by name, from every DLL.
std::vector<std::string> ImportedFunctions(HMODULE module);

#endif
