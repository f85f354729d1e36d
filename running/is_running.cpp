// IsPakrel2Running: whether a copy of Pakrel2 runs, for a script that must not ask anybody (a
// silent install). It shows nothing and sends nothing to any copy.
#include "../host/chkpk2.h"
#include "find_copies.h"

extern "C" int WINAPI IsPakrel2Running(CallParams *params)
{
    (void)params; // the block is not used; any value, null included, will do
    return CopiesRunning() ? 1 : 0;
}
