/*
 * Builds the table in a single byte vector, points the call block at it, and later checks what a
 * call did to both. The constructor fixes the layout and takes a first snapshot; a test then adds
 * entries, may take a new snapshot, makes the call, and asks for values, changed slots and intact
 * guards. The checks use the sizes kept in the object, not those in the block, which the call
 * could have altered.
 */
#include "support/var_table.h"
#include "support/library.h"

#include <string.h>

static bool AllEqual(const unsigned char *bytes, size_t count, unsigned char value)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

VarTable::VarTable(const std::string &param, DWORD maxVars, DWORD nameWidth, DWORD valueWidth)
    : block_(param), maxVars_(maxVars), nameWidth_(nameWidth), valueWidth_(valueWidth)
{
    size_t nameBytes = (size_t)maxVars * nameWidth, valueBytes = (size_t)maxVars * valueWidth;
    // With 4 variables, names of 32 bytes and values of 10, names start at 64, values at 256, the
    // last guard at 296, and the total is 360. The block holds pointers into this vector, so it
    // must not be resized afterwards.
    memory_.assign(GUARD_BYTES + nameBytes + GUARD_BYTES + valueBytes + GUARD_BYTES, GUARD);
    names_ = reinterpret_cast<char *>(&memory_[GUARD_BYTES]);
    values_ = names_ + nameBytes + GUARD_BYTES;
    memset(names_, FILL, nameBytes);
    memset(values_, FILL, valueBytes);
    CallParams *p = Params();
    p->MaxVars = maxVars;
    p->NameWidth = nameWidth;
    p->ValueWidth = valueWidth;
    p->VarCount = 0;
    p->VarNames = names_;
    p->VarValues = values_;
    Snapshot();
}

static void WriteSlot(char *slot, size_t width, const std::string &bytes)
{
    // Text as long as the slot or longer is cut to the width and gets no terminator: "." in a slot
    // of width 1 fills it.
    size_t n = bytes.size() < width ? bytes.size() : width;
    memcpy(slot, bytes.data(), n);
    if (n < width)
        slot[n] = '\0';
}

void VarTable::Add(const std::string &name, const std::string &value)
{
    DWORD index = Params()->VarCount++;
    WriteName(index, "%" + name + "%");
    WriteValue(index, value);
}

void VarTable::WriteName(DWORD index, const std::string &bytes) { WriteSlot(NameSlot(index), nameWidth_, bytes); }
void VarTable::WriteValue(DWORD index, const std::string &bytes) { WriteSlot(ValueSlot(index), valueWidth_, bytes); }

static std::string ReadSlot(const char *slot, size_t width)
{
    size_t n = 0;
    while (n < width && slot[n] != '\0')
        ++n;
    return std::string(slot, n);
}

std::string VarTable::Name(DWORD index) const { return ReadSlot(NameSlot(index), nameWidth_); }
std::string VarTable::Value(DWORD index) const { return ReadSlot(ValueSlot(index), valueWidth_); }

int VarTable::Find(const std::string &name) const
{
    // The call can change VarCount, so the search is capped at the slots that exist.
    DWORD count = block_.Params()->VarCount < maxVars_ ? block_.Params()->VarCount : maxVars_;
    for (DWORD i = 0; i < count; ++i) {
        if (Name(i) == "%" + name + "%")
            return (int)i;
    }
    return -1;
}

std::string VarTable::Get(const std::string &name) const
{
    int index = Find(name);
    return index < 0 ? std::string("(absent)") : Value((DWORD)index);
}

void VarTable::Snapshot() { snapshot_ = memory_; }

std::set<DWORD> VarTable::Changed() const
{
    std::set<DWORD> changed;
    size_t nameOffset = GUARD_BYTES;
    size_t valueOffset = GUARD_BYTES + (size_t)maxVars_ * nameWidth_ + GUARD_BYTES;
    for (DWORD i = 0; i < maxVars_; ++i) {
        size_t n = nameOffset + (size_t)i * nameWidth_, v = valueOffset + (size_t)i * valueWidth_;
        // Whole slots are compared, so a change after the terminator counts too, while rewriting
        // identical bytes does not.
        if (memcmp(&memory_[n], &snapshot_[n], nameWidth_) != 0 ||
            memcmp(&memory_[v], &snapshot_[v], valueWidth_) != 0)
            changed.insert(i);
    }
    return changed;
}

bool VarTable::Intact() const
{
    const CallParams *p = block_.Params();
    size_t nameBytes = (size_t)maxVars_ * nameWidth_, valueBytes = (size_t)maxVars_ * valueWidth_;
    const unsigned char *m = memory_.data();
    // VarCount is left out, because a call may add variables.
    return block_.Intact() && p->MaxVars == maxVars_ && p->NameWidth == nameWidth_ &&
        p->ValueWidth == valueWidth_ && p->VarNames == names_ && p->VarValues == values_ &&
        AllEqual(m, GUARD_BYTES, GUARD) &&
        AllEqual(m + GUARD_BYTES + nameBytes, GUARD_BYTES, GUARD) &&
        AllEqual(m + GUARD_BYTES + nameBytes + GUARD_BYTES + valueBytes, GUARD_BYTES, GUARD);
}

int CallLoadUserList(VarTable &table)
{
    ExportFunction load = Chkpk2Export("LoadUserList");
    return load == NULL ? -1 : load(table.Params());
}
