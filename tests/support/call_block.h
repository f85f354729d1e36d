// A parameter block laid out as the host lays it out, with guard bytes around the block, in its
// host-only bytes and after the string argument, so that a test can prove that a call wrote
// nothing where it must not.
#ifndef CHKPK2_TEST_CALL_BLOCK_H
#define CHKPK2_TEST_CALL_BLOCK_H

#include <windows.h>
#include <string>
#include <vector>

struct CallParams {
    BYTE HostReserved1[8];
    DWORD MaxVars;
    DWORD NameWidth;
    DWORD ValueWidth;
    DWORD VarCount;
    char *VarNames;
    char *VarValues;
    BYTE HostReserved2[8];
    char *Param;
};
static_assert(sizeof(void *) == 4, "the block is laid out for a 32-bit process");
static_assert(offsetof(CallParams, MaxVars) == 8, "MaxVars at 8");
static_assert(offsetof(CallParams, NameWidth) == 12, "NameWidth at 12");
static_assert(offsetof(CallParams, ValueWidth) == 16, "ValueWidth at 16");
static_assert(offsetof(CallParams, VarCount) == 20, "VarCount at 20");
static_assert(offsetof(CallParams, VarNames) == 24, "VarNames at 24");
static_assert(offsetof(CallParams, VarValues) == 28, "VarValues at 28");
static_assert(offsetof(CallParams, Param) == 40, "Param at 40");

class CallBlock {
public:
    static const unsigned char GUARD = 0xA5;
    static const size_t GUARD_BYTES = 64;

    // A block whose Param is the given text; the variable table is empty, with no slots.
    explicit CallBlock(const std::string &param);

    CallParams *Params() { return reinterpret_cast<CallParams *>(&frame_[GUARD_BYTES]); }

    // TRUE while no byte outside the fields the library may change has changed: the guards
    // around the block, its host-only bytes, the argument and the guard after it.
    bool Intact() const;

private:
    std::vector<unsigned char> frame_;
    std::vector<char> param_;
    std::string paramText_;
};

#endif
