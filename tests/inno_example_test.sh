#!/usr/bin/env bash
# The Inno Setup example, as an author builds and a person or an administrator runs it: example.iss
# builds with the real Inno Setup compiler where it lies in the unpacked package (and once more
# with /DCHECK_ONLY), and the installers run under Wine on sample installations laid out here,
# silently (/VERYSILENT) and with the wizard answered as a person answers it. Stand-in copies of
# Pakrel2 run from the registered folder, as the installed program does: none, one that closes,
# one that refuses. Each run is checked for its exit code, the add-on's files (the one it
# replaces in the Pakrel2 folder, the user's), the reason its log gives for a stop, the copies
# closed, the restart run for them on every way out (and only once the wizard's last page is
# gone), and that the running-copy dialog is owned by the wizard, is
# shown above it when the wizard is brought forward, and gives the wizard back enabled and in
# front.
# The Inno Setup page's lines are checked to be the example's own.
#   inno_example_test.sh RUNNER BIN_DIR ISCC PACKAGE_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding pk2app.exe, pk2host.exe and press-key.exe
iscc=$3     # the Inno Setup compiler, ISCC.exe
package=$4  # the unpacked package
src=$5      # the source tree, whose docs/inno.md gives the example's lines

here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/inno_example_test"
tag=I$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"

# The installations. Clean: ALICE and CAROL have keys, BOB has none; the add-on's file of an
# earlier version lies in the folder, with Pakrel2 itself. Umlaut: only JÖRG, whose name the
# console's code page spells otherwise than the ANSI one. Mail: ALICE has mail waiting. Keyless:
# only BOB.
root="$work/sample installs"
clean=$root/Clean
mkdir -p "$clean/Users/ALICE_$tag" "$clean/Users/BOB_$tag" "$clean/Users/CAROL_$tag"
mkdir -p "$root/Umlaut/Users/JÖRG_$tag"
mkdir -p "$root/Mail/Users/ALICE_$tag"
touch "$root/Mail/Users/ALICE_$tag/OUTBASKT.TXT"
mkdir -p "$root/Keyless/Users/BOB_$tag"
cp "$bin/pk2app.exe" "$clean/Pakrel232.exe"
winroot=$(windows_path "$root")
sample_keys ADD "ALICE_$tag" "CAROL_$tag" "JÖRG_$tag"
sample_register "$winroot\\Clean"
first=$(host_var "$winroot\\Clean" FIRSTUSER)
[ -n "$first" ] || fail "the library finds no first user in the clean installation"
old_addon() { printf '[Addon]\r\nVersion=0.9\r\n' >"$clean/PK2ADDON.INI"; rm -f "$clean"/Users/*/ADDON.INI; }
replaced() { grep -q '^Version=1.0' "$clean/PK2ADDON.INI"; }
installed_for() { grep -q '^Enabled=1' "$1/ADDON.INI" 2>/dev/null; }

# Every line of the page's iss and pascal blocks is a line of the example, as it stands there.
label="the page's lines"
page_lines=$(awk '$0 == "```pascal" || $0 == "```iss" { inside = 1; next } inside && $0 == "```" { inside = 0; next }
    inside && NF' "$src/docs/inno.md")
[ -n "$page_lines" ] || fail "$label: docs/inno.md shows no iss or pascal block"
while IFS= read -r line; do
    grep -qxF -- "$line" "$package/inno/example.iss" || fail "$label: the example has no line '$line'"
done <<<"$page_lines"

# The example builds where it lies, as the README says, with chkpk2.exe one folder up; the
# check-only build beside it. What is built there is taken away when the test ends.
example=$package/inno
forget_builds() { rm -f "$example/Pakrel2AddonSetup.exe" "$example/Pakrel2CheckSetup.exe"; }
undo forget_builds
build() { # build EXE [ISCC OPTIONS...]
    rm -f "$example/$1"
    (cd "$example" && bounded 120 "$run" "$iscc" /Q "${@:2}" example.iss) </dev/null >"$work/iscc.out" 2>&1 &&
        [ -f "$example/$1" ] && return
    fail "iscc ${*:2} example.iss in the unpacked inno folder:"; cat "$work/iscc.out"; return 1
}
build Pakrel2CheckSetup.exe /DCHECK_ONLY /FPakrel2CheckSetup
build Pakrel2AddonSetup.exe || exit 1
setup_log=$work/setup.log
wizard="Setup - Pakrel2 Add-on version 1.0"

# run_setup EXE CODE [OPTIONS...]: the installer, silent, answered for the person, logging; it
# must exit with CODE.
run_setup() {
    local exe=$1 code=$2
    shift 2
    rm -f "$setup_log"
    bounded 120 "$run" "$example/$exe" /VERYSILENT /SUPPRESSMSGBOXES "/LOG=$(windows_path "$setup_log")" "$@" \
        </dev/null >"$work/setup.out" 2>&1
    status=$?
    [ $status = "$code" ] || fail "$label: $exe exits $status, expected $code"
}
# The installer with its wizard, in the background; wizard_ends CODE waits for it.
setup_pid=""
start_wizard() { # start_wizard EXE
    rm -f "$setup_log"
    (exec "$run" "$example/$1" "/LOG=$(windows_path "$setup_log")" </dev/null >"$work/setup.out" 2>&1) &
    setup_pid=$!
}
wizard_ends() { # wizard_ends CODE
    local waited=0
    while kill -0 "$setup_pid" 2>/dev/null && [ $waited -lt 1200 ]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$setup_pid" 2>/dev/null; then
        fail "$label: the wizard did not end"; stop "$setup_pid"; setup_pid=""; return
    fi
    wait "$setup_pid"
    status=$?
    setup_pid=""
    [ $status = "$1" ] || fail "$label: the wizard exits $status, expected $1"
}
stop_wizard() { stop "$setup_pid"; setup_pid=""; }
undo stop_wizard
# The person at the wizard: press KEY once the page whose heading begins with HEADING is up.
# Its output goes to $work/NAME.out.
at_page() { # at_page NAME HEADING KEY [press-key options...]
    local name=$1 heading=$2 key=$3
    shift 3
    answer "$name" "$wizard" "$key" --class TWizardForm --page "$heading" --wait 60000 "$@"
}
# given NAME: waits for the answer NAME to be given (press-key ends after the key, or when no
# such window came within its bound); 0 when it was.
given() {
    wait "${sample_answers[$1]}"
    unset "sample_answers[$1]"
    grep -q '^pressing ' "$work/$1.out" 2>/dev/null
}
# shown NAME: waits until the answer NAME has found its window (and says what it saw there).
shown() {
    local waited=0
    while ! grep -q '^owner: ' "$work/$1.out" 2>/dev/null && kill -0 "${sample_answers[$1]}" 2>/dev/null &&
        [ $waited -lt 1200 ]; do sleep 0.1; waited=$((waited + 1)); done
    grep -q '^owner: ' "$work/$1.out" 2>/dev/null
}
# saw NAME LINE: the answer NAME printed LINE (press-key writes CR LF).
saw() { tr -d '\r' <"$work/$1.out" 2>/dev/null | grep -qxF "$2"; }
said() { grep -q "Pakrel2 add-on: $1" "$setup_log" 2>/dev/null || fail "$label: the log gives no reason '$1'"; }

# A stand-in copy run from the registered folder, as the installed Pakrel2 runs, with arguments,
# a folder and a show state of its own; it logs to $work/NAME.log (default pk2). The last one's
# process in $copy.
start_pk2() { # start_pk2 MODE [NAME]
    local log=$work/${2:-pk2}.log
    rm -f "$log"
    (cd "$clean" && exec "$run" "$clean/Pakrel232.exe" --mode "$1" --log "$(windows_path "$log")" \
        --log-start --maximized --lifetime 300000 --title "a ledger" </dev/null >/dev/null 2>&1) &
    copy=$!
    for _ in $(seq 200); do grep -q '^started' "$log" 2>/dev/null && return; sleep 0.05; done
    fail "$label: the stand-in copy did not start"
}
starts() { grep -c '^started' "$work/${1:-pk2}.log" 2>/dev/null; }
pk2_closes() { grep -c '^close' "$work/${1:-pk2}.log" 2>/dev/null; }
# The restart ran for the copy closed. Wine runs every program with administrator rights, so the
# copy ran with them, and the library never starts such a copy again: the restart says so in
# Setup's log, and the copy is not started a second time. (The restart's own tests play the
# person's unelevated copies and see them come back as they ran.)
# Setup stopped before the files: the copy still runs, the add-on's file is the old one, and no
# copy was started again.
left_as_it_was() {
    kill -0 "$copy" 2>/dev/null || fail "$label: the copy ended"
    replaced && fail "$label: the add-on's file was replaced"
    [ "$(starts)" = 1 ] || fail "$label: a copy was started"
}
restart_ran() { grep -q "it ran with administrator rights; start Pakrel2 yourself" "$setup_log" 2>/dev/null; }
restarted() { # restarted [NAME]
    restart_ran || { fail "$label: the log tells of no restart for the copy closed"; cat "$setup_log"; }
    [ "$(starts "$@")" = 1 ] || fail "$label: a copy that ran with administrator rights was started again"
}
end_pk2() { "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1; stop "$copy"; copy=""; }
undo end_pk2

# Silent.
label="silent, no copy"
old_addon
run_setup Pakrel2AddonSetup.exe 0
replaced || fail "$label: the add-on's file was not replaced"
installed_for "$clean/Users/$first" || fail "$label: nothing was installed for $first"

# The name is read as the library has it, whatever the console's code page.
label="silent, a user named outside the console's code page"
sample_register "$winroot\\Umlaut"
run_setup Pakrel2AddonSetup.exe 0
installed_for "$root/Umlaut/Users/JÖRG_$tag" || fail "$label: nothing was installed for JÖRG_$tag:" \
    "$(find "$root/Umlaut" -name ADDON.INI)"

for reason in "Pakrel2 is not installed:" "has no user for your Windows account:Keyless" \
              "still has mail in the out-basket:Mail"; do
    label="silent, stops: ${reason%%:*}"
    folder=${reason#*:}
    if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
    run_setup Pakrel2AddonSetup.exe 1
    said ".*${reason%%:*}"
done
find "$root/Mail" "$root/Keyless" -name ADDON.INI | grep -q . && fail "silent: it installed where it stopped"
sample_register "$winroot\\Clean"

# The example's own words are in the wizard's language, which Wine takes from the locale.
for speech in "de_DE:Pakrel2 ist auf diesem Computer nicht installiert." \
              "ja_JP:このコンピューターには Pakrel2 がインストールされていません。"; do
    label="silent, stops, in ${speech%%:*}"
    sample_unregister
    LC_ALL=${speech%%:*}.UTF-8 run_setup Pakrel2AddonSetup.exe 1
    said "${speech#*:}"
done
sample_register "$winroot\\Clean"

label="silent, a copy that closes, without /CLOSEPAKREL2"
old_addon
start_pk2 close
run_setup Pakrel2AddonSetup.exe 7
said "Pakrel2 is still running"
[ "$(pk2_closes)" = 0 ] && kill -0 "$copy" 2>/dev/null || fail "$label: the copy was asked to close"
replaced && fail "$label: the add-on's file was replaced"
run_setup Pakrel2CheckSetup.exe 7
[ "$(pk2_closes)" = 0 ] || fail "$label: the check-only build asked the copy to close"

label="silent, a copy that closes, /CLOSEPAKREL2"
run_setup Pakrel2AddonSetup.exe 0 /CLOSEPAKREL2
[ "$(pk2_closes)" = 1 ] || fail "$label: the copy got $(pk2_closes) WM_CLOSE"
replaced || fail "$label: the add-on's file was not replaced"
restarted
end_pk2

label="silent, a copy that refuses, /CLOSEPAKREL2"
old_addon
start_pk2 refuse
run_setup Pakrel2AddonSetup.exe 7 /CLOSEPAKREL2
said "Pakrel2 is still running"
left_as_it_was
end_pk2

# Setup stops after it closed a copy: the copy it closed comes back all the same.
label="silent, a copy that closes and one that refuses, /CLOSEPAKREL2"
old_addon
start_pk2 close closing
start_pk2 refuse
run_setup Pakrel2AddonSetup.exe 7 /CLOSEPAKREL2
said "Pakrel2 is still running"
[ "$(pk2_closes closing)" = 1 ] || fail "$label: the copy that closes got $(pk2_closes closing) WM_CLOSE"
restarted closing
kill -0 "$copy" 2>/dev/null || fail "$label: the copy that refuses ended"
replaced && fail "$label: the add-on's file was replaced"
end_pk2

# The install fails after the closing (the user's ADDON.INI cannot be written: a folder holds
# its name, and /SUPPRESSMSGBOXES answers Abort): the copy closed comes back all the same.
label="silent, the install fails after the closing, /CLOSEPAKREL2"
old_addon
start_pk2 close
mkdir "$clean/Users/$first/ADDON.INI"
run_setup Pakrel2AddonSetup.exe 5 /CLOSEPAKREL2
[ "$(pk2_closes)" = 1 ] || fail "$label: the copy got $(pk2_closes) WM_CLOSE"
restarted
rmdir "$clean/Users/$first/ADDON.INI"
end_pk2

# Another program holds the add-on's file: Setup has Windows replace it at the next restart, and
# the copies closed start after that restart, not now from the old file. (The copy ran with
# administrator rights, as every Wine program does, so it is not put in the person's RunOnce
# either: the restart says so.) /NORESTART: Wine would end every program of the prefix.
label="silent, the add-on's file in use, /CLOSEPAKREL2"
pending='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'
forget_pending() { # Windows would carry out the replacement at its next start; nothing here does
    "$run" reg delete "$pending" /v PendingFileRenameOperations /f </dev/null >/dev/null 2>&1
    rm -f "$clean"/is-*.tmp
}
undo forget_pending
old_addon
start_pk2 close
# cmd holds a file it reads a command's input from, and lets nobody delete or replace it.
printf 'ping -n 120 127.0.0.1 > nul < "%s"\r\n' "$(windows_path "$clean/PK2ADDON.INI")" >"$work/hold.cmd"
(exec "$run" cmd /c "$(windows_path "$work/hold.cmd")" </dev/null >/dev/null 2>&1) &
holder=$!
for _ in $(seq 100); do "$run" cmd /c ren "$(windows_path "$clean/PK2ADDON.INI")" PK2ADDON.TRY </dev/null >/dev/null 2>&1 ||
    break; mv "$clean/PK2ADDON.TRY" "$clean/PK2ADDON.INI"; sleep 0.2; done
[ -f "$clean/PK2ADDON.INI" ] || fail "$label: the add-on's file went"
run_setup Pakrel2AddonSetup.exe 0 /CLOSEPAKREL2 /NORESTART
[ "$(pk2_closes)" = 1 ] || fail "$label: the copy got $(pk2_closes) WM_CLOSE"
replaced && fail "$label: the add-on's file was replaced while in use"
said "Pakrel2 could not be set to start after Windows restarts"
restarted
stop "$holder"
"$run" taskkill /f /im ping.exe </dev/null >/dev/null 2>&1
forget_pending
end_pk2

# With the wizard.
label="wizard, no copy"
old_addon
start_wizard Pakrel2AddonSetup.exe
at_page user "Pakrel2 user" enter
given user || fail "$label: no user page came"
at_page finished "Completing" enter
given finished || fail "$label: no last page came"
wizard_ends 0
replaced || fail "$label: the add-on's file was not replaced"
installed_for "$clean/Users/$first" || fail "$label: nothing was installed for $first"

# The dialog asks; OK closes the copy. It is owned by the wizard, which is disabled meanwhile,
# and stays above it when the wizard is brought forward; the wizard is enabled and in front
# again after it. The copy comes back only once the wizard's last page is gone.
label="wizard, a copy that closes"
old_addon
start_pk2 close
start_wizard Pakrel2AddonSetup.exe
at_page user "Pakrel2 user" enter
given user || fail "$label: no user page came"
answer checker "Pakrel2 Checker" enter --raise-owner --wait 60000
given checker || fail "$label: no running-copy dialog came"
saw checker "owner: TWizardForm disabled" || fail "$label: the dialog is not the wizard's:" \
    "$(cat "$work/checker.out")"
saw checker "above owner: yes" || fail "$label: the wizard covered the dialog"
at_page finished "Completing" enter --state --delay 2000
shown finished || fail "$label: no last page came"
restart_ran && fail "$label: the restart ran before the wizard's last page was gone"
# The restart cannot start the copy (it ran elevated, see above): once the wizard is gone,
# the person is told so in a box, in the wizard's language.
answer notback "Setup" enter --page "Pakrel2 could not be started again" --wait 60000
given finished || fail "$label: the last page was not answered"
saw finished "window: enabled front" || fail "$label: the wizard was not given back:" \
    "$(cat "$work/finished.out")"
given notback || fail "$label: no box told that Pakrel2 was not started again"
wizard_ends 0
[ "$(pk2_closes)" = 1 ] || fail "$label: the copy got $(pk2_closes) WM_CLOSE"
replaced || fail "$label: the add-on's file was not replaced"
restarted
end_pk2

# OK, and the copy stays: the dialog tells so, the person leaves it, and the wizard's page says
# why it cannot go on; Cancel ends Setup with 7, and nothing is replaced or started.
label="wizard, a copy that refuses"
old_addon
start_pk2 refuse
start_wizard Pakrel2AddonSetup.exe
at_page user "Pakrel2 user" enter
given user || fail "$label: no user page came"
answer checker "Pakrel2 Checker" enter --wait 60000
given checker || fail "$label: no running-copy dialog came"
answer told "Pakrel2 Checker" escape --page "Pakrel2 Is Still Running" --wait 60000
given told || fail "$label: the dialog did not tell of the copy left running"
at_page stopped "Pakrel2 is still running" escape
given stopped || fail "$label: the wizard did not say why it stops"
wizard_ends 7
left_as_it_was
end_pk2

# The install fails after the closing, and the person chooses Abort in Setup's box: the copy
# closed comes back once the wizard is gone, and the person is told it could not be (it ran
# elevated, see above).
label="wizard, the install fails after the closing, Abort"
old_addon
start_pk2 close
mkdir "$clean/Users/$first/ADDON.INI"
start_wizard Pakrel2AddonSetup.exe
at_page user "Pakrel2 user" enter
given user || fail "$label: no user page came"
answer checker "Pakrel2 Checker" enter --wait 60000
given checker || fail "$label: no running-copy dialog came"
# Abort, Retry, Ignore, with Retry first in focus: Tab twice comes round to Abort.
for key in tab tab space; do
    answer failed "Error" "$key" --page "Error creating INI entry" --wait 60000
    given failed || fail "$label: no box told of the failure"
done
# The wizard gone, the example says what became of Pakrel2.
answer notback "Setup" enter --page "Pakrel2 could not be started again" --wait 60000
given notback || fail "$label: no box told that Pakrel2 was not started again"
wizard_ends 5
[ "$(pk2_closes)" = 1 ] || fail "$label: the copy got $(pk2_closes) WM_CLOSE"
restarted
rmdir "$clean/Users/$first/ADDON.INI"
end_pk2

# The check-only build asks with running --ask: owned by the wizard too, and nothing comes back.
label="wizard, check only, a copy that closes"
old_addon
start_pk2 close
start_wizard Pakrel2CheckSetup.exe
at_page user "Pakrel2 user" enter
given user || fail "$label: no user page came"
answer checker "Pakrel2 Checker" enter --wait 60000
given checker || fail "$label: no running-copy dialog came"
saw checker "owner: TWizardForm disabled" || fail "$label: the dialog is not the wizard's"
at_page finished "Completing" enter --state
given finished || fail "$label: no last page came"
saw finished "window: enabled front" || fail "$label: the wizard was not given back"
wizard_ends 0
replaced || fail "$label: the add-on's file was not replaced"
sleep 1
[ "$(starts)" = 1 ] || fail "$label: the copy was started again"
end_pk2

finish "Inno Setup example checks passed"
