// A parameter block with a variable table laid out as the host lays it out: the name table and
// the value table in one allocation, with guard bytes before, between and after them. Bytes of
// a slot that the test never wrote hold a fill pattern, so that a test can prove, byte for byte,
// which slots a call changed and that it wrote nothing outside the tables.
#ifndef CHKPK2_TEST_VAR_TABLE_H
#define CHKPK2_TEST_VAR_TABLE_H

#include "support/call_block.h"

#include <set>
#include <string>
#include <vector>

class VarTable {
public:
    static constexpr unsigned char GUARD = 0x5A;
    static constexpr unsigned char FILL = 0xCC;
    static constexpr size_t GUARD_BYTES = 64;

    VarTable(const std::string &param, DWORD maxVars, DWORD nameWidth = 32, DWORD valueWidth = 4096);

    CallParams *Params() { return block_.Params(); }

    // Stores %name% = value in the slot at VarCount and counts it in use.
    void Add(const std::string &name, const std::string &value);

    // Writes the bytes of a name or value slot as given, a terminator after them when it fits
    // the slot (so text as long as the slot is left without one). VarCount is not changed.
    void WriteName(DWORD index, const std::string &bytes);
    void WriteValue(DWORD index, const std::string &bytes);

    // A slot's string: its bytes up to the terminator or the end of the slot.
    std::string Name(DWORD index) const;
    std::string Value(DWORD index) const;

    // The index of the first slot in use whose name is %name%, or -1.
    int Find(const std::string &name) const;
    // The value of %name%, or "(absent)".
    std::string Get(const std::string &name) const;

    // Remembers every slot's bytes; Changed then lists the slots whose name or value bytes
    // differ from them.
    void Snapshot();
    std::set<DWORD> Changed() const;

    // TRUE while the guards around and between the tables, the block's host-only bytes and
    // the argument are as they were, and the table pointers and widths are unchanged.
    bool Intact() const;

private:
    char *NameSlot(DWORD index) { return names_ + (size_t)index * nameWidth_; }
    char *ValueSlot(DWORD index) { return values_ + (size_t)index * valueWidth_; }
    const char *NameSlot(DWORD index) const { return names_ + (size_t)index * nameWidth_; }
    const char *ValueSlot(DWORD index) const { return values_ + (size_t)index * valueWidth_; }

    CallBlock block_;
    DWORD maxVars_, nameWidth_, valueWidth_;
    std::vector<unsigned char> memory_;
    std::vector<unsigned char> snapshot_;
    char *names_;
    char *values_;
};

// Calls LoadUserList with the table's block.
int CallLoadUserList(VarTable &table);

#endif
