#!/usr/bin/env bash
# The NSIS include: installers built with makensis from nsis_checks.nsi, ANSI and Unicode, call
# every macro of integrations/nsis/CHKPK2.nsh under Wine against sample installations laid out
# here, and write down what they got: the answers, the list cut to an NSIS string at a whole
# name, the registered folder (the machine's, and the current user's alone), folders named
# outside the ANSI code page, "error" without the DLL, the registers as they were, and the
# plug-ins folder removed when each installer ends. The running-copy check runs silently (no
# dialog, no wait: 1 while a stand-in copy runs, here or on another desktop, and 0 with none,
# even beside a message-only window of the class) and interactively, the dialog answered from
# outside. An installer may define the include's settings before it; a 64-bit one must not
# compile. What every run must have written is in support/nsis_checks.sh (run_checks).
#   nsis_include_test.sh RUNNER BIN_DIR SOURCE_DIR MAKENSIS
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
src=$3      # the source tree
makensis=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/nsis_include_test"
results=$work/results
mkdir -p "$results"
tag=N$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"
. "$here/support/nsis_checks.sh"

# The clean installation: ALICE and CAROL have keys, BOB has none, DAVE is a file. Mail waits in
# BOB's out-basket. Under a name code page 1252 cannot spell, mail waits; under the name its best
# fit gives, none does and another user is listed. A name the code page spells holds mail as well.
root="$work/sample installs"
sample_layout "$root" "Clean/Users/ALICE_$tag/" "Clean/Users/BOB_$tag/" "Clean/Users/CAROL_$tag/" "Clean/Users/DAVE_$tag" \
    "Mail/Users/ALICE_$tag/" "Mail/Users/BOB_$tag/OUTBASKT.TXT" \
    "Ωmega/Users/ALICE_$tag/" "Ωmega/Users/BOB_$tag/OUTBASKT.TXT" "Omega/Users/CAROL_$tag/" \
    "Ärende/Users/ALICE_$tag/" "Ärende/Users/BOB_$tag/OUTBASKT.TXT"
# Many users, all keyed, names of 9 to 38 characters: the list is far longer than an NSIS
# string holds.
keyed=("ALICE_$tag" "CAROL_$tag")
filler=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ
for i in $(seq 10 69); do
    keyed+=("U${i}_$tag${filler:0:$(( (i * 7) % 31 ))}")
    sample_layout "$root/Many" "Users/${keyed[-1]}/"
done
winroot=$(windows_path "$root")
sample_keys ADD "${keyed[@]}"
# One case registers the clean installation for the current user alone, and takes that away at
# its end; when an installer did not get there, the trap does.
forget_user_registration() {
    "$run" reg delete 'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe' /f \
        </dev/null >/dev/null 2>&1
}
undo forget_user_registration
library_answers

for charset in false true; do
    label="Unicode $charset"
    exe=$work/checks-$charset.exe
    build_checks "$exe" || continue

    # No copy runs, but a message-only window of the class exists: silently 0, at once.
    label="Unicode $charset, silent, no copy"
    run_checks "$exe" /S /MESSAGEONLY
    expect silent yes
    [ "$(result messageonly)" != 0 ] || fail "$label: no message-only window was made"
    expect running 0
    expect copies ""

    # A copy runs: silently 1, no dialog, and the copy is left alone.
    label="Unicode $charset, silent, a copy"
    start_copy
    answer checker "Pakrel2 Checker" escape
    run_checks "$exe" /S
    answered checker && fail "$label: the running-copy dialog was shown"
    expect silent yes
    expect running 1
    expect_copies $'here\t[0-9]+\tPakrel2 \\(stand-in\\)'
    copy_untouched || fail "$label: the copy was asked to close, or ended"

    # Interactively the dialog is shown: Exit leaves the copy running and the answer is 1; then
    # OK closes it and it is 0.
    label="Unicode $charset, interactive, Exit"
    answer checker "Pakrel2 Checker" escape
    run_checks "$exe"
    answered checker || fail "$label: press-key found no dialog"
    expect silent no
    expect running 1
    copy_untouched || fail "$label: the copy was asked to close after Exit, or ended"
    # OK in the installer's language: a German installer's dialog speaks German.
    label="Unicode $charset, interactive, German, OK"
    answer checker "Pakrel2 Checker" enter --texts
    run_checks "$exe" /LANG=1031
    answered checker || fail "$label: press-key found no dialog"
    expect_dialog_texts "Pakrel2 läuft" "Beenden"
    expect running 0
    copy_closed

    # A copy on another desktop is a copy all the same: silently 1, and it is left alone.
    label="Unicode $charset, silent, a copy on another desktop"
    start_copy_elsewhere
    run_checks "$exe" /S
    expect running 1
    expect_copies $'desktop\t[0-9]+\tPakrel2 \\(stand-in\\)'
    far_copy_untouched || fail "$label: the copy was asked to close"
    stop_copy_elsewhere

    # Every setting defined before the include, each other than its default: the same answers.
    # Run with its page: the settings leave the details out.
    label="Unicode $charset, settings"
    build_checks "$work/settings-$charset.exe" -DSETTINGS || continue
    details_on=0
    run_checks "$work/settings-$charset.exe"
    details_on=1
    expect running 0
done

# A 64-bit installer stops makensis with the include's error, whether the target is set before
# the include or after it.
label="64-bit"
refuses_64_bit before
refuses_64_bit after

finish "NSIS include checks passed"
