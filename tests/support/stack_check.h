// Calls an export through a plain function pointer and measures the stack pointer around the
// call, so that a test can see whether the callee removed its own 4-byte argument.
#ifndef CHKPK2_TEST_STACK_CHECK_H
#define CHKPK2_TEST_STACK_CHECK_H

#include "support/library.h"

// Pushes `argument`, calls `function`, and returns the stack pointer after the call minus the
// one before the push: 0 when the callee removed its argument, -4 when it left it to the caller.
inline int StackShiftAcrossCall(ExportFunction function, void *argument, int *result)
{
    int shift = 0;
    int value = 0;
#if defined(__GNUC__) && defined(__i386__)
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[arg]\n\t"
        "calll *%[fn]\n\t"
        "movl %%esp, %%edi\n\t"
        "subl %%esi, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&D"(shift), "=a"(value)
        : [arg] "r"(argument), [fn] "r"(function)
        : "esi", "ecx", "edx", "memory", "cc");
#else
    value = function(static_cast<CallParams *>(argument));
#endif
    *result = value;
    return shift;
}

#endif
