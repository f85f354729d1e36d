#include "host/script_vars.h"
#include "base/bounded_text.h"

BOOL MakeVarKey(const char *name, char *key, size_t keySize)
{
    if (keySize == 0)
        return FALSE;
    key[0] = '\0';
    if (name == NULL)
        return FALSE;
    if (!TextAppend(key, keySize, "%") || !TextAppend(key, keySize, name) ||
        !TextAppend(key, keySize, "%")) {
        key[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

// Slots the lookup may read: those in use, never more than the table holds.
static DWORD SlotsInUse(const CallParams *params)
{
    return params->VarCount < params->MaxVars ? params->VarCount : params->MaxVars;
}

// The index of the first slot in use whose name is key, or SlotsInUse when none is. A slot
// with no terminator within its width holds no key. The index is 32-bit and the scan ends at
// a count that is itself 32-bit, so no count the host passes can make it go round for ever.
static DWORD FindVar(const CallParams *params, const char *key)
{
    DWORD inUse = SlotsInUse(params);
    const char *names = params->VarNames;
    const size_t width = params->NameWidth;
    for (DWORD i = 0; i < inUse; ++i) {
        const char *slot = names + (size_t)i * width;
        if (TextLength(slot, width) < width && lstrcmpA(slot, key) == 0)
            return i;
    }
    return inUse;
}

// The key for name when a name slot can hold it whole, terminator included.
static BOOL SlotKey(const CallParams *params, const char *name, char *key, size_t keySize)
{
    if (!MakeVarKey(name, key, keySize))
        return FALSE;
    return (size_t)lstrlenA(key) < params->NameWidth;
}

BOOL GetScriptVar(const CallParams *params, const char *name, char *out, size_t outSize)
{
    if (outSize == 0)
        return FALSE;
    out[0] = '\0';
    char key[SCRIPT_VAR_KEY_SIZE];
    if (params == NULL || !SlotKey(params, name, key, sizeof key))
        return TRUE; // no slot can hold this key: the variable is absent
    DWORD index = FindVar(params, key);
    if (index == SlotsInUse(params))
        return TRUE;
    const size_t width = params->ValueWidth;
    const char *slot = params->VarValues + (size_t)index * width;
    size_t length = TextLength(slot, width);
    BOOL whole = TextCopyCut(out, outSize, slot, length);
    return whole && length < width;
}

BOOL SetScriptVar(CallParams *params, const char *name, const char *value)
{
    char key[SCRIPT_VAR_KEY_SIZE];
    if (params == NULL || value == NULL || params->ValueWidth == 0 ||
        !SlotKey(params, name, key, sizeof key))
        return FALSE;
    DWORD index = FindVar(params, key);
    if (index == SlotsInUse(params)) {
        if (params->VarCount >= params->MaxVars)
            return FALSE; // full: a new variable is dropped
        index = params->VarCount;
        // Fits: SlotKey measured the key against the slot width.
        TextCopy(params->VarNames + (size_t)index * params->NameWidth, params->NameWidth, key);
        ++params->VarCount;
    }
    const size_t width = params->ValueWidth;
    return TextCopyCut(params->VarValues + (size_t)index * width, width, value,
        (size_t)lstrlenA(value));
}
