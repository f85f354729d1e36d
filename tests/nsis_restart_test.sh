#!/usr/bin/env bash
# The NSIS include's ${CHKPK2_ClosePakrel2} and ${CHKPK2_RestartPakrel2}, and the example's
# /CLOSEPAKREL2, in installers built with makensis, ANSI and Unicode, run under Wine.
#
# As Wine has it: every process runs elevated, so the copies ran elevated, and the restart never
# starts such a copy again (result 1, the record used up). A stand-in copy whose file lies in a
# folder named outside the ANSI code page, started with an argument outside it too, is closed
# and the record passes through the include unchanged; the example run silently with
# /CLOSEPAKREL2 closes it without asking and installs, and without the switch stops and leaves it.
#
# As the person has it: a shim (tests/shims/installer_person.cpp), loaded into the installer
# before it runs, plays the person's unelevated token each time the installer loads CHKPK2.dll;
# everything else is real: the installers, the include, the DLL, the copies (the installation's
# own Pakrel232.exe, each started in a folder of its own with arguments and a show state), the
# person's answers (press-key), the file in use (a program that keeps it open), the reboot
# (wineboot --restart carries out the files NSIS replaces at the reboot). Played too: the logon
# after the reboot, which starts the person's RunOnce as the shell would (Wine's does not). The
# stories: six copies with long titles, folders and arguments, a record far longer than an NSIS
# string, all started again as they ran; the install aborted after the closing, a file in use
# and the person's Abort, the person's cancel beside MUI2's abort warning (No first, then Yes):
# the copies come back, once, when the installer ends; the example with a file in use: exit
# 3010, no copy started from the old files, each put in the person's RunOnce, and after the
# reboot and the logon the new file is there and the copies are back; the example's own words
# in English, German and Japanese.
#   nsis_restart_test.sh RUNNER BIN_DIR SOURCE_DIR MAKENSIS PACKAGE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
src=$3      # the source tree
makensis=$4
package=$5  # the unpacked package
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/nsis_restart_test"
mkdir -p "$work/results"
tag=R$$
. "$here/support/sample_installation.sh"

# The copy's file, in a folder code page 1252 cannot spell.
app="$work/Ωmega Pakrel2"
mkdir -p "$app"
cp "$bin/pk2app.exe" "$app/Pakrel232.exe"
end_copies() { "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1; }
undo end_copies
log="$work/restart.log"
starts() { grep -c '^started' "$log" 2>/dev/null; }
# start_named_copy: the copy, started with an argument outside the code page; up once it has
# logged its start.
start_named_copy() {
    rm -f "$log"
    (cd "$work" && exec "$run" "$(windows_path "$app/Pakrel232.exe")" --mode close --log "$(windows_path "$log")" \
        --lifetime 300000 --log-start --title "Ωmega ledger" </dev/null >/dev/null 2>&1) &
    copy=$!
    for _ in $(seq 200); do grep -q '^started' "$log" 2>/dev/null && return; sleep 0.05; done
    fail "$label: the stand-in copy did not start"
}

for unicode in true false; do
    label="the include, Unicode $unicode"
    exe="$work/restart-$unicode.exe"
    if ! "$makensis" -V2 "-X!addincludedir $src/integrations/nsis" -DUNICODE=$unicode \
        "-DOUT=$exe" "-DDLL_PATH=$(windows_path "$bin/CHKPK2.dll")" "-DRESULTS=$(windows_path "$work/results")" \
        "$here/nsis_restart.nsi" >"$work/makensis.out" 2>&1; then
        fail "$label: makensis:"; cat "$work/makensis.out"; continue
    fi
    start_named_copy
    printf 'quiet' >"$work/results/mode.txt"
    printf 'restart' >"$work/results/story.txt"
    run_installer "$exe"
    [ "$status" = 0 ] || fail "$label: the installer exits $status"
    results=$(tr -d '\r' <"$work/results/results.txt" 2>/dev/null)
    value() { sed -n "s/^$1 //p" <<<"$results"; }
    [ "$(value close)" = 0 ] || fail "$label: ClosePakrel2 quiet gave '$(value close)'"
    grep -q '^P2R2;11,.*Pakrel232\.exe,.*--title ~0022~03A9mega ledger~0022,.*![0-9A-F]\{32\}$' <<<"$(value recorded)" ||
        fail "$label: the include kept no record: '$(value recorded)'"
    LC_ALL=C grep -q '[^ -~]' <<<"$(value recorded)" && fail "$label: the record holds bytes outside ASCII"
    [ "$(value restart)" = 1 ] || fail "$label: RestartPakrel2 gave '$(value restart)', expected 1 for a copy that ran elevated"
    [ -z "$(value after)" ] || fail "$label: the record was not used up: '$(value after)'"
    [ "$(value again)" = 0 ] || fail "$label: a second restart gave '$(value again)'"
    [ "$(value registers)" = kept ] || fail "$label: the registers were changed"
    [ "$(starts)" = 1 ] || fail "$label: a copy that ran elevated came back:"$'\n'"$(cat "$log")"
    stop "$copy"
    end_copies
done

# The example, where it lies in the unpacked package, run silently on an installation whose
# first user it installs for.
root="$work/sample"
sample_layout "$root" "Users/ALICE_$tag/"
sample_keys ADD "ALICE_$tag"
sample_register "$(windows_path "$root")"
example=$package/nsis
forget_build() { rm -f "$example/Pakrel2AddonSetup.exe"; }
undo forget_build
(cd "$example" && "$makensis" -V2 example.nsi) >"$work/makensis.out" 2>&1 || { fail "makensis example.nsi:"; cat "$work/makensis.out"; }

label="the example, silent, a copy"
start_named_copy
run_installer "$example/Pakrel2AddonSetup.exe" /S
[ "$status" = 7 ] || fail "$label: the example exits $status, expected 7"
[ "$(grep -c '^close' "$log")" = 0 ] && [ "$(starts)" = 1 ] || fail "$label: the copy was touched"
[ -e "$root/Users/ALICE_$tag/ADDON.INI" ] && fail "$label: it installed"

label="the example, silent, /CLOSEPAKREL2, a copy"
run_installer "$example/Pakrel2AddonSetup.exe" /S /CLOSEPAKREL2
[ "$status" = 0 ] || fail "$label: the example exits $status, expected 0"
grep -q '^Enabled=1' "$root/Users/ALICE_$tag/ADDON.INI" 2>/dev/null || fail "$label: it did not install"
[ "$(grep -c '^close' "$log")" = 1 ] || fail "$label: the copy was not asked to close once"
[ "$(starts)" = 1 ] || fail "$label: a copy that ran elevated came back:"$'\n'"$(cat "$log")"
stop "$copy"
end_copies


# ---- As the person has it

# awaited NAME: the person's answer NAME was given: press-key, which waits for its window with a
# bound of its own, has ended having pressed its key.
awaited() { wait "${sample_answers[$1]}" 2>/dev/null; grep -q '^pressing ' "$work/$1.out" 2>/dev/null; }

shim=$(windows_path "$bin/installer_person.dll")
# as_person EXE ARGS...: the installer, started with the shim, as run_installer runs one.
as_person() { run_installer "$bin/run_shimmed.exe" "$shim" "$(windows_path "$1")" "${@:2}"; }

# The installation: registered, its own Pakrel232.exe; the copies' folders are their own.
inst="$work/Pakrel2 app"
mkdir -p "$inst" "$work/copies"
cp "$bin/pk2app.exe" "$inst/Pakrel232.exe"
sample_register "$(windows_path "$inst")"
long=$(printf 'Ledger%.0s' $(seq 30)) # 180 characters

# start_copies N [pk2app options...]: N copies of the installation's image, each in a folder of
# its own (long names), with a long title and its own log, copy1.log ...; up once each logged.
copies=0
start_copies() {
    local n=$1 i
    shift
    copies=$n
    for ((i = 1; i <= n; i++)); do
        local folder="$work/copies/$i $long"
        mkdir -p "$folder"
        rm -f "$work/copy$i.log"
        (cd "$folder" && exec "$run" "$(windows_path "$inst/Pakrel232.exe")" --mode close \
            --log "$(windows_path "$work/copy$i.log")" --log-start --lifetime 300000 "$@" \
            --title "Copy $i of the person's, $long" </dev/null >/dev/null 2>&1) &
    done
    for ((i = 1; i <= n; i++)); do
        for _ in $(seq 400); do grep -q '^started' "$work/copy$i.log" 2>/dev/null && break; sleep 0.05; done
        grep -q '^started' "$work/copy$i.log" 2>/dev/null || fail "$label: copy $i did not start"
    done
}
started() { grep -c '^started' "$work/copy$1.log" 2>/dev/null; }
# A process of copy I runs now: a process started again exists once the restart's call is over.
runs() { pgrep -a -f Pakrel232 | grep -qF -- "$(windows_path "$work/copy$1.log")"; }
# back I: copy I was started again once, with the arguments, the folder and the show state it had
# (its log holds two starts, the second as the first); waits for its start with a bound.
back() {
    local i=$1
    for _ in $(seq 400); do [ "$(started "$i")" -ge 2 ] && break; sleep 0.05; done
    [ "$(started "$i")" = 2 ] || { fail "$label: copy $i was started $(($(started "$i") - 1)) times again"; return; }
    local how
    how=$(grep -E '^(arguments|folder|shown) ' "$work/copy$i.log")
    [ "$(sed -n 1,3p <<<"$how")" = "$(sed -n 4,6p <<<"$how")" ] ||
        fail "$label: copy $i came back otherwise:"$'\n'"$how"
}
all_back() { local i; for ((i = 1; i <= copies; i++)); do back "$i"; done; }
closed_each() {
    local i
    for ((i = 1; i <= copies; i++)); do
        [ "$(grep -c '^close' "$work/copy$i.log")" = 1 ] || fail "$label: copy $i was not closed once"
    done
}
end_all() { end_copies; local i; for ((i = 1; i <= copies; i++)); do for _ in $(seq 100); do runs "$i" || break; sleep 0.05; done; done; }

build_checks() { # build_checks EXE UNICODE [MAKENSIS OPTIONS...]
    "$makensis" -V2 "-X!addincludedir $src/integrations/nsis" -DUNICODE=$2 "-DOUT=$1" "${@:3}" \
        "-DDLL_PATH=$(windows_path "$bin/CHKPK2.dll")" "-DRESULTS=$(windows_path "$work/results")" \
        "$here/nsis_restart.nsi" >"$work/makensis.out" 2>&1 && return
    fail "makensis nsis_restart.nsi $*:"; cat "$work/makensis.out"; return 1
}
# story STORY: what the next run of the checks' installer does.
story() { printf '%s' "$1" >"$work/results/story.txt"; printf quiet >"$work/results/mode.txt"; }
results() { tr -d '\r' <"$work/results/results.txt" 2>/dev/null; }
value() { sed -n "s/^$1 //p" <<<"$(results)"; }
noted() { grep -qx "$1" <<<"$(results)"; }

for unicode in true false; do
    label="as the person, Unicode $unicode, six copies"
    exe="$work/person-$unicode.exe"
    build_checks "$exe" $unicode || continue
    start_copies 6
    story restart
    as_person "$exe"
    [ "$status" = 0 ] || fail "$label: the installer exits $status"
    [ "$(value close)" = 0 ] || fail "$label: ClosePakrel2 quiet gave '$(value close)'"
    # The record is far longer than an NSIS string: $CHKPK2_Restart shows its beginning.
    shown=$(value recorded)
    [ "${#shown}" = 1023 ] && [ "${shown:0:5}" = "P2R2;" ] ||
        fail "$label: \$CHKPK2_Restart shows ${#shown} characters: '${shown:0:60}'"
    [ "$(value restart)" = 0 ] || fail "$label: RestartPakrel2 gave '$(value restart)'"
    [ -z "$(value after)" ] || fail "$label: the record was not used up: '$(value after)'"
    [ "$(value again)" = 0 ] || fail "$label: a second restart gave '$(value again)'"
    [ "$(value registers)" = kept ] || fail "$label: the registers were changed"
    closed_each
    all_back
    end_all
done

exe="$work/person-true.exe"
label="as the person, two closings before the restart"
rm -f "$work/results/go.txt" "$work/results/results.txt"
start_copies 2
story twice
(as_person "$exe"; exit "$status") &
installer=$!
for _ in $(seq 1200); do grep -q '^recorded' "$work/results/results.txt" 2>/dev/null && break; sleep 0.05; done
closed_each
# A third copy, started once the first closing is over, closed by the second.
rm -f "$work/copy3.log"
(cd "$work/copies" && exec "$run" "$(windows_path "$inst/Pakrel232.exe")" --mode close \
    --log "$(windows_path "$work/copy3.log")" --log-start --lifetime 300000 </dev/null >/dev/null 2>&1) &
for _ in $(seq 400); do grep -q '^started' "$work/copy3.log" 2>/dev/null && break; sleep 0.05; done
: >"$work/results/go.txt"
wait "$installer"
status=$?
[ "$status" = 0 ] || fail "$label: the installer exits $status"
[ "$(value close2)" = 0 ] || fail "$label: the second ClosePakrel2 gave '$(value close2)'"
[ "$(value restart)" = 0 ] || fail "$label: RestartPakrel2 gave '$(value restart)'"
[ -z "$(value after)" ] || fail "$label: a record was not used up: '$(value after)'"
[ "$(value again)" = 0 ] || fail "$label: a second restart gave '$(value again)'"
copies=3
closed_each
all_back
end_all

label="as the person, the install aborted after the closing"
start_copies 2 --minimized
story abort
as_person "$exe"
[ "$status" = 2 ] || fail "$label: the installer exits $status, expected 2"
noted failed || fail "$label: the installer's own .onInstFailed function was not called"
[ -z "$(value restart)" ] || fail "$label: the section went on after Abort"
closed_each
all_back
end_all

label="as the person, a file in use, Abort"
: >"$work/results/held.dat"
(exec "$run" "$bin/pk2app.exe" --no-window --hold "$(windows_path "$work/results/held.dat")" \
    --log "$(windows_path "$work/holder.log")" --lifetime 300000 </dev/null >/dev/null 2>&1) &
holder=$!
for _ in $(seq 200); do grep -q '^holding' "$work/holder.log" 2>/dev/null && break; sleep 0.05; done
start_copies 2
story file
answer abort "CHKPK2 restart checks Setup" enter --page "Error opening file for writing"
answer close "CHKPK2 restart checks Setup: Completed" enter
as_person "$exe"
answered abort close || fail "$label: the person's answers were not asked for"
[ "$status" = 2 ] || fail "$label: the installer exits $status, expected 2"
noted failed && noted guiend || fail "$label: the installer's own functions after the include's were not called: $(results)"
[ -s "$work/results/held.dat" ] && fail "$label: the file in use was written"
closed_each
all_back
end_all
stop "$holder"

label="as the person, MUI2, cancelled after the closing"
mui="$work/person-mui.exe"
if build_checks "$mui" true -DMUI; then
    start_copies 2 --maximized
    story cancel
    # Next on the welcome page closes the copies; Cancel on the next, No to MUI2's question, and
    # the installer goes on with the copies closed; Cancel again, Yes, and the installer ends.
    caption="CHKPK2 restart checks Setup"
    answer welcome "$caption" enter --page "Welcome to"
    (as_person "$mui"; exit "$status") &
    installer=$!
    awaited welcome || fail "$label: the welcome page did not come"
    answer cancel "$caption " escape --delay 1000
    awaited cancel || fail "$label: the next page did not come"
    answer no "$caption" tab --page "Are you sure"
    awaited no && answer no2 "$caption" space --page "Are you sure" && awaited no2 ||
        fail "$label: MUI2's question did not come"
    answer cancel "$caption " escape --delay 1000
    awaited cancel || fail "$label: the installer did not go on after No"
    [ "$(started 1)" = 1 ] && [ "$(started 2)" = 1 ] && ! runs 1 && ! runs 2 ||
        fail "$label: a copy came back while the installer went on"
    answer yes "$caption" enter --page "Are you sure"
    awaited yes || fail "$label: MUI2's question did not come again"
    wait "$installer"
    status=$?
    [ "$status" = 1 ] || fail "$label: the installer exits $status, expected 1"
    [ "$(value close)" = 0 ] || fail "$label: ClosePakrel2 quiet gave '$(value close)'"
    noted guiend || fail "$label: the installer's own .onGUIEnd function was not called"
    closed_each
    all_back
    end_all
fi

# ---- The example, as the person: a file in use waits for the reboot

run_once_key='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
# The RunOnce values the restart put there: "NAME<TAB>DATA" a line.
run_once() {
    "$run" reg query "$run_once_key" </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *\(Pakrel2 restart [^ ]*\) *REG_SZ *\(.*\)$/\1\t\2/p'
}
forget_run_once() { run_once | while IFS=$'\t' read -r name _; do "$run" reg delete "$run_once_key" /v "$name" /f </dev/null >/dev/null 2>&1; done; }
undo forget_run_once
pending_key='HKLM\System\CurrentControlSet\Control\Session Manager'
pending() { "$run" reg query "$pending_key" /v PendingFileRenameOperations </dev/null 2>/dev/null | tr -d '\r'; }
# The replacements this test leaves waiting are taken away again, when none waited before it.
forget_pending() { "$run" reg delete "$pending_key" /v PendingFileRenameOperations /f </dev/null >/dev/null 2>&1; }
[ -n "$(pending)" ] || undo forget_pending

users="$inst/Users/ALICE_$tag"
mkdir -p "$users"
sample_keys ADD "ALICE_$tag"
addon="$users/ADDON.INI"
printf '[Addon]\r\nEnabled=0\r\n' >"$addon"
hold_addon() {
    (exec "$run" "$bin/pk2app.exe" --no-window --hold "$(windows_path "$addon")" \
        --log "$(windows_path "$work/holder.log")" --lifetime 300000 </dev/null >/dev/null 2>&1) &
    holder=$!
    rm -f "$work/holder.log"
    for _ in $(seq 200); do grep -q '^holding' "$work/holder.log" 2>/dev/null && return; sleep 0.05; done
    fail "$label: the file could not be held"
}

label="the example as the person, /S /CLOSEPAKREL2, a file in use"
hold_addon
# Short arguments: a RunOnce line holds 259 characters.
copies=2
for i in 1 2; do
    rm -f "$work/copy$i.log"
    (cd "$work/copies" && exec "$run" "$(windows_path "$inst/Pakrel232.exe")" \
        --log "$(windows_path "$work/copy$i.log")" --log-start --lifetime 300000 </dev/null >/dev/null 2>&1) &
    for _ in $(seq 400); do grep -q '^started' "$work/copy$i.log" 2>/dev/null && break; sleep 0.05; done
done
as_person "$example/Pakrel2AddonSetup.exe" /S /CLOSEPAKREL2
# 3010, of which a Unix exit status holds the low byte.
[ "$status" = $((3010 % 256)) ] || fail "$label: the example exits $status, expected 3010 (low byte $((3010 % 256)))"
closed_each
for i in 1 2; do
    ! runs $i && [ "$(started $i)" = 1 ] || fail "$label: copy $i was started from the files the reboot replaces"
done
grep -q 'Enabled=0' "$addon" || fail "$label: the file in use was written"
entries=$(run_once)
[ "$(wc -l <<<"$entries")" = 2 ] || fail "$label: the person's RunOnce holds: $entries"
for i in 1 2; do
    grep -qF "$(windows_path "$work/copy$i.log")" <<<"$entries" || fail "$label: copy $i is not in the person's RunOnce"
done
grep -qi 'ADDON.INI.new' <<<"$(pending)" || fail "$label: no replacement waits for the reboot: $(pending)"

label="the reboot and the logon after it"
stop "$holder"
end_all
bounded 120 "$run" wineboot --restart </dev/null >/dev/null 2>&1 || fail "$label: wineboot --restart failed"
grep -q 'Enabled=1' "$addon" && [ ! -e "$addon.new" ] || fail "$label: the reboot did not put the new file in place"
# The logon: each of the person's RunOnce lines removed and run, as the shell does.
while IFS=$'\t' read -r name line; do
    [ -n "$name" ] || continue
    "$run" reg delete "$run_once_key" /v "$name" /f </dev/null >/dev/null 2>&1
    printf '@start "" %s\r\n' "$line" >"$work/logon.cmd"
    "$run" cmd /c "$(windows_path "$work/logon.cmd")" </dev/null >/dev/null 2>&1
done <<<"$entries"
for i in 1 2; do
    for _ in $(seq 400); do [ "$(started $i)" -ge 2 ] && break; sleep 0.05; done
    [ "$(started $i)" = 2 ] || fail "$label: copy $i did not start at the logon"
    [ "$(grep '^arguments ' "$work/copy$i.log" | uniq | wc -l)" = 1 ] ||
        fail "$label: copy $i started with other arguments:"$'\n'"$(cat "$work/copy$i.log")"
done
[ -z "$(run_once)" ] || fail "$label: RunOnce values are left"
end_all

# ---- The example's own words, in the installer's language

# Each run interactively, in the language Windows displays (the locale Wine takes it from), on
# the installation with a file in use and no copy: Install on the user page, then the example's
# own word on the reboot, then Close. press-key reads the captions in the ANSI code page of the
# same locale.
for language in C de_DE ja_JP; do
    label="the example in ${language%_*}, a file in use"
    case $language in
    C) setup="Pakrel2 Add-on Setup" done=": Completed"
        words="A file of the add-on is in use: it is replaced when Windows restarts. Restart Windows to finish the installation." ;;
    de_DE) setup="Installation von Pakrel2 Add-on" done=": Fertig"
        words="Eine Datei des Add-ons wird gerade verwendet und wird beim Neustart von Windows ersetzt. Starten Sie Windows neu, um die Installation abzuschließen." ;;
    ja_JP) setup="Pakrel2 Add-on セットアップ" done=":完了"
        words="アドオンのファイルが使用中のため、Windows の再起動時に置き換えられます。インストールを完了するには Windows を再起動してください。" ;;
    esac
    printf '[Addon]\r\nEnabled=0\r\n' >"$addon"
    hold_addon
    # Only Wine's programs read the locale; this shell may not have it.
    { export LC_ALL=$language.UTF-8; } 2>/dev/null
    answer install "$setup" enter
    (as_person "$example/Pakrel2AddonSetup.exe"; exit "$status") &
    installer=$!
    awaited install || fail "$label: the user page did not come"
    answer word "$setup" enter --texts --page "${words:0:6}"
    awaited word || fail "$label: the example's word on the reboot did not come"
    answer close "$setup$done" enter
    awaited close || fail "$label: the last page did not come"
    wait "$installer"
    status=$?
    { export LC_ALL=C.UTF-8; } 2>/dev/null
    [ "$status" = $((3010 % 256)) ] || fail "$label: the example exits $status, expected 3010 (low byte $((3010 % 256)))"
    tr -d '\r' <"$work/word.out" | grep -qxF "text: $words" || fail "$label: the example said:"$'\n'"$(cat "$work/word.out")"
    stop "$holder"
done

finish "NSIS restart checks passed"
