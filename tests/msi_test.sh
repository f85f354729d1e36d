#!/usr/bin/env bash
# The MSI example, as an author builds and an administrator runs it: built with build-example.sh
# (wixl and msibuild) where it lies in the unpacked package, with CHKPK2MSI.dll one folder up,
# and installed with Wine's msiexec on sample installations laid out here. Without a user
# interface (/qn): with no copy of Pakrel2 it installs for the first user; with a stand-in copy
# running it stops and leaves the copy alone, or with PK2CLOSEQUIETLY=1 closes the copy without
# asking, installs and starts it again after InstallFinalize; with mail in an out-basket it stops.
# With the full user interface and a copy running, the person chooses Install in the package's
# dialog and then OK in the library's (the copy is closed and it installs) or Exit (it stops with
# its message). The properties are read back from the verbose log, and the folder and user from
# the registry values the package writes. Then the MSI page's own package: its fragment and the
# step after wixl, as the page shows them, built into a small package and installed with /qn and
# /qb. The steps are in support/msi_steps.sh.
#   msi_test.sh RUNNER BIN_DIR PACKAGE_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding pk2app.exe and press-key.exe
package=$3  # the unpacked package
src=$4      # the source tree, whose docs/msi.md holds the page's package
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/msi_test"
tag=M$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"
. "$here/support/msi_steps.sh"

# The clean installation: ALICE and CAROL have keys, BOB has none. In Mail, ALICE has mail. In
# Keyless, only BOB, who has no key, has a folder.
root="$work/sample installs"
sample_layout "$root" "Clean/Users/ALICE_$tag/" "Clean/Users/BOB_$tag/" "Clean/Users/CAROL_$tag/" \
    "Mail/Users/ALICE_$tag/OUTBASKT.TXT" "Keyless/Users/BOB_$tag/"
winroot=$(windows_path "$root")
sample_keys ADD "ALICE_$tag" "CAROL_$tag"
sample_register "$winroot\\Clean"
build_example

label="/qn, no copy"
install /qn
expect_status 0
expect_property PK2DIR "$winroot\\Clean"
expect_users "ALICE_$tag" "CAROL_$tag"
expect_property PK2OUTBASKETS 0
expect_property PK2RUNNING 0
expect_written Folder "$winroot\\Clean"
expect_written User "$first"
expect_action_lines "Pk2LoadUserList: PK2DIR=$winroot\\Clean; users: 2; PK2FIRSTUSER=$first" \
    "Pk2CheckOutBaskets: $winroot\\Clean: PK2OUTBASKETS=0, no user has mail in an out-basket" \
    "Pk2ClosePakrel2: UILevel 2, nobody is asked and nothing is closed (PK2CLOSEQUIETLY=1 closes without asking); PK2RUNNING=0: Pakrel2 is not running; PK2RESTART records no copy"
uninstall
! installed || fail "$label: the add-on is still installed after msiexec /x"

label="/qn, mail waiting"
install /qn "PK2DIR=$winroot\\Mail"
expect_status 67
expect_property PK2DIR "$winroot\\Mail"
expect_property PK2USERLIST "ALICE_$tag"
expect_property PK2OUTBASKETS 1
expect_not_installed
uninstall

label="/qn, a copy"
start_copy
answer checker "Pakrel2 Checker" escape
install /qn
answered && fail "$label: the running-copy dialog was shown"
# The copy left running, as the stop's message names it: where, its process id, its title.
[[ "$(property PK2COPIES)" =~ ^here$'\t'[0-9]+$'\t''Pakrel2 (stand-in)'$ ]] || fail "$label: PK2COPIES is '$(property PK2COPIES)'"
stopped_by_the_copy

label="full UI, a copy, Exit"
asked_running="Pk2ClosePakrel2: UILevel 5, the copies are asked about in the installer's window; PK2RUNNING=1: Pakrel2 is running; copies left running (PK2COPIES): 1; PK2RESTART records no copy"
install_with_full_ui_and_exit "$asked_running"
every_window_came install checker error
owned_by_the_package
expect_action_lines "$asked_running"
# The stop's box names the copy left running.
grep -q "^text: Pakrel2 is running. Close every copy of Pakrel2, then run this setup again. Still running: here"$'\t'"[0-9]*"$'\t''Pakrel2 (stand-in)' \
    <(tr -d '\r' <"$work/error.out") || fail "$label: the stop's box: $(cat "$work/error.out")"
stopped_by_the_copy

# The copy (not the registered installation's own image, which alone may come back) is closed
# and not started again after InstallFinalize: the package's follow-up tells the person so.
label="full UI, a copy, OK"
answer note "Windows Installer" enter --texts
install_with_full_ui enter
expect_status 0
every_window_came install checker note
owned_by_the_package
expect_property PK2RUNNING 0
copy_closed
grep -qxF "text: Pakrel2 could not be started again after the update. Please start it yourself." <(tr -d '\r' <"$work/note.out") ||
    fail "$label: the follow-up: $(cat "$work/note.out")"
case "$(restart_line)" in
*"a copy recorded could not be started again; the person is told (PK2RESTARTNOTE)") ;;
*) fail "$label: the restart's line is '$(restart_line)'" ;;
esac
expect_written User "$(property PK2FIRSTUSER)"
uninstall

# An unattended update: the copy (the registered installation's own Pakrel232.exe, which alone
# may come back) is closed without asking and recorded. Wine runs every process elevated, so
# the copy ran elevated: it is not started again after InstallFinalize, and the log says why.
label="/qn PK2CLOSEQUIETLY=1, a copy"
start_named_copy
install /qn PK2CLOSEQUIETLY=1
expect_status 0
expect_property PK2RUNNING 0
expect_property PK2RESTART ""
installed || fail "$label: it did not install"
named_copy_closed_not_back
expect_action_lines "Pk2ClosePakrel2: UILevel 2, PK2CLOSEQUIETLY=1: the copies are closed without asking; PK2RUNNING=0: Pakrel2 is not running; copies closed and recorded: 1; PK2RESTART records the copies to start again"
case "$(action_line Pk2RestartPakrel2)" in
"Pk2RestartPakrel2: the copy recorded as "*"Pakrel232.exe was not started: it ran with administrator rights; start Pakrel2 yourself; a copy recorded could not be started again") ;;
*) fail "$label: the log holds '$(action_line Pk2RestartPakrel2)'" ;;
esac
stop "$quiet_copy"
end_named_copies
uninstall

# The update fails after the closing: an action of the package's own, after InstallFiles, fails,
# and the installation rolls back. (A Cancel rolls back the same way on Windows; Wine's msiexec
# offers no Cancel while the script runs, and its msi neither cancels on a user interface's
# answer nor rolls back a script that an action ends with 1602.) The rollback action restarts the copy from the record the
# closing wrote into the script (under Wine it ran elevated, so its line says why it is not
# started); the restart after InstallFinalize never runs; nothing stays installed.
label="/qn PK2CLOSEQUIETLY=1, a copy, an action fails after InstallFiles"
expect_page_rollback_in_example
build_variant Failing "${failing_action[@]}"
start_named_copy
install --package "$variant_msi" /qn PK2CLOSEQUIETLY=1
expect_status 91 # 1627 under Wine (1603 on Windows), of which Wine gives the low byte
rolled_back_with_the_copy
stop "$quiet_copy"
end_named_copies
uninstall

# The update fails after the closing but before its script: nothing rolls back, and the exit
# action for a fatal error restarts the copy from the record (under Wine it ran elevated, so its
# line says why it is not started); nothing is installed, and the copy is tried once.
label="/qn PK2CLOSEQUIETLY=1, a copy, an action fails before the script"
build_variant FailingEarly "${failing_early_action[@]}"
start_named_copy
install --package "$variant_msi" /qn PK2CLOSEQUIETLY=1
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "$label: msiexec exits $status"
expect_not_installed
[ -z "$(rollback_line)" ] || fail "$label: a rollback ran: '$(rollback_line)'"
case "$(restart_line)" in
*"Pakrel232.exe was not started: it ran with administrator rights; "*) ;;
*) fail "$label: the restart's line is '$(restart_line)'" ;;
esac
[ "$(grep -c 'Pakrel232.exe was not started: it ran with administrator rights' "$work/install.txt")" = 1 ] ||
    fail "$label: the copy was tried other than once: $(grep '^Pk2RestartPakrel2: ' "$work/install.txt")"
named_copy_closed_not_back
stop "$quiet_copy"
end_named_copies
uninstall

# A package that restarts before the failure (its restart moved into the sequence before the
# files): the rollback finds the record used and starts nothing a second time.
label="/qn PK2CLOSEQUIETLY=1, a copy, restarted, then an action fails"
build_variant RestartedFailing "${failing_action[@]}" \
    "UPDATE InstallExecuteSequence SET Sequence=1503 WHERE Action='Pk2RestartPakrel2'"
start_named_copy
install --package "$variant_msi" /qn PK2CLOSEQUIETLY=1
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "$label: msiexec exits $status"
case "$(restart_line)" in
*"Pakrel232.exe was not started: it ran with administrator rights; "*) ;;
*) fail "$label: the restart's line is '$(restart_line)'" ;;
esac
[ "$(rollback_line)" = "Pk2RestartPakrel2: the installation rolls back; the record was not written by this installer's closing on this computer, or was used already; nothing was started; a copy recorded could not be started again" ] ||
    fail "$label: the rollback's line is '$(rollback_line)'"
named_copy_closed_not_back
stop "$quiet_copy"
end_named_copies
uninstall

# A file in use: another program has the add-on's settings file open, so the installer puts the
# new one in place at the reboot and ends with 3010 (194, its low byte). No copy is started from
# the files the reboot replaces: the restart puts the copies in the person's RunOnce instead
# (under Wine the copy ran elevated, so its line says why it is not), and says so. Wine's
# wineboot then carries out the replacement, as the reboot does.
label="/qn PK2CLOSEQUIETLY=1, a copy, the add-on's file in use"
hold_addon_file
start_named_copy
install /qn PK2CLOSEQUIETLY=1
expect_status 194
installed || fail "$label: it did not install"
case "$(restart_line)" in
"Pk2RestartPakrel2: the installation waits for a reboot to replace files in use, so nothing is started from the files it replaces: the copies are put in the person's RunOnce, to start at their next logon; the copy recorded as "*"Pakrel232.exe was not started: it ran with administrator rights; start Pakrel2 yourself; a copy recorded will not start again after the reboot") ;;
*) fail "$label: the restart's line is '$(restart_line)'" ;;
esac
named_copy_closed_not_back
pending_renames | grep -q 'PK2ADDON.INI' || fail "$label: no replacement at the reboot: $(pending_renames)"
stop "$quiet_copy"
end_named_copies
end_holder
bounded 120 "$run" wineboot </dev/null >/dev/null 2>&1
grep -q '^\[Addon\]' "$("$run" winepath -u "$(addon_file)" </dev/null 2>/dev/null)" ||
    fail "$label: the reboot did not put the new file in place"
uninstall

# The example built in German and in Japanese: its dialog, the library's and the stop's box
# speak the package's language, and the box names the copy left running. German with the full
# user interface (the person chooses Install, then Exit in the library's dialog); Japanese with
# the basic one, which asks nobody, and the box waits (press-key is given a caption of the
# ANSI code page, which cannot spell the Japanese dialog's).
localised=$work/Localised.msi
forget_localised() { bounded 120 "$run" msiexec /x "$(windows_path "$localised")" /qn </dev/null >/dev/null 2>&1; rm -f "$localised"; }
localised_example() { # localised_example LANGUAGE: the example built in it, in $localised
    (cd "$example_dir" && sh build-example.sh ../CHKPK2MSI.dll "$localised" "$1") >"$work/build-example.log" 2>&1 ||
        { cat "$work/build-example.log"; fail "$label: build-example.sh"; return 1; }
    undo forget_localised
}
shows() { grep -qF -- "text: $2" <(tr -d '\r' <"$work/$1.out") || fail "$label: $1 shows $(cat "$work/$1.out")"; }
start_copy

label="the example in German, full UI, a copy, Exit"
if localised_example 1031; then
    answer install "Installation von Pakrel2 Add-on" space --class MsiDialogCloseClass --texts
    answer checker "Pakrel2 Checker" escape --texts
    answer error "Error" enter --texts
    install --package "$(windows_path "$localised")"
    expect_status 67
    every_window_came install checker error
    shows install "Das Add-on für diesen Benutzer von Pakrel2 in $winroot\Clean installieren:"
    shows install "Die Benutzer dieser Installation:"
    shows install "Abbrechen"
    shows checker "Pakrel2 läuft"
    shows error "Pakrel2 läuft. Schließen Sie alle Instanzen von Pakrel2, und starten Sie dieses Setup dann erneut. Noch geöffnet: here"$'\t'
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    expect_not_installed " while the copy runs"
    forget_localised
fi

label="the example in Japanese, /qb, a copy"
if localised_example 1041; then
    answer error "Error" enter --texts
    install --package "$(windows_path "$localised")" /qb
    expect_status 67
    answered error || fail "$label: no box with the stop's message came"
    shows error "Pakrel2 が実行中です。実行中の Pakrel2 をすべて終了してから、このセットアップをもう一度実行してください。実行中: here"$'\t'
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    expect_not_installed " while the copy runs"
    forget_localised
fi
stop "$copy"

# PK2RESTART on msiexec's command line, as anybody who knows the record's form can write one,
# naming a file of the application's name in a folder anybody may write: passed over by the
# closing, which writes PK2RESTART afresh, and nothing is started.
label="/qn PK2CLOSEQUIETLY=1 PK2RESTART=..."
public_dir="$("$run" winepath -u 'C:\users\Public' </dev/null 2>/dev/null)/pk2evil$$"
mkdir -p "$public_dir"
cp "$bin/pk2app.exe" "$public_dir/Pakrel232.exe"
forget_public() { rm -rf "$public_dir"; }
undo forget_public
forged="P2R2;10,C:\\users\\Public\\pk2evil$$\\Pakrel232.exe,/injected ~0022argument~0022,C:\\!0123456789ABCDEF0123456789ABCDEF"
install /qn PK2CLOSEQUIETLY=1 "PK2RESTART=$forged"
expect_status 0
expect_property PK2RESTART ""
case "$(action_line Pk2ClosePakrel2)" in
*"the PK2RESTART given was not written by this installation's closing and is passed over"*"PK2RESTART records no copy") ;;
*) fail "$label: the log holds '$(action_line Pk2ClosePakrel2)'" ;;
esac
[ -z "$(action_line Pk2RestartPakrel2)" ] || fail "$label: the restart ran: '$(action_line Pk2RestartPakrel2)'"
pgrep -f "pk2evil$$" >/dev/null && fail "$label: a copy was started"
uninstall

# A package that schedules an action deferred, where it can set no property: the action fails
# the installation, and the log says why.
label="/qn, an action scheduled deferred"
build_deferred
install --package "$deferred_msi" /qn
expect_status 67
grep -q "^Pk2ClosePakrel2: scheduled as a deferred action, .*it must be an immediate action" "$work/install.txt" ||
    fail "$label: the log does not say why: $(grep -m 1 '^Pk2ClosePakrel2' "$work/install.txt")"
expect_not_installed

# The restart scheduled deferred, in the script before the files are in place and where no
# reboot can be seen: it fails the installation, and the log says where it belongs.
label="/qn, the restart scheduled deferred"
build_variant DeferredRestart "UPDATE CustomAction SET Type=1025 WHERE Action='Pk2RestartPakrel2'" \
    "UPDATE InstallExecuteSequence SET Sequence=1510, Condition='1' WHERE Action='Pk2RestartPakrel2'"
install --package "$variant_msi" /qn
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "$label: msiexec exits $status"
[ "$(restart_line)" = "Pk2RestartPakrel2: scheduled as a deferred or commit action; it must be an immediate action after InstallFinalize, or a rollback action (Execute=\"rollback\") fed by CustomActionData" ] ||
    fail "$label: the log holds '$(restart_line)'"
expect_not_installed

label="the page's package, built"
build_page_package
[ -n "$page_msi" ] || exit 1 # said above

label="the page's package, /qn, no copy"
install --package "$page_msi" /qn
expect_status 0
page_installed || fail "$label: it did not install"
expect_page_log_lines "$winroot\\Clean" "$(property PK2FIRSTUSER)"
uninstall_page
! page_installed || fail "$label: still installed after msiexec /x"

# Each stop ends the installation with 1603, of which Wine gives the low byte, 67.
for reason in "no registered folder::PK2DIR:" "no user keyed for this account:Keyless:PK2USERLIST:" \
              "mail in an out-basket:Mail:PK2OUTBASKETS:1"; do
    label="the page's package, /qn, ${reason%%:*}"
    IFS=: read -r _ folder name value <<<"$reason"
    if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
    install --package "$page_msi" /qn
    expect_status 67
    expect_property "$name" "$value"
    [ -n "$folder" ] || expect_action_lines "Pk2LoadUserList: PK2DIR= (no application folder is registered); users: 0; PK2FIRSTUSER="
    expect_page_not_installed
    uninstall_page
done
sample_register "$winroot\\Clean"

label="the page's package, /qn, a copy"
start_copy
answer error "Error" enter
install --package "$page_msi" /qn
expect_status 67
answered error && fail "$label: a box was shown"
expect_property PK2RUNNING 1
copy_untouched || fail "$label: the copy was asked to close, or ended"
expect_page_not_installed " while the copy runs"
uninstall_page

# The basic user interface asks nobody, but the stop's message waits for a click.
label="the page's package, /qb, a copy"
answer checker "Pakrel2 Checker" escape
answer error "Error" enter
install --package "$page_msi" /qb
expect_status 67
answered error || fail "$label: no box with the stop's message came"
answered checker && fail "$label: the running-copy dialog was shown"
expect_action_lines "Pk2CheckRunning: UILevel 3, nobody is asked; PK2RUNNING=1: Pakrel2 is running; copies seen: 1"
copy_untouched || fail "$label: the copy was asked to close, or ended"
expect_page_not_installed " while the copy runs"
uninstall_page

finish "MSI example checks passed"
