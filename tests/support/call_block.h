// A parameter block laid out as the host lays it out, with guard bytes around the block, in its
// host-only bytes and after the string argument, so that a test can prove that a call wrote
// nothing where it must not.
#ifndef CHKPK2_TEST_CALL_BLOCK_H
#define CHKPK2_TEST_CALL_BLOCK_H

#include "host/chkpk2.h"

#include <string>
#include <vector>

class CallBlock {
public:
    static const unsigned char GUARD = 0xA5;
    static const size_t GUARD_BYTES = 64;

    // A block whose Param is the given text; the variable table is empty, with no slots.
    explicit CallBlock(const std::string &param);

    CallParams *Params() { return reinterpret_cast<CallParams *>(&frame_[GUARD_BYTES]); }
    const CallParams *Params() const { return reinterpret_cast<const CallParams *>(&frame_[GUARD_BYTES]); }

    // TRUE while no byte outside the fields the library may change has changed: the guards
    // around the block, its host-only bytes, the argument and the guard after it.
    bool Intact() const;

private:
    std::vector<unsigned char> frame_;
    std::vector<char> param_;
    std::string paramText_;
};

#endif
