# Sourced by the shell tests that run Windows programs on sample installations of Pakrel2 laid
# out in the prefix: Windows names of this machine's paths, the users' keys, the registration
# saved first and restored when the test ends, a stand-in copy of the application, and whether
# press-key answered. The test sets run (the Wine runner), bin (the folder of pk2app.exe) and
# work (its own folder), and defines fail; its cleanup calls sample_cleanup.

# A path of this machine as Windows programs name it, through Wine's Z: drive.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# Ends a background program of the test that is still running.
stop() { [ -n "$1" ] || return 0; kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# press_key_answered PID OUTPUT: 0 when the press-key run in PID, writing to OUTPUT, found its
# dialog and pressed its key; it is ended otherwise. press-key names the key before it presses
# it, so an answer given is known by that line however slowly press-key then ends itself.
press_key_answered() {
    if ! grep -q '^pressing ' "$2" 2>/dev/null; then
        stop "$1"; return 1
    fi
    wait "$1"
}

sample_users=()
# sample_keys ADD|REMOVE USER...: one key under HKCU\Software\Morvex\Pakrel2 for each user, in
# one import; a REGEDIT4 file is read in the ANSI code page (1252), the users are named in UTF-8.
sample_keys() {
    local prefix='' user
    [ "$1" = REMOVE ] && prefix=-
    shift
    [ -n "$prefix" ] || sample_users+=("$@")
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

# The copy ended, the keys removed, the registration as it was.
sample_cleanup() {
    stop "$copy"
    [ ${#sample_users[@]} = 0 ] || sample_keys REMOVE "${sample_users[@]}"
    if [ -n "$sample_saved_path" ]; then
        sample_register "$sample_saved_path"
    else
        "$run" reg delete "$sample_app_paths" /v Path /f </dev/null >/dev/null 2>&1
    fi
}
