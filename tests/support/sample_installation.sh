# Sourced, after harness.sh, by the shell tests that run Windows programs on sample installations
# of Pakrel2 laid out in the prefix: the layout of a sample installation, the users' keys, the
# registration, stand-in copies of the application (on this desktop and on one of their own), a
# person's answers given with press-key, the library's own answers through the stand-in host, and
# NSIS installers with their plug-ins folders. The test sets run (the Wine runner), bin (the
# folder of pk2app.exe, pk2host.exe and press-key.exe) and work (its work folder); the failures
# it reports name $label.
#
# What these helpers change on the machine is undone through the harness's exit trap: the
# programs they started end with the test's, the plug-ins folders are removed, the keys removed
# and the registration put back as it was, after the test's own undo steps.
[ -n "${harness_loaded-}" ] || { echo "FAIL: source tests/support/harness.sh before sample_installation.sh"; exit 1; }

# sample_layout ROOT ENTRY...: a sample installation under ROOT; an entry ending in / is a
# folder, any other an empty file (such as Users/BOB/OUTBASKT.TXT, mail waiting), its folders
# made with it.
sample_layout() {
    local root=$1 entry
    shift
    for entry in "$@"; do
        if [[ $entry == */ ]]; then
            mkdir -p "$root/$entry"
        else
            mkdir -p "$(dirname "$root/$entry")"
            : >"$root/$entry"
        fi
    done
}

# A person's answer, in the background: press-key waits for a window with the caption, then
# presses the key; press-key's own options may follow. Its output goes to $work/NAME.out.
declare -A sample_answers=()
answer() { # answer NAME CAPTION KEY [press-key options...]
    local name=$1 caption=$2 key=$3
    shift 3
    rm -f "$work/$name.out"
    (exec "$run" "$bin/press-key.exe" "$caption" "$key" --wait 120000 --delay 500 "$@" \
        </dev/null >"$work/$name.out" 2>&1) &
    sample_answers[$name]=$!
}
# answered [NAME...]: 0 when each answer named (each one pending, when none is named) was given;
# those not given are ended. press-key names the key before it presses it, so an answer given
# is known by that line however slowly press-key then ends itself.
answered() {
    local name given=0
    [ $# -gt 0 ] || set -- "${!sample_answers[@]}"
    for name in "$@"; do
        if grep -q '^pressing ' "$work/$name.out" 2>/dev/null; then
            wait "${sample_answers[$name]}" || given=1
        else
            stop "${sample_answers[$name]}"
            given=1
        fi
        unset "sample_answers[$name]"
    done
    return $given
}

sample_users=()
sample_remove_keys() { [ ${#sample_users[@]} = 0 ] || sample_keys REMOVE "${sample_users[@]}"; }
# sample_keys ADD|REMOVE|PUT_BACK USER...: one key under HKCU\Software\Morvex\Pakrel2 for each
# user, in one import; those ADD makes are removed when the test ends, PUT_BACK makes again keys
# that were there before it. A REGEDIT4 file is read in the ANSI code page (1252), the users are
# named in UTF-8.
sample_keys() {
    local prefix='' user
    [ "$1" = REMOVE ] && prefix=-
    [ "$1" = ADD ] && sample_users+=("${@:2}")
    shift
    { echo REGEDIT4; for user in "$@"; do
        printf '\n[%sHKEY_CURRENT_USER\\Software\\Morvex\\Pakrel2\\%s]\n' "$prefix" "$user"; done
    } | iconv -f UTF-8 -t CP1252 >"$work/keys.reg"
    "$run" regedit /s "$(windows_path "$work/keys.reg")" </dev/null >/dev/null 2>&1
}

sample_app_paths='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe'
sample_saved_path=$("$run" reg query "$sample_app_paths" /v Path </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path *REG_SZ *//p')
# Registers the folder (a Windows path) as the application's.
sample_register() { "$run" reg add "$sample_app_paths" /v Path /d "$1" /f </dev/null >/dev/null 2>&1; }
# Takes the registration away: no folder is registered.
sample_unregister() { "$run" reg delete "$sample_app_paths" /v Path /f </dev/null >/dev/null 2>&1; }
# The registration as it was before the test.
sample_restore_registration() {
    if [ -n "$sample_saved_path" ]; then sample_register "$sample_saved_path"; else sample_unregister; fi
}

# The stand-in copy, closing on WM_CLOSE, logging to $work/copy.log; its process in $copy.
copy=""
start_copy() {
    rm -f "$work/copy.log"
    (exec "$run" "$bin/pk2app.exe" --mode close --log "$(windows_path "$work/copy.log")" --lifetime 300000 \
        </dev/null >/dev/null 2>&1) &
    copy=$!
    for _ in $(seq 200); do grep -q started "$work/copy.log" 2>/dev/null && return; sleep 0.05; done
    fail "the stand-in copy did not start"
}
# How many WM_CLOSE the copy received.
closes() { grep -c '^close' "$work/copy.log" 2>/dev/null; }
# The copy got no WM_CLOSE and still runs.
copy_untouched() { [ "$(closes)" = 0 ] && kill -0 "$copy" 2>/dev/null; }

# A stand-in copy under the application's own file name on a desktop of its own, where no window
# search of this desktop finds it; it logs to $work/far.log. Each desktop has a name of its own
# (Wine cannot make a desktop again once its explorer has ended) and is as large as the screen:
# under Wine its size becomes the screen size of every later program.
far_desktop="" # the explorer that made the desktop and runs the copy
desktops=0
start_copy_elsewhere() {
    rm -f "$work/far.log"
    [ "$desktops" != 0 ] || undo stop_copy_elsewhere
    cp "$bin/pk2app.exe" "$work/Pakrel232.exe"
    desktops=$((desktops + 1))
    (exec "$run" explorer "/desktop=chkpk2-${work##*/}-$$-$desktops,1024x768" "$(windows_path "$work/Pakrel232.exe")" \
        --mode close --log "$(windows_path "$work/far.log")" --lifetime 300000 </dev/null >/dev/null 2>&1) &
    far_desktop=$!
    for _ in $(seq 200); do grep -q '^started' "$work/far.log" 2>/dev/null && return; sleep 0.05; done
    fail "the stand-in copy on another desktop did not start"
}
# The copy on another desktop got no WM_CLOSE.
far_copy_untouched() { [ "$(grep -c '^close' "$work/far.log" 2>/dev/null)" = 0 ]; }
stop_copy_elsewhere() {
    [ -n "$far_desktop" ] || return 0
    "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1
    stop "$far_desktop"
    far_desktop=""
}

# The library's own answer for FOLDER, through the stand-in host's table of 4,096-byte values:
# host_var FOLDER USERLIST|FIRSTUSER, the list with "\r\n" between the names.
host_var() {
    "$run" "$bin/pk2host.exe" CHKPK2.dll LoadUserList "PK2DIR=$1" --param USERLIST </dev/null 2>&1 |
        tr -d '\r' | sed -n "s/^  %$2% = //p"
}

# NSIS installers make their plug-ins folder (ns*.tmp) in the prefix's temporary folder, found
# at the first run, and remove it when they end.
nsis_temp=""
plugins_folders() { find "$nsis_temp" -maxdepth 1 -type d -name 'ns*.tmp' -printf '%f\n'; }
# Those an installer that did not end left, here or before: Wine would remove them only when the
# prefix starts again.
remove_plugins_folders() {
    [ -n "$nsis_temp" ] || return 0
    plugins_folders | while IFS= read -r f; do rm -rf "${nsis_temp:?}/$f"; done
}
# run_installer EXE ARGS...: the installer, run for at most 120 s, its exit status in $status;
# no plug-ins folder is there before it and none after it.
run_installer() {
    local exe=$1
    shift
    if [ -z "$nsis_temp" ]; then
        nsis_temp=$("$run" cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
        nsis_temp=$("$run" winepath -u "$nsis_temp" </dev/null 2>/dev/null)
        nsis_temp=$(realpath -e "$nsis_temp") || fatal "no temporary folder of the prefix"
    fi
    remove_plugins_folders
    [ -z "$(plugins_folders)" ] || fail "$label: plug-ins folders before the run: $(plugins_folders)"
    bounded 120 "$run" "$exe" "$@" </dev/null >"$work/installer.out" 2>&1
    status=$?
    [ -z "$(plugins_folders)" ] || fail "$label: plug-ins folders left: $(plugins_folders)"
}

# Undone last, after the test's own steps (registered later, so run earlier): the registration,
# the keys, the plug-ins folders.
undo sample_restore_registration
undo sample_remove_keys
undo remove_plugins_folders
