#include "support/import_patch.h"

#include <functional>

namespace {

void WriteSlot(void **slot, void *value)
{
    DWORD old = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
        *slot = value;
        VirtualProtect(slot, sizeof *slot, old, &old);
        FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
    }
}

// Calls visit for every slot of module's import address table with the name of the DLL it
// imports from and, when the module keeps a name table, the function's name (NULL for an
// import by ordinal or without names); visit returns false to stop.
void ForEachImport(HMODULE module, const std::function<bool(const char *, const char *, void **)> &visit)
{
    if (module == NULL)
        return;
    BYTE *image = reinterpret_cast<BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (const IMAGE_IMPORT_DESCRIPTOR *import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(image + directory.VirtualAddress);
         import->Name != 0; ++import) {
        const char *dll = reinterpret_cast<const char *>(image + import->Name);
        IMAGE_THUNK_DATA *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(image + import->FirstThunk);
        const IMAGE_THUNK_DATA *names = import->OriginalFirstThunk != 0
            ? reinterpret_cast<const IMAGE_THUNK_DATA *>(image + import->OriginalFirstThunk) : NULL;
        for (size_t i = 0; slots[i].u1.Function != 0; ++i) {
            const char *function = NULL;
            if (names != NULL && !IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                function = reinterpret_cast<const char *>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(image + names[i].u1.AddressOfData)->Name);
            if (!visit(dll, function, reinterpret_cast<void **>(&slots[i].u1.Function)))
                return;
        }
    }
}

// The import address table slot through which `module` calls `function` of `dll`, or NULL.
void **FindSlot(HMODULE module, const char *dll, const char *function)
{
    // Without a name table the slot is recognised by the address it already holds.
    HMODULE exporter = GetModuleHandleA(dll);
    void *target = exporter == NULL ? NULL : reinterpret_cast<void *>(GetProcAddress(exporter, function));
    void **found = NULL;
    ForEachImport(module, [&](const char *from, const char *name, void **slot) {
        if (lstrcmpiA(from, dll) != 0)
            return true;
        bool match = name != NULL ? lstrcmpA(name, function) == 0 : target != NULL && *slot == target;
        if (match)
            found = slot;
        return !match;
    });
    return found;
}

} // namespace

ImportPatch::ImportPatch(HMODULE module, const char *dll, const char *function, const void *replacement)
    : slot_(FindSlot(module, dll, function)), original_(NULL)
{
    if (slot_ != NULL) {
        original_ = *slot_;
        WriteSlot(slot_, const_cast<void *>(replacement));
    }
}

ImportPatch::~ImportPatch()
{
    if (slot_ != NULL)
        WriteSlot(slot_, original_);
}

std::vector<std::string> ImportedFunctions(HMODULE module)
{
    std::vector<std::string> functions;
    ForEachImport(module, [&](const char *, const char *name, void **) {
        if (name != NULL)
            functions.push_back(name);
        return true;
    });
    return functions;
}
