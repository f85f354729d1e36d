// pk2host: a stand-in for the script host. Loads a DLL the way the host does, builds a parameter
// block with a variable table, calls one export and prints what a script would see afterwards.
//
//   pk2host DLL EXPORT [NAME=VALUE ...] [options]
//
// EXPORT is an export name or #N for ordinal N. Each NAME=VALUE is stored, before the call, as
// the variable %NAME% in the next free slot. The block's host-only bytes, the end of each table
// and the end of the argument are filled with a known pattern and checked after the call.
#include "chkpk2.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Not zero, so even a lone terminating zero written one byte past a buffer changes the pattern.
const unsigned char GUARD = 0xA5;
const size_t GUARD_BYTES = 64;
// Caps each single count in ParseCount and, in ParseOptions, the size of each table. At 67108864
// it still fits a 32-bit unsigned long.
const unsigned long MAX_TABLE_BYTES = 64ul << 20;

// FARPROC says nothing about arguments, so main casts the looked-up address to this type before
// calling. Nothing checks that the chosen export really has this signature.
typedef CHKPK2_EXPORT ExportFunction;

// Filled by ParseOptions. The strings are borrowed from argv or are literals, so nothing here is
// freed.
struct Options {
    bool help;
    const char *dll;
    const char *exportName;
    const char *param;
    bool nullBlock;
    bool nullParam;
    unsigned long slots;
    unsigned long nameWidth;
    unsigned long valueWidth;
    // The caller supplies this array before ParseOptions runs; it needs room for up to argc
    // entries.
    const char **variables; // the NAME=VALUE arguments, in order
    int variableCount;
};

// The usage text: on stdout when asked for with --help, on stderr after bad usage.
void Usage(FILE *out)
{
    // The text is itself the format string, hence the doubled percent signs around NAME.
    fprintf(out,
        "usage: pk2host DLL EXPORT [NAME=VALUE ...] [options]\n"
        "Loads DLL as a script host does, stores each NAME=VALUE as the variable %%NAME%%, calls\n"
        "EXPORT with the parameter block and prints the result and the variable table.\n"
        "  EXPORT             an export name, or #N for the export with ordinal N\n"
        "  --param TEXT       the call's string argument (default: empty)\n"
        "  --null-param       pass a null string argument\n"
        "  --null-block       pass a null pointer instead of the parameter block\n"
        "  --slots N          slots in the variable table (default 32)\n"
        "  --name-width N     bytes per name slot (default 32)\n"
        "  --value-width N    bytes per value slot (default 4096)\n"
        "  -h, --help         print this text and exit\n"
        "exit status: 0 after the call, 1 on bad usage or a DLL or export that cannot be found,\n"
        "2 when the call wrote where it must not\n");
}

// The platform's text for an error number, on one line, or "no text" when it has none.
std::string ErrorText(DWORD error)
{
    char text[512];
    // Inserts are ignored because no arguments are passed for placeholders such as %1 in a system
    // message.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
        sizeof text, NULL);
    // System messages usually end in a line break, which would split the caller's one-line report.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    if (length == 0)
        return "no text";
    std::string line(text, length);
    // Breaks inside the message become spaces too, one for each character, so a CR LF pair leaves
    // two.
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

// Reads a decimal count from minimum to MAX_TABLE_BYTES. On failure *out keeps its old value, and
// a null text, meaning a missing option value, counts as a failure.
bool ParseCount(const char *text, unsigned long minimum, unsigned long *out)
{
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number, so the
    // first character must be a digit.
    if (text == NULL || *text < '0' || *text > '9')
        return false;
    char *end = NULL;
    unsigned long value = strtoul(text, &end, 10);
    // Trailing characters as in "12x" are refused. A number too big for the type comes back as
    // ULONG_MAX, which the upper limit rejects.
    if (*end != '\0' || value < minimum || value > MAX_TABLE_BYTES)
        return false;
    *out = value;
    return true;
}

// Options and positional arguments may be mixed in any order. After a true return the caller must
// test help first, since dll and exportName may still be unset then.
bool ParseOptions(int argc, char **argv, Options *options)
{
    options->help = false;
    options->param = "";
    options->nullBlock = false;
    options->nullParam = false;
    options->slots = 32;
    options->nameWidth = 32;
    options->valueWidth = 4096;
    options->variableCount = 0;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            options->help = true;
            return true;
        }
        // Only a double dash marks an option here; an argument such as "-x" is taken as a
        // positional one.
        if (strncmp(option, "--", 2) != 0) {
            if (positional == 0)
                options->dll = option;
            else if (positional == 1)
                options->exportName = option;
            else
                options->variables[options->variableCount++] = option;
            ++positional;
            continue;
        }
        if (strcmp(option, "--null-block") == 0) {
            options->nullBlock = true;
            continue;
        }
        if (strcmp(option, "--null-param") == 0) {
            options->nullParam = true;
            continue;
        }
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        bool ok = true;
        if (strcmp(option, "--param") == 0) {
            ok = value != NULL;
            options->param = value;
        } else if (strcmp(option, "--slots") == 0) {
            // Zero slots are allowed and give empty tables, while a width must be at least 1.
            ok = ParseCount(value, 0, &options->slots);
        } else if (strcmp(option, "--name-width") == 0) {
            ok = ParseCount(value, 1, &options->nameWidth);
        } else if (strcmp(option, "--value-width") == 0) {
            ok = ParseCount(value, 1, &options->valueWidth);
        } else {
            fprintf(stderr, "pk2host: unknown option %s\n", option);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "pk2host: option %s needs %s\n", option,
                strcmp(option, "--param") == 0 ? "a value" : "a whole number in range");
            return false;
        }
        // Steps over the value just used, whatever it looks like: "--param --slots" passes the
        // text "--slots".
        ++i;
    }
    if (positional < 2) {
        Usage(stderr);
        return false;
    }
    // Multiplied in 64 bits because unsigned long has 32 on Windows, where 65536 slots of 65536
    // bytes would wrap to 0 and pass.
    if ((unsigned long long)options->slots * options->nameWidth > MAX_TABLE_BYTES ||
        (unsigned long long)options->slots * options->valueWidth > MAX_TABLE_BYTES) {
        fprintf(stderr, "pk2host: the variable table would exceed %lu bytes\n", MAX_TABLE_BYTES);
        return false;
    }
    return true;
}

// A block of memory with guard bytes after `size` usable bytes.
char *AllocateGuarded(size_t size)
{
    // With size 0 the guard starts at the first byte. The caller owns the block and must check for
    // NULL.
    char *block = (char *)malloc(size + GUARD_BYTES);
    if (block != NULL) {
        // Zeroed so that each unused slot reads as an empty string.
        memset(block, 0, size);
        memset(block + size, GUARD, GUARD_BYTES);
    }
    return block;
}

// The bytes must be read as unsigned: through a signed char 0xA5 would be -91 and never equal
// GUARD.
bool GuardIntact(const unsigned char *guard, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (guard[i] != GUARD)
            return false;
    }
    return true;
}

// Needs the block's tables, widths and zero VarCount in place. Names are not compared, so a
// repeated NAME takes a second slot. On failure the variables before the bad one stay stored.
bool PreloadVariables(const Options &options, CallParams *block)
{
    for (int v = 0; v < options.variableCount; ++v) {
        const char *text = options.variables[v];
        const char *equals = strchr(text, '=');
        // The first equals sign splits the text, so "A=b=c" stores "b=c" under %A%. An empty value
        // is fine, an empty name is not.
        if (equals == NULL || equals == text) {
            fprintf(stderr, "pk2host: variable '%s' is not NAME=VALUE\n", text);
            return false;
        }
        if (block->VarCount >= block->MaxVars) {
            fprintf(stderr, "pk2host: more variables than the %lu slots\n", options.slots);
            return false;
        }
        size_t nameLength = (size_t)(equals - text);
        const char *value = equals + 1;
        // The 3 covers two percent signs and the terminating zero: a 32-byte name slot holds a
        // NAME of at most 29 characters.
        if (nameLength + 3 > block->NameWidth || strlen(value) + 1 > block->ValueWidth) {
            fprintf(stderr, "pk2host: variable '%s' does not fit the slot widths\n", text);
            return false;
        }
        char *name = block->VarNames + (size_t)block->VarCount * block->NameWidth;
        name[0] = '%';
        memcpy(name + 1, text, nameLength);
        name[nameLength + 1] = '%';
        name[nameLength + 2] = '\0';
        strcpy(block->VarValues + (size_t)block->VarCount * block->ValueWidth, value);
        ++block->VarCount;
    }
    return true;
}

// Prints a slot's string, at most `width` bytes of it, with control characters escaped so that
// a list's separators show.
void PrintSlot(const char *slot, size_t width)
{
    // The width limit matters because the called export may have filled a slot without a
    // terminating zero.
    for (size_t i = 0; i < width && slot[i] != '\0'; ++i) {
        // As a signed char, a byte above 127 would be negative and be escaped as a control
        // character.
        unsigned char c = (unsigned char)slot[i];
        if (c == '\r')
            fputs("\\r", stdout);
        else if (c == '\n')
            fputs("\\n", stdout);
        else if (c < 32)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    // Each variable comes from one argument, so argc entries always suffice.
    std::vector<const char *> variables((size_t)argc);
    options.variables = variables.data();
    if (!ParseOptions(argc, argv, &options))
        return 1;
    if (options.help) {
        Usage(stdout);
        return 0;
    }

    HMODULE library = LoadLibraryA(options.dll);
    if (library == NULL) {
        // Read at once, before another call can replace the thread's last error.
        DWORD error = GetLastError();
        fprintf(stderr, "pk2host: cannot load %s (error %lu: %s)\n", options.dll, error, ErrorText(error).c_str());
        return 1;
    }
    const char *exportName = options.exportName;
    FARPROC address = NULL;
    if (exportName[0] == '#') {
        unsigned long ordinal = 0;
        // ParseCount allows far more than 16 bits, but MAKEINTRESOURCEA keeps only the low word,
        // so 65537 would silently look up ordinal 1.
        if (!ParseCount(exportName + 1, 1, &ordinal) || ordinal > 0xFFFF) {
            fprintf(stderr, "pk2host: '%s' is not an ordinal\n", exportName);
            return 1;
        }
        address = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
    } else {
        address = GetProcAddress(library, exportName);
    }
    if (address == NULL) {
        fprintf(stderr, "pk2host: %s has no export %s\n", options.dll, exportName);
        return 1;
    }

    // The block sits between guards of its own; the tables and the argument each have a guard
    // after their last byte.
    unsigned char frame[GUARD_BYTES + sizeof(CallParams) + GUARD_BYTES];
    // Filled before the fields are set, so block bytes that are never assigned keep the pattern
    // and can be checked later.
    memset(frame, GUARD, sizeof frame);
    CallParams *block = (CallParams *)(frame + GUARD_BYTES);
    block->MaxVars = options.slots;
    block->NameWidth = options.nameWidth;
    block->ValueWidth = options.valueWidth;
    block->VarCount = 0;
    size_t nameBytes = (size_t)options.slots * options.nameWidth;
    size_t valueBytes = (size_t)options.slots * options.valueWidth;
    block->VarNames = AllocateGuarded(nameBytes);
    block->VarValues = AllocateGuarded(valueBytes);
    size_t paramBytes = strlen(options.param) + 1;
    // The export gets a guarded copy, so the original text remains for comparison after the call.
    char *param = AllocateGuarded(paramBytes);
    if (block->VarNames == NULL || block->VarValues == NULL || param == NULL) {
        fprintf(stderr, "pk2host: out of memory\n");
        return 1;
    }
    memcpy(param, options.param, paramBytes);
    block->Param = options.nullParam ? NULL : param;
    if (!PreloadVariables(options, block))
        return 1;
    // Saved before the call, because the export may overwrite the block's own fields. The checks
    // and the printout below rely on these copies.
    char *names = block->VarNames;
    char *values = block->VarValues;
    DWORD maxVars = block->MaxVars, nameWidth = block->NameWidth, valueWidth = block->ValueWidth;

    int result = ((ExportFunction)(void *)address)(options.nullBlock ? NULL : block);

    // The first range runs 8 bytes past the leading guard into the block; the second covers the 8
    // bytes at offset 32. VarCount may change but not exceed the slots, and table contents may
    // change freely.
    bool intact = GuardIntact(frame, GUARD_BYTES + 8) &&
        GuardIntact(frame + GUARD_BYTES + 32, 8) &&
        GuardIntact(frame + GUARD_BYTES + sizeof(CallParams), GUARD_BYTES) &&
        block->MaxVars == maxVars && block->NameWidth == nameWidth &&
        block->ValueWidth == valueWidth && block->VarNames == names &&
        block->VarValues == values && block->Param == (options.nullParam ? NULL : param) &&
        block->VarCount <= maxVars &&
        GuardIntact((unsigned char *)names + nameBytes, GUARD_BYTES) &&
        GuardIntact((unsigned char *)values + valueBytes, GUARD_BYTES) &&
        memcmp(param, options.param, paramBytes) == 0 &&
        GuardIntact((unsigned char *)param + paramBytes, GUARD_BYTES);

    printf("result: %d\n", result);
    // A damaged count must not lead the loop past the tables. With 32 slots and a count of 40, the
    // next line reports 40 but 32 rows are printed.
    DWORD shown = block->VarCount <= maxVars ? block->VarCount : maxVars;
    printf("variables: %lu of %lu\n", (unsigned long)block->VarCount, (unsigned long)maxVars);
    for (DWORD i = 0; i < shown; ++i) {
        printf("  ");
        PrintSlot(names + (size_t)i * nameWidth, nameWidth);
        printf(" = ");
        PrintSlot(values + (size_t)i * valueWidth, valueWidth);
        printf("\n");
    }
    printf("host bytes: %s\n", intact ? "intact" : "CHANGED");
    fflush(stdout);
    // The export's own result is only printed; it has no effect on the exit status.
    return intact ? 0 : 2;
}
