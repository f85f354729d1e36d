// The library's exported functions. Each takes the host's parameter block, removes its one
// argument from the stack (WINAPI) and returns a small integer.
#ifndef CHKPK2_EXPORTS_H
#define CHKPK2_EXPORTS_H

#include "call_params.h"

extern "C" {
// 1 when at least one user folder under params->Param holds an out-basket file, else 0.
int WINAPI CheckOutBaskets(CallParams *params);
}

#endif
