#!/usr/bin/env bash
# The NSIS include's ${CHKPK2_ClosePakrel2} and ${CHKPK2_RestartPakrel2}, and the example's
# /CLOSEPAKREL2: installers built with makensis, ANSI and Unicode, close a stand-in copy of
# Pakrel2 whose file lies in a folder named outside the ANSI code page and which was started with
# an argument outside it too; the record passes through an NSIS string unchanged. Wine runs every
# process elevated, so the copy ran elevated: the restart never starts such a copy again (result
# 1, the record used up), and the copy stays closed. The example run silently with /CLOSEPAKREL2
# closes the copy without asking and installs; without the switch it stops and leaves the copy
# alone. (The restart test plays the person's unelevated copies and sees them come back.)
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

finish "NSIS restart checks passed"
