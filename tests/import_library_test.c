/* A host written in C that links CHKPK2.lib and calls the exports by their declarations in the
 * public header, as a host author would: the header compiles as C, the decorated names in the
 * host resolve through the import library to the DLL's plain exports, and the calls return. */
#include "host/chkpk2.h"

#include <stdio.h>

static int failures = 0;

static void Expect(int condition, const char *what)
{
    if (!condition) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    CallParams block;
    int running;
    char param[] = "C:\\no such folder";
    ZeroMemory(&block, sizeof block);
    block.Param = param;
    Expect(CheckOutBaskets(&block) == 0, "CheckOutBaskets through the import library");
    /* Other tests' copies may run meanwhile: either answer shows the call went through. */
    running = IsPakrel2Running(NULL);
    Expect(running == 0 || running == 1, "IsPakrel2Running through the import library");
    /* Nothing recorded: nothing to start. */
    Expect(RestartPakrel2(&block) == 0, "RestartPakrel2 through the import library");
    Expect(GetModuleHandleA("CHKPK2.dll") != NULL, "CHKPK2.dll loaded at start-up");
    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
