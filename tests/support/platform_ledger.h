// Counts every resource the library acquires from the platform against its release, and makes
// chosen platform calls fail, by patching the loaded library's import table. A window the library
// disables counts as held until it enables it again. While a ledger is
// installed every call the library makes to these functions passes through it.
#ifndef CHKPK2_TEST_PLATFORM_LEDGER_H
#define CHKPK2_TEST_PLATFORM_LEDGER_H

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/import_patch.h"

// The platform functions a ledger stands between.
enum PlatformCall {
    CALL_REG_CREATE_KEY_EX,
    CALL_REG_OPEN_KEY,
    CALL_REG_OPEN_KEY_EX,
    CALL_REG_QUERY_VALUE_EX,
    CALL_FIND_FIRST_FILE,
    CALL_FIND_NEXT_FILE,
    CALL_GET_FILE_ATTRIBUTES,
    CALL_GET_FULL_PATH_NAME,
    CALL_MULTI_BYTE_TO_WIDE_CHAR,
    CALL_WIDE_CHAR_TO_MULTI_BYTE,
    CALL_HEAP_ALLOC,
    CALL_CREATE_FONT_INDIRECT,
    CALL_DIALOG_BOX_PARAM,
    CALL_SET_TIMER,
    CALL_CREATE_TOOLHELP_SNAPSHOT,
    CALL_OPEN_PROCESS,
    CALL_OPEN_DESKTOP,
    CALL_GET_DC,
    CALL_FIND_RESOURCE_EX,
    CALL_OPEN_PROCESS_TOKEN,
    CALL_GET_TOKEN_INFORMATION,
    CALL_QUERY_INFORMATION_PROCESS,
    CALL_READ_PROCESS_MEMORY,
    CALL_QUERY_FULL_PROCESS_IMAGE_NAME,
    CALL_IS_WOW64_PROCESS,
    CALL_GET_SHELL_WINDOW,
    CALL_INITIALIZE_ATTRIBUTE_LIST,
    CALL_UPDATE_ATTRIBUTE,
    CALL_CREATE_PROCESS,
    CALL_COUNT
};

const char *PlatformCallName(PlatformCall call);

struct PlatformLedger {
    // Resources the library holds now, and what it has acquired and released in all.
    std::set<HKEY> openKeys;
    std::set<HANDLE> openSearches;
    std::set<HGDIOBJ> liveFonts;
    std::set<LPVOID> liveBlocks;
    std::set<HWND> disabledWindows;
    std::set<std::pair<HWND, UINT_PTR>> liveTimers;
    std::set<HANDLE> openHandles; // process lists, processes, tokens, threads
    std::set<HDESK> openDesktops;
    std::set<std::pair<HWND, HDC>> liveDeviceContexts;
    std::set<LPVOID> attributeLists; // lists of a process start's attributes, until deleted
    long acquired = 0;
    long released = 0;
    // Releases of something the ledger never saw acquired (a double close, a stray handle).
    std::vector<std::string> strayReleases;

    // Calls made to each function, and the fault plan: the call with this number (1 for the
    // first call after the plan is set) fails, and with `always` every call from then on fails.
    long calls[CALL_COUNT] = {};
    long failAt[CALL_COUNT] = {};
    bool failAlways[CALL_COUNT] = {};
    long faultsInjected = 0;

    // A standard user: every open or creation of a key under HKEY_LOCAL_MACHINE that asks for a
    // right to change it, or that would create it, is refused with ERROR_ACCESS_DENIED; reading
    // is allowed.
    bool standardUser = false;

    // The result a patched dialog gives instead of showing itself; a negative value lets the
    // real dialog run.
    INT_PTR dialogResult = -2;

    // An elevated installer with a shell: the calling process's token answers elevated and every
    // other process's unelevated, and the shell window is the desktop's, whose process (Wine's
    // explorer) stands in for the shell. Wine runs every process with one token and no shell.
    bool elevatedInstaller = false;
    std::set<HANDLE> callerTokens;

    bool Balanced() const
    {
        return openKeys.empty() && openSearches.empty() && liveFonts.empty() && liveBlocks.empty() &&
            disabledWindows.empty() && liveTimers.empty() && openHandles.empty() && openDesktops.empty() &&
            liveDeviceContexts.empty() && attributeLists.empty() && strayReleases.empty();
    }
    std::string Describe() const;
    void ClearPlan();
};

// Installs a ledger over the library's imports for its lifetime.
class LedgerScope {
public:
    explicit LedgerScope(HMODULE library, PlatformLedger *ledger);
    ~LedgerScope();
    LedgerScope(const LedgerScope &) = delete;
    LedgerScope &operator=(const LedgerScope &) = delete;

    // Names of functions the ledger stands between that the library does not import.
    const std::vector<std::string> &Missing() const { return missing_; }
    // Names of the library's imports that the ledger neither stands between nor lets pass
    // knowingly (calls that acquire nothing and that the library need not see fail).
    const std::vector<std::string> &Unknown() const { return unknown_; }

private:
    std::vector<std::unique_ptr<ImportPatch>> patches_;
    std::vector<std::string> missing_;
    std::vector<std::string> unknown_;
};

#endif
