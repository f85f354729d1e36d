#include "support/call_block.h"

#include <string.h>

static bool AllGuard(const unsigned char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != CallBlock::GUARD)
            return false;
    }
    return true;
}

CallBlock::CallBlock(const std::string &param)
    : frame_(GUARD_BYTES + sizeof(CallParams) + GUARD_BYTES, GUARD),
      param_(param.size() + 1 + GUARD_BYTES, (char)GUARD),
      paramText_(param)
{
    memcpy(param_.data(), param.c_str(), param.size() + 1);
    CallParams *block = Params();
    block->MaxVars = 0;
    block->NameWidth = 0;
    block->ValueWidth = 0;
    block->VarCount = 0;
    block->VarNames = NULL;
    block->VarValues = NULL;
    block->Param = param_.data();
}

bool CallBlock::Intact() const
{
    const unsigned char *block = &frame_[GUARD_BYTES];
    return AllGuard(&frame_[0], GUARD_BYTES) && AllGuard(block, 8) && AllGuard(block + 32, 8) &&
        AllGuard(block + sizeof(CallParams), GUARD_BYTES) &&
        memcmp(param_.data(), paramText_.c_str(), paramText_.size() + 1) == 0 &&
        AllGuard(reinterpret_cast<const unsigned char *>(&param_[paramText_.size() + 1]), GUARD_BYTES);
}
