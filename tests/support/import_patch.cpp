#include "support/import_patch.h"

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

// The import address table slot through which `module` calls `function` of `dll`, or NULL.
void **FindSlot(HMODULE module, const char *dll, const char *function)
{
    if (module == NULL)
        return NULL;
    BYTE *image = reinterpret_cast<BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return NULL;
    // Without a name table the slot is recognised by the address it already holds.
    HMODULE exporter = GetModuleHandleA(dll);
    void *target = exporter == NULL ? NULL : reinterpret_cast<void *>(GetProcAddress(exporter, function));
    for (const IMAGE_IMPORT_DESCRIPTOR *import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(image + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (lstrcmpiA(reinterpret_cast<const char *>(image + import->Name), dll) != 0)
            continue;
        IMAGE_THUNK_DATA *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(image + import->FirstThunk);
        const IMAGE_THUNK_DATA *names = import->OriginalFirstThunk != 0
            ? reinterpret_cast<const IMAGE_THUNK_DATA *>(image + import->OriginalFirstThunk) : NULL;
        for (size_t i = 0; slots[i].u1.Function != 0; ++i) {
            bool match;
            if (names != NULL) {
                if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                    continue;
                const IMAGE_IMPORT_BY_NAME *byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(image + names[i].u1.AddressOfData);
                match = lstrcmpA(reinterpret_cast<const char *>(byName->Name), function) == 0;
            } else {
                match = target != NULL && reinterpret_cast<void *>(slots[i].u1.Function) == target;
            }
            if (match)
                return reinterpret_cast<void **>(&slots[i].u1.Function);
        }
    }
    return NULL;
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
