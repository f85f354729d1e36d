#!/usr/bin/env bash
# `cmake --install` lays out the host author's files in one folder (the DLL and its companions as
# built), and the package target's zip (made once for the tests, by package_unpack.sh) holds the
# same files. The usage page's host builds against them as C and as C++, and not as a 64-bit
# program, and runs under Wine as the page says, on sample installations laid out here: it goes
# on for an installation with users and no mail, and stops for each reason the page gives.
#   package_test.sh CMAKE BUILD_DIR ZIP RUNNER
set -u
cmake=$1 build=$2 zip=$3 run=$4
bin=$build/bin
name=$(basename "$zip" .zip)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder
tag=P$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"
expected="CHKPK2.dll CHKPK2.lib CHKPK2MSI.dll USAGE.md chkpk2.def chkpk2.exe chkpk2.h inno/PK2ADDON.INI \
inno/example.iss msi/PK2ADDON.INI msi/build-example.sh msi/example-texts.txt msi/example-ui/Control.idt \
msi/example-ui/ControlEvent.idt msi/example-ui/Dialog.idt msi/example.wxs nsis/CHKPK2.nsh nsis/example.nsi"

"$cmake" --install "$build" --prefix "$work/install" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fatal "cmake --install"; }
got=$(cd "$work/install" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || fail "installed [$got], expected [$expected]"
for file in CHKPK2.dll chkpk2.exe CHKPK2MSI.dll; do
    cmp -s "$work/install/$file" "$build/bin/$file" || fail "the installed $file differs from the build"
done

# The usage page's host, built with its own mingw-w64 command lines against the installed files:
# as C, and the same file as C++. The header refuses a 64-bit host with an error that says so.
usage=$work/install/USAGE.md
mkdir -p "$work/host"
cp -r "$work/install" "$work/host/CHKPK2"
sed -n '/^```c$/,/^```$/p' "$usage" | sed '1d;$d' >"$work/host/myhost.c"
cp "$work/host/myhost.c" "$work/host/myhost.cpp"
build_host() { # build_host LANGUAGE COMPILER EXE: runs the usage page's line for COMPILER
    local compile
    compile=$(sed -n "s/^    \($2 .*\)\$/\1/p" "$usage")
    if [ ! -s "$work/host/myhost.c" ] || [ -z "$compile" ]; then
        fail "the usage page shows no host or no $2 command line"
    elif ! (cd "$work/host" && eval "$compile") >"$work/host.log" 2>&1 || [ ! -f "$work/host/$3" ]; then
        cat "$work/host.log"; fail "the usage page's host does not build as $1: $compile"
    fi
}
build_host C i686-w64-mingw32-gcc myhost.exe
build_host C++ i686-w64-mingw32-g++ myhost-cpp.exe
for compiler in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix; do
    source=myhost.c
    [ "${compiler#*g++}" != "$compiler" ] && source=myhost.cpp
    if ! command -v "$compiler" >/dev/null 2>&1; then
        echo "skipped: no $compiler for the 64-bit host"
    elif (cd "$work/host" && "$compiler" -I CHKPK2 -c -o myhost64.o "$source") >"$work/host64.log" 2>&1; then
        fail "$compiler compiles a 64-bit host against chkpk2.h"
    elif ! grep -q 'error: #error "chkpk2.h: CHKPK2.dll is a 32-bit DLL; the host must be a 32-bit' "$work/host64.log"; then
        cat "$work/host64.log"; fail "$compiler refuses the 64-bit host, but not with the header's error"
    elif [ "$(grep -c 'error:' "$work/host64.log")" != 1 ]; then
        cat "$work/host64.log"; fail "$compiler gives more errors than the header's own"
    fi
done

# The host runs with CHKPK2.dll beside it, as the page says.
cp "$work/install/CHKPK2.dll" "$work/host/"
root="$work/sample installs"
sample_layout "$root" "Clean/Users/ALICE_$tag/" "Clean/Users/BOB_$tag/" "Keyless/Users/BOB_$tag/" Nowhere/ \
    "Mail/Users/ALICE_$tag/OUTBASKT.TXT"
winroot=$(windows_path "$root")
sample_keys ADD "ALICE_$tag"
label="the usage page's host"
run_host() { # run_host EXE FOLDER CODE LINE: FOLDER registered ("" for none), its exit code and line
    local exe=$1 folder=$2 code=$3 line=$4 out status
    [ -f "$work/host/$exe" ] || return 0 # not built: said above
    if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
    bounded 60 "$run" "$work/host/$exe" </dev/null >"$work/host.out" 2>&1
    status=$?
    out=$(tr -d '\r' <"$work/host.out")
    [ "$status:$out" = "$code:$line" ] || fail "$label ($exe, '$folder'): exit $status: '$out', expected $code: '$line'"
}
run_host myhost.exe Clean 0 "Pakrel2 in $winroot\\Clean, first user ALICE_$tag: no mail waiting."
run_host myhost-cpp.exe Clean 0 "Pakrel2 in $winroot\\Clean, first user ALICE_$tag: no mail waiting."
run_host myhost.exe "" 1 "Pakrel2 is not installed."
run_host myhost.exe Keyless 1 "Pakrel2 in $winroot\\Keyless has no user for this Windows account."
run_host myhost.exe Nowhere 1 "Pakrel2 in $winroot\\Nowhere has no user for this Windows account."
run_host myhost.exe Mail 1 "A Pakrel2 user in $winroot\\Mail has mail waiting in an out-basket."

[ -f "$zip" ] || fatal "no $name.zip"
listed=$(cd "$work" && "$cmake" -E tar tf "$zip" | grep -v '/$' | sed "s|^$name/||" | sort | tr '\n' ' ' | sed 's/ $//')
[ "$listed" = "$expected" ] || fail "the zip holds [$listed], expected [$expected]"

finish "package checks passed"
