// The script's variables, kept by the host in the name and value tables of its parameter block.
// A name slot holds a variable's key, its name between two percent signs (%PK2DIR%); keys are
// compared with lstrcmpA, so %pk2dir% and %PK2DIR% are different variables, and when two slots
// hold the same key the one with the lower index is the variable.
//
// Nothing is written outside the host's slots, whatever its widths and counts: a key that does
// not fit a name slot is never stored (a cut key would name another variable), and a value that
// does not fit a value slot is cut after a whole character.
#ifndef CHKPK2_SCRIPT_VARS_H
#define CHKPK2_SCRIPT_VARS_H

#include "host/chkpk2.h"

// Room for a key: "%", a name of at most 29 characters, "%" and the terminator.
#define SCRIPT_VAR_KEY_SIZE 32

// Builds name's key in key (keySize bytes). When it does not fit, key becomes the empty string
// and the answer is FALSE.
BOOL MakeVarKey(const char *name, char *key, size_t keySize);

// Copies the variable's value into out (outSize bytes), or the empty string when no slot holds
// its key. TRUE when out holds the whole value; FALSE when the value was cut to fit out (after
// a whole character) or its slot holds no terminator within its width.
BOOL GetScriptVar(const CallParams *params, const char *name, char *out, size_t outSize);

// Stores value as the variable's value, adding the variable after the last one in use when it
// is absent and the table has room. A full table, or a key that does not fit a name slot, leaves
// the table unchanged. A value longer than a value slot holds is cut after a whole character.
// TRUE when the variable now holds the whole value.
BOOL SetScriptVar(CallParams *params, const char *name, const char *value);

#endif
