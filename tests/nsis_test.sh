#!/usr/bin/env bash
# The NSIS include: builds installers with makensis, ANSI and Unicode, that call every macro of
# integrations/nsis/CHKPK2.nsh, runs them silently under Wine against sample installations and
# registry keys laid out here, and checks what they wrote: the answers, the list cut to an NSIS
# string at a whole name, the registered folder, the running-copy check with a stand-in copy
# whose dialog is answered from outside, and "error" without the DLL. The example installer
# must build as well.
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
src=$3      # the source tree
makensis=$4
cd "$bin" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Windows names of this machine's paths, through Wine's Z: drive.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

work=$(cd .. && pwd)/nsis_test
rm -rf "$work"
root="$work/sample installs"
results=$work/results
mkdir -p "$root" "$results"
tag=N$$ # user names unique to this run: the keys live in the one registry of the prefix

# The clean installation: ALICE and CAROL have keys, BOB has none, DAVE is a file.
mkdir -p "$root/Clean/Users/ALICE_$tag" "$root/Clean/Users/BOB_$tag" "$root/Clean/Users/CAROL_$tag"
touch "$root/Clean/Users/DAVE_$tag"
# Mail waits in BOB's out-basket.
mkdir -p "$root/Mail/Users/ALICE_$tag" "$root/Mail/Users/BOB_$tag"
touch "$root/Mail/Users/BOB_$tag/OUTBASKT.TXT"
# Many users, all keyed, names of 9 to 38 characters: the list is far longer than an NSIS
# string holds.
keyed=("ALICE_$tag" "CAROL_$tag")
filler=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ
for i in $(seq 10 69); do
    name="U${i}_$tag${filler:0:$(( (i * 7) % 31 ))}"
    mkdir -p "$root/Many/Users/$name"
    keyed+=("$name")
done

user_keys() { # user_keys ADD|REMOVE: one .reg file for every key, imported in one go
    local prefix='' file=$work/keys.reg
    [ "$1" = REMOVE ] && prefix=-
    { echo REGEDIT4; for user in "${keyed[@]}"; do
        printf '\n[%sHKEY_CURRENT_USER\\Software\\Morvex\\Pakrel2\\%s]\n' "$prefix" "$user"; done
    } >"$file"
    "$run" regedit /s "$(windows_path "$file")" </dev/null >/dev/null 2>&1
}
app=""
cleanup() {
    user_keys REMOVE
    if [ -n "$app" ]; then kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
}
trap cleanup EXIT
user_keys ADD

winroot=$(windows_path "$root")

# What the library itself gives, through the stand-in host's table of 4,096-byte values: the
# whole list and FIRSTUSER, in the file system's order.
host_var() { # host_var FOLDER NAME
    "$run" "$bin/pk2host.exe" CHKPK2.dll LoadUserList "PK2DIR=$1" --param USERLIST </dev/null 2>&1 |
        tr -d '\r' | sed -n "s/^  %$2% = //p"
}
host_list() { printf '%b' "$(host_var "$1" USERLIST)"; }
clean_list=$(host_list "$winroot\\Clean")
clean_first=$(host_var "$winroot\\Clean" FIRSTUSER)
many_list=$(host_list "$winroot\\Many")
many_first=$(host_var "$winroot\\Many" FIRSTUSER)
[ "$(tr -d '\r' <<<"$clean_list" | sort | tr '\n' ' ')" = "ALICE_$tag CAROL_$tag " ] ||
    fail "the stand-in host lists the clean installation as: $clean_list"
[ ${#many_list} -gt 1200 ] || fail "the many-user list is only ${#many_list} characters"

# The longest run of whole names from the start of the full list that an NSIS string holds
# (1,023 characters and the terminator).
many_cut=""
while IFS= read -r name; do
    name=${name%$'\r'}
    next=${many_cut:+$many_cut$'\r\n'}$name
    [ ${#next} -le 1023 ] || break
    many_cut=$next
done <<<"$many_list"

result() { cat "$results/$1" 2>/dev/null; }
expect() { # expect NAME VALUE
    local got
    got=$(result "$1")
    [ "$got" = "$2" ] || fail "$label: $1 is '$got', expected '$2'"
}

check_answers() {
    expect done yes
    expect registers.after "$(result registers.before)"
    expect baskets.clean 0
    expect errors.baskets.clean clear
    expect baskets.mail 1
    expect list.clean "$clean_list"
    expect first.clean "$clean_first"
    expect folder.clean "$winroot\\Clean"
    expect errors.clean clear
    expect list.many "$many_cut"
    expect first.many "$many_first"
    expect folder.many "$winroot\\Many"
    expect list.nowhere ""
    expect first.nowhere ""
    expect folder.nowhere "$winroot\\Nowhere"
    expect list.registered "$clean_list"
    expect first.registered "$clean_first"
    expect folder.registered "$winroot\\Clean"
    expect errors.running clear
    expect missing.baskets error
    expect errors.missing.baskets set
    expect list.missing ""
    expect first.missing ""
    expect folder.missing "$winroot\\Clean"
    expect errors.missing set
    expect missing.running error
    expect errors.missing.running set
}

run_installer() { # run_installer EXE: runs it silently, its answers fresh in $results
    rm -f "$results"/*
    "$run" "$1" </dev/null >"$work/installer.out" 2>&1 || fail "$label: the installer exits $?"
}

# Starts the stand-in copy, then the helper that answers the dialog with KEY.
start_copy() {
    (exec "$run" "$bin/pk2app.exe" --mode close --log "$(windows_path "$work/app.log")" \
        --lifetime 120000 </dev/null >/dev/null 2>&1) &
    app=$!
    for _ in $(seq 200); do grep -q started "$work/app.log" 2>/dev/null && return; sleep 0.05; done
    fail "the stand-in copy did not start"
}
answer_dialog() { # answer_dialog KEY, in the background
    (exec "$run" "$bin/press-key.exe" "Pakrel2 Checker" "$1" --wait 30000 --delay 500 \
        </dev/null >"$work/press-key.out" 2>&1) &
    press=$!
}

nsis_dir=$src/integrations/nsis
for charset in false true; do
    label="Unicode $charset"
    exe=$work/checks-$charset.exe
    if ! "$makensis" -V2 -DCHARSET=$charset "-DROOT=$winroot" "-DRESULTS=$(windows_path "$results")" \
            "-DDLL_FILE=$bin/CHKPK2.dll" "-DOUTFILE=$exe" "-X!addincludedir $nsis_dir" \
            "$src/tests/nsis_checks.nsi" >"$work/makensis.out" 2>&1; then
        fail "$label: makensis refuses the checks:"; cat "$work/makensis.out"; continue
    fi

    # No copy running: the answer is 0 at once.
    run_installer "$exe"
    check_answers
    expect running 0

    # A copy runs; Exit leaves it running and the answer is 1; then OK closes it and it is 0.
    rm -f "$work/app.log"
    start_copy
    answer_dialog escape
    run_installer "$exe"
    wait "$press" || fail "$label: press-key found no dialog for Exit"
    expect running 1
    grep -q '^close' "$work/app.log" && fail "$label: the copy was asked to close after Exit"
    answer_dialog enter
    run_installer "$exe"
    wait "$press" || fail "$label: press-key found no dialog for OK"
    expect running 0
    wait "$app"
    app=""
    [ "$(tr -d '\r' <"$work/app.log" | grep -c '^close')" = 1 ] && grep -q '^ended' "$work/app.log" ||
        { fail "$label: the copy's log after OK:"; cat "$work/app.log"; }

    # The example installer builds, from a copy beside the DLL, in this character set.
    mkdir -p "$work/example-$charset"
    cp "$nsis_dir/example.nsi" "$nsis_dir/CHKPK2.nsh" "$bin/CHKPK2.dll" "$work/example-$charset/"
    sed -i "s/^Unicode true\$/Unicode $charset/" "$work/example-$charset/example.nsi"
    grep -qx "Unicode $charset" "$work/example-$charset/example.nsi" ||
        fail "the example has no line 'Unicode true'"
    "$makensis" -V2 "$work/example-$charset/example.nsi" >"$work/makensis.out" 2>&1 ||
        { fail "$label: makensis refuses the example:"; cat "$work/makensis.out"; }
done

if [ "$failures" -eq 0 ]; then echo "NSIS include checks passed"; else exit 1; fi
