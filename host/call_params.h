// The host's parameter block, laid out exactly as the host builds it for a 32-bit process.
// The library reads only the fields named here; the reserved bytes belong to the host.
#ifndef CHKPK2_CALL_PARAMS_H
#define CHKPK2_CALL_PARAMS_H

#include <windows.h>

struct CallParams {
    BYTE   HostReserved1[8]; // offsets 0-7: never read or written here
    DWORD  MaxVars;          // slots in each table
    DWORD  NameWidth;        // bytes from one name slot to the next
    DWORD  ValueWidth;       // bytes from one value slot to the next
    DWORD  VarCount;         // slots in use, from slot 0
    char  *VarNames;         // MaxVars slots of NameWidth bytes
    char  *VarValues;        // MaxVars slots of ValueWidth bytes
    BYTE   HostReserved2[8]; // offsets 32-39: never read or written here
    char  *Param;            // the call's NUL-terminated string argument
};

#endif
