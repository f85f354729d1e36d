#!/usr/bin/env bash
# The NSIS include: builds installers with makensis, ANSI and Unicode, that call every macro of
# integrations/nsis/CHKPK2.nsh, runs them under Wine against sample installations and registry
# keys laid out here, and checks what they wrote: the answers, the list cut to an NSIS string at
# a whole name, the registered folder, folders named outside the ANSI code page, "error" without
# the DLL, and the plug-ins folder removed when each installer ends. The running-copy check runs
# silently (no dialog, no wait, 1 while a stand-in copy runs, 0 with none even beside a
# message-only window of the class) and interactively, the dialog answered from outside. An
# installer defines the include's settings before it; a 64-bit installer must not compile; the
# example installer must build where it lies in the unpacked package, and install silently.
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
src=$3      # the source tree
makensis=$4
cmake=$5
cpack=$6
build=$7    # the build tree, whose package target makes the zip
package=$8  # the zip's name without .zip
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
# Under a name code page 1252 cannot spell, mail waits; under the name its best fit gives, none
# does and another user is listed. A name the code page spells holds mail as well.
mkdir -p "$root/Ωmega/Users/ALICE_$tag" "$root/Ωmega/Users/BOB_$tag" "$root/Omega/Users/CAROL_$tag"
touch "$root/Ωmega/Users/BOB_$tag/OUTBASKT.TXT"
mkdir -p "$root/Ärende/Users/ALICE_$tag" "$root/Ärende/Users/BOB_$tag"
touch "$root/Ärende/Users/BOB_$tag/OUTBASKT.TXT"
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
press=""
stop() { # stop PID: ends a stand-in program of this test that is still running
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    user_keys REMOVE
    stop "$app"
    [ -n "${far_desktop:-}" ] && stop_copy_elsewhere
    stop "$press"
}
trap cleanup EXIT
user_keys ADD

winroot=$(windows_path "$root")

# The prefix's temporary folder, where each installer makes its plug-ins folder.
temp=$("$run" cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
temp=$("$run" winepath -u "$temp" </dev/null 2>/dev/null)
temp=$(realpath -e "$temp") || { echo "FAIL: no temporary folder of the prefix"; exit 1; }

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

result() { # result NAME: the value the installer wrote, as UTF-8
    if [ "$charset" = true ]; then
        iconv -f UTF-16LE -t UTF-8 "$results/$1" 2>/dev/null
    else
        cat "$results/$1" 2>/dev/null
    fi
}
expect() { # expect NAME VALUE
    local got
    got=$(result "$1")
    [ "$got" = "$2" ] || fail "$label: $1 is '$got', expected '$2'"
}

check_answers() {
    expect done yes
    expect codepage 1252
    expect registers.after "$(result registers.before)"
    expect baskets.clean 0
    expect errors.baskets.clean clear
    expect baskets.mail 1
    expect errors.baskets.mail clear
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
    expect errors.registered clear
    expect list.registered.user "$clean_list"
    expect first.registered.user "$clean_first"
    expect folder.registered.user "$winroot\\Clean"
    expect errors.registered.user clear
    if [ "$charset" = true ]; then
        expect baskets.omega error
        expect errors.baskets.omega set
        expect list.omega ""
        expect first.omega ""
        expect folder.omega "$winroot\\Ωmega"
        expect errors.omega set
        expect list.registered.omega ""
        expect first.registered.omega ""
        expect folder.registered.omega 0
        expect errors.registered.omega set
        expect list.registered.user.omega ""
        expect first.registered.user.omega ""
        expect folder.registered.user.omega 0
        expect errors.registered.user.omega set
        expect baskets.umlaut 1
        expect errors.baskets.umlaut clear
        expect list.umlaut "ALICE_$tag"
        expect first.umlaut "ALICE_$tag"
        expect folder.umlaut "$winroot\\Ärende"
        expect errors.umlaut clear
    fi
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

# ns*.tmp folders in the prefix's temporary folder, one a line.
plugins_folders() { find "$temp" -maxdepth 1 -type d -name 'ns*.tmp' -printf '%f\n'; }

run_installer() { # run_installer EXE ARGS...: its answers fresh in $results
    local exe=$1 status plugins
    shift
    rm -f "$results"/*
    # Left by an installer that did not end, here or before; Wine would remove them only when
    # the prefix starts again.
    plugins_folders | while IFS= read -r f; do rm -rf "${temp:?}/$f"; done
    [ -z "$(plugins_folders)" ] || fail "$label: plug-ins folders before the run: $(plugins_folders)"
    timeout 120 "$run" "$exe" "$@" </dev/null >"$work/installer.out" 2>&1
    status=$?
    [ $status = 0 ] || fail "$label: the installer exits $status"
    expect done yes
    # The run's own plug-ins folder lay in the folder looked at, and neither it nor any other
    # is left there.
    plugins=$("$run" winepath -u "$(result pluginsdir)" </dev/null 2>/dev/null)
    [ "$(realpath -m "$(dirname "$plugins")")" = "$temp" ] ||
        fail "$label: the plug-ins folder '$(result pluginsdir)' is not in $temp"
    [ -z "$(plugins_folders)" ] || fail "$label: plug-ins folders left: $(plugins_folders)"
}

# Starts the stand-in copy.
start_copy() {
    rm -f "$work/app.log"
    (exec "$run" "$bin/pk2app.exe" --mode close --log "$(windows_path "$work/app.log")" \
        --lifetime 120000 </dev/null >/dev/null 2>&1) &
    app=$!
    for _ in $(seq 200); do grep -q started "$work/app.log" 2>/dev/null && return; sleep 0.05; done
    fail "the stand-in copy did not start"
}
# Starts a stand-in copy under the application's own file name on a desktop of its own, where
# no window search of this desktop finds it. The desktop is as large as the screen: under Wine
# its size becomes the screen size of every later program.
desktops=0
start_copy_elsewhere() {
    rm -f "$work/far.log"
    cp "$bin/pk2app.exe" "$work/Pakrel232.exe"
    desktops=$((desktops + 1))
    (exec "$run" explorer "/desktop=chkpk2-nsis-$$-$desktops,1024x768" "$(windows_path "$work/Pakrel232.exe")" \
        --mode close --log "$(windows_path "$work/far.log")" --lifetime 120000 </dev/null >/dev/null 2>&1) &
    far_desktop=$!
    for _ in $(seq 200); do grep -q '^started' "$work/far.log" 2>/dev/null && return; sleep 0.05; done
    fail "the stand-in copy on another desktop did not start"
}
stop_copy_elsewhere() {
    "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1
    stop "$far_desktop"
    far_desktop=""
}
answer_dialog() { # answer_dialog KEY WAIT_MS, in the background: press-key, as the person
    rm -f "$work/press-key.out"
    (exec "$run" "$bin/press-key.exe" "Pakrel2 Checker" "$1" --wait "$2" --delay 500 \
        </dev/null >"$work/press-key.out" 2>&1) &
    press=$!
}
dialog_shown() { # after a run: 0 when press-key found the dialog and pressed its key; ends it otherwise
    # press-key says so before it presses the key, and a dialog that was shown cannot have
    # ended before that: the line is there once the installer has ended, however slowly
    # press-key then ends itself.
    local status
    if ! grep -q '^pressing ' "$work/press-key.out" 2>/dev/null; then
        stop "$press"; press=""; return 1
    fi
    wait "$press"; status=$?; press=""
    [ $status = 0 ]
}

nsis_dir=$src/integrations/nsis
build_checks() { # build_checks EXE [MAKENSIS OPTIONS...]
    local exe=$1
    shift
    "$makensis" -V2 -DCHARSET=$charset "-DROOT=$winroot" "-DRESULTS=$(windows_path "$results")" \
        "-DDLL_FILE=$bin/CHKPK2.dll" "-DOUTFILE=$exe" "-X!addincludedir $nsis_dir" "$@" \
        "$src/tests/nsis_checks.nsi" >"$work/makensis.out" 2>&1 && return
    fail "$label: makensis refuses the checks:"; cat "$work/makensis.out"; return 1
}

for charset in false true; do
    label="Unicode $charset"
    exe=$work/checks-$charset.exe
    build_checks "$exe" || continue

    # No copy runs, but a message-only window of the class exists: silently 0, at once.
    label="Unicode $charset, silent, no copy"
    run_installer "$exe" /S /MESSAGEONLY
    check_answers
    expect silent yes
    [ "$(result messageonly)" != 0 ] || fail "$label: no message-only window was made"
    expect running 0

    # A copy runs: silently 1, no dialog, and the copy is left alone.
    label="Unicode $charset, silent, a copy"
    start_copy
    answer_dialog escape 60000
    run_installer "$exe" /S
    dialog_shown && fail "$label: the running-copy dialog was shown"
    check_answers
    expect silent yes
    expect running 1
    grep -q '^close' "$work/app.log" && fail "$label: the copy was asked to close"
    kill -0 "$app" 2>/dev/null || fail "$label: the copy no longer runs"

    # Interactively the dialog is shown: Exit leaves the copy running and the answer is 1; then
    # OK closes it and it is 0.
    label="Unicode $charset, interactive, Exit"
    answer_dialog escape 30000
    run_installer "$exe"
    dialog_shown || fail "$label: press-key found no dialog"
    check_answers
    expect silent no
    expect running 1
    grep -q '^close' "$work/app.log" && fail "$label: the copy was asked to close after Exit"
    label="Unicode $charset, interactive, OK"
    answer_dialog enter 30000
    run_installer "$exe"
    dialog_shown || fail "$label: press-key found no dialog"
    check_answers
    expect running 0
    wait "$app"
    app=""
    [ "$(tr -d '\r' <"$work/app.log" | grep -c '^close')" = 1 ] && grep -q '^ended' "$work/app.log" ||
        { fail "$label: the copy's log after OK:"; cat "$work/app.log"; }

    # A copy on another desktop is a copy all the same: silently 1, and it is left alone.
    label="Unicode $charset, silent, a copy on another desktop"
    start_copy_elsewhere
    run_installer "$exe" /S
    check_answers
    expect running 1
    grep -q '^close' "$work/far.log" && fail "$label: the copy was asked to close"
    stop_copy_elsewhere

    # Every setting defined before the include, each other than its default: the same answers.
    label="Unicode $charset, settings"
    build_checks "$work/settings-$charset.exe" -DSETTINGS || continue
    run_installer "$work/settings-$charset.exe" /S
    check_answers
    expect running 0
done

# A 64-bit installer stops makensis with the include's error, whether the target is set before
# the include or after it.
label="64-bit"
for order in before after; do
    script=$work/target-$order.nsi
    {
        echo 'OutFile "target.exe"'
        [ $order = before ] && echo 'Target amd64-unicode'
        echo '!include "CHKPK2.nsh"'
        [ $order = after ] && echo 'Target amd64-unicode'
        echo 'Section'
        echo '  ${CHKPK2_CheckPakrel2Loaded} $0'
        echo 'SectionEnd'
    } >"$script"
    if "$makensis" -V2 "-X!addincludedir $nsis_dir" "$script" >"$work/makensis.out" 2>&1; then
        fail "$label: makensis builds an amd64-unicode installer with the target $order the include"
    elif ! grep -q 'CHKPK2.dll is a 32-bit DLL' "$work/makensis.out"; then
        fail "$label: makensis refuses the target $order the include, but not with the include's error:"
        cat "$work/makensis.out"
    fi
done

# The example builds where it lies in the unpacked zip, as ANSI and as shipped (Unicode), and the
# shipped one, run silently on the registered clean installation, installs for the first user.
# It stops with an exit code of its own for each reason: the checks cannot run (a DLL that does
# not load), no registered folder, no user keyed for this account, mail in an out-basket, a copy
# running (then it shows nothing and leaves the copy alone).
label="package"
example_dir=$work/unpacked/$package/nsis
if ! (cd "$build" && "$cpack" -B "$work/package" >"$work/cpack.log" 2>&1); then
    fail "$label: cpack:"; cat "$work/cpack.log"
elif ! (mkdir -p "$work/unpacked" && cd "$work/unpacked" &&
        "$cmake" -E tar xf "$work/package/$package.zip"); then
    fail "$label: cannot unpack $package.zip"
else
    sed 's/^Unicode true$/Unicode false/' "$example_dir/example.nsi" >"$example_dir/example-ansi.nsi"
    grep -qx 'Unicode false' "$example_dir/example-ansi.nsi" || fail "the example has no line 'Unicode true'"
    for script in example-ansi.nsi example.nsi; do
        rm -f "$example_dir/Pakrel2AddonSetup.exe"
        (cd "$example_dir" && "$makensis" -V2 "$script") >"$work/makensis.out" 2>&1 &&
            [ -f "$example_dir/Pakrel2AddonSetup.exe" ] ||
            { fail "$label: makensis $script in the unpacked nsis folder:"; cat "$work/makensis.out"; }
    done
fi

app_paths='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe'
register() { # register FOLDER: the registered folder, or none when FOLDER is empty
    if [ -n "$1" ]; then
        "$run" reg add "$app_paths" /v Path /d "$1" /f </dev/null >/dev/null 2>&1
    else
        "$run" reg delete "$app_paths" /v Path /f </dev/null >/dev/null 2>&1
    fi
}
run_example() { # run_example CODE: runs the built example silently; it must exit with CODE
    local status
    plugins_folders | while IFS= read -r f; do rm -rf "${temp:?}/$f"; done
    timeout 120 "$run" "$example_dir/Pakrel2AddonSetup.exe" /S </dev/null >"$work/installer.out" 2>&1
    status=$?
    [ $status = "$1" ] || fail "$label: the example exits $status, expected $1"
    [ -z "$(plugins_folders)" ] || fail "$label: plug-ins folders left: $(plugins_folders)"
}
if [ -f "$example_dir/Pakrel2AddonSetup.exe" ]; then
    old_path=$("$run" reg query "$app_paths" /v Path </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Path *REG_SZ *//p')
    addon=$root/Clean/Users/$clean_first/ADDON.INI
    register "$winroot\\Clean"
    label="example, silent, no copy"
    run_example 0
    grep -q '^Enabled=1' "$addon" 2>/dev/null || fail "$label: it wrote no $addon"
    rm -f "$addon"

    label="example, silent, a copy"
    start_copy
    answer_dialog escape 60000
    run_example 7
    dialog_shown && fail "$label: the running-copy dialog was shown"
    grep -q '^close' "$work/app.log" && fail "$label: the copy was asked to close"
    stop "$app"
    app=""
    # A copy on another desktop stops it as a copy here does.
    label="example, silent, a copy on another desktop"
    start_copy_elsewhere
    run_example 7
    grep -q '^close' "$work/far.log" && fail "$label: the copy was asked to close"
    stop_copy_elsewhere

    # Nothing is installed, for each reason in turn.
    mkdir -p "$root/Keyless/Users/BOB_$tag"
    for reason in "mail in an out-basket:Mail:6" "no user keyed for this account:Keyless:5" \
                  "no registered folder::4"; do
        label="example, silent, ${reason%%:*}"
        folder=${reason#*:}
        folder=${folder%:*}
        register "${folder:+$winroot\\$folder}"
        run_example "${reason##*:}"
    done
    find "$root" -name ADDON.INI | grep -q . && fail "example: it installed where it stopped"

    # A DLL that does not load: the checks cannot run.
    label="example, silent, the checks cannot run"
    register "$winroot\\Clean"
    printf 'not a DLL' >"$work/not-a-dll.dll"
    rm -f "$example_dir/Pakrel2AddonSetup.exe"
    (cd "$example_dir" && "$makensis" -V2 "-DDLL_FILE=$work/not-a-dll.dll" example.nsi) >"$work/makensis.out" 2>&1 ||
        { fail "$label: makensis:"; cat "$work/makensis.out"; }
    run_example 3
    [ -e "$addon" ] && fail "$label: it installed"

    if [ -n "$old_path" ]; then register "$old_path"; else register ""; fi
fi

if [ "$failures" -eq 0 ]; then echo "NSIS include checks passed"; else exit 1; fi
