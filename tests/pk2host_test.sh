#!/usr/bin/env bash
# The stand-in host's command line: good calls print the result and the table; bad usage gets
# one clear line on stderr and a non-zero exit, never a crash.
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding pk2host.exe and CHKPK2.dll
. "$(dirname "$0")/support/harness.sh"
cd "$bin" || fatal "no folder $bin"
work_folder

# expect EXIT-CODE PATTERN ARGS...: runs pk2host and checks its exit status and output.
expect() {
    local want=$1 pattern=$2; shift 2
    local out status
    out=$("$run" "$bin/pk2host.exe" "$@" 2>&1 </dev/null)
    status=$?
    out=$(tr -d '\r' <<<"$out")
    if [ "$status" != "$want" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
        fail "pk2host $* -> exit $status, output:"; echo "$out"
    fi
}

expect 0 '^result: 0$' CHKPK2.dll CheckOutBaskets --param 'C:\no such folder'
expect 0 '^result: 0$' CHKPK2.dll '#3' --param 'C:\no such folder'
expect 0 '%PK2DIR% = C:\\P2' CHKPK2.dll CheckOutBaskets 'PK2DIR=C:\P2'
expect 0 'host bytes: intact' CHKPK2.dll CheckOutBaskets --null-param
expect 0 '^variables: 2 of 4$' CHKPK2.dll CheckOutBaskets A=1 B=2 --slots 4
expect 0 '^result: 0$' CHKPK2.dll IsPakrel2Running --null-block
# A DLL that does not load: the error number and the platform's text for it.
expect 1 'cannot load NOSUCH\.dll \(error 126: .*[A-Za-z].*\)$' NOSUCH.dll CheckOutBaskets
printf 'not a DLL' >"$work/broken.dll"
expect 1 'cannot load .*broken\.dll \(error 193: .*[A-Za-z].*\)$' "$(windows_path "$work/broken.dll")" CheckOutBaskets
expect 1 'has no export' CHKPK2.dll NoSuchExport
expect 1 'has no export' CHKPK2.dll '#9'
expect 1 'is not an ordinal' CHKPK2.dll '#x'
expect 1 'needs a whole number' CHKPK2.dll CheckOutBaskets --slots -1
expect 1 'needs a whole number' CHKPK2.dll CheckOutBaskets --name-width 0
expect 1 'needs a value' CHKPK2.dll CheckOutBaskets --param
expect 1 'unknown option' CHKPK2.dll CheckOutBaskets --bogus
# A host that is itself a program of the application's own file name is not a copy running.
undo rm -f "$bin/Pakrel232.exe"
cp pk2host.exe Pakrel232.exe
out=$("$run" "$bin/Pakrel232.exe" CHKPK2.dll IsPakrel2Running --null-block 2>&1 </dev/null | tr -d '\r')
rm -f Pakrel232.exe
grep -qx 'result: 0' <<<"$out" || { fail "a host named Pakrel232.exe counted itself:"; echo "$out"; }
expect 1 'usage' CHKPK2.dll
expect 1 'is not NAME=VALUE' CHKPK2.dll CheckOutBaskets NOEQUALS
expect 1 'does not fit' CHKPK2.dll CheckOutBaskets "$(printf 'N%.0s' {1..40})=1"
expect 1 'more variables' CHKPK2.dll CheckOutBaskets A=1 B=2 --slots 1
expect 1 'would exceed' CHKPK2.dll CheckOutBaskets --slots 1000000 --value-width 1000000

# --help and -h: the usage on stdout, exit 0, and no call made, wherever they stand.
help() {
    local out status
    out=$("$run" "$bin/pk2host.exe" "$@" 2>/dev/null </dev/null)
    status=$?
    out=$(tr -d '\r' <<<"$out")
    if [ "$status" != 0 ] || ! grep -q '^usage: pk2host DLL EXPORT' <<<"$out" || ! grep -q -- '--help' <<<"$out" ||
        grep -q '^result:' <<<"$out"; then
        fail "pk2host $* -> exit $status, stdout:"; echo "$out"
    fi
}
help --help
help -h
help CHKPK2.dll CheckOutBaskets --help
help NOSUCH.dll CheckOutBaskets -h

finish "pk2host command line checks passed"
