#!/usr/bin/env bash
# The update batch file of docs/chkpk2-exe.md, run as it stands by Wine's cmd against the built
# chkpk2.exe, with stand-in copies of Pakrel2 started from the registered folder as a person has
# them (arguments, folder, maximised): every way out of the update goes through the restart of
# what was closed. The update done; a copy that refuses (the one closed comes back, exit 1, the
# update's steps never run); the update failing; the update waiting for a reboot (the restart
# after the reboot); two updates at once, each with a record of its own that the other leaves
# whole. The update's own steps are update.cmd beside the batch file, as the page says, written
# here for each case.
#
# Under Wine every program runs with administrator rights, so each copy closed ran with them and
# the restart rightly starts none of them again: what this test sees of the restart is that it
# runs, once, for each copy closed (its line for the copy, "ran with administrator rights"), on
# every way out, and that no copy is started twice. That a copy the person ran comes back as it
# ran is shown by the restart's own tests, which play the person's unelevated token.
#   cli_cmd_update_test.sh RUNNER BIN_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding chkpk2.exe and pk2app.exe
src=$3      # the source tree, whose pages hold the batch file
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/cli_cmd_update_test"
. "$here/support/sample_installation.sh"

# The installation, with Pakrel2 itself in its folder; the kit, the installer's own folder, with
# chkpk2.exe and the batch file.
app="$work/sample installs/Pakrel2"
kit="$work/the kit (x86)" # as in Program Files (x86): a bracket the lines must keep quoted
mkdir -p "$app/Users/ALICE" "$kit"
cp "$bin/pk2app.exe" "$app/Pakrel232.exe"
cp "$bin/chkpk2.exe" "$kit/"
sample_register "$(windows_path "$app")"

# The page's update batch file: its third fenced bat block. The usage page shipped in the
# package shows the same lines.
page_block() { # page_block PAGE N: the Nth fenced bat block of the page
    awk -v n="$2" '$0 == "```bat" { k++; inside = k == n; next } inside && $0 == "```" { exit } inside' "$src/$1"
}
update_lines=$(page_block docs/chkpk2-exe.md 3)
grep -q -- '--remember' <<<"$update_lines" || fatal "docs/chkpk2-exe.md shows no update batch file"
[ "$(page_block docs/USAGE.md 2)" = "$update_lines" ] ||
    fail "the usage page's update batch file is not the one docs/chkpk2-exe.md shows"
sed 's/$/\r/' <<<"$update_lines" >"$kit/update.bat"

# update.cmd, the update's own steps: it keeps a copy of the record as it finds it (NAME.seen
# beside it), waits for the file "go" when told to, and exits with CODE.
write_update() { # write_update CODE [wait]
    { echo '@echo off'
      echo 'copy /y "%PK2RECORD%" "%PK2RECORD%.seen" > nul'
      if [ "${2-}" = wait ]; then
          echo ':wait'
          echo 'if exist "%~dp0go" exit /b '"$1"
          echo 'ping -n 2 127.0.0.1 > nul'
          echo 'goto wait'
      fi
      echo "exit /b $1"
    } | sed 's/$/\r/' >"$kit/update.cmd"
}

# The batch file run by cmd from the kit, in the background: its output to $work/NAME.out.
declare -A batches=()
start_batch() { # start_batch NAME
    (cd "$kit" && exec timeout 120 "$run" cmd /c update.bat </dev/null >"$work/$1.out" 2>&1) &
    batches[$1]=$!
}
# Waits for it: its exit code in $status, its output (CR taken off) in $output.
batch_ends() { # batch_ends NAME
    status=0
    wait "${batches[$1]}" || status=$?
    unset "batches[$1]"
    output=$(tr -d '\r' <"$work/$1.out")
}
run_batch() { start_batch "$1"; batch_ends "$1"; }

# A stand-in copy run from the registered folder, as the installed Pakrel2 runs, with arguments,
# a folder and a show state of its own; it logs to $work/NAME.log, its process in copies[NAME].
declare -A copies=()
start_pk2() { # start_pk2 MODE NAME
    local log=$work/$2.log
    rm -f "$log"
    (cd "$app" && exec "$run" "$app/Pakrel232.exe" --mode "$1" --log "$(windows_path "$log")" \
        --log-start --maximized --lifetime 300000 --title "a ledger" </dev/null >/dev/null 2>&1) &
    copies[$2]=$!
    for _ in $(seq 200); do grep -q '^started' "$log" 2>/dev/null && return; sleep 0.05; done
    fail "$label: the stand-in copy $2 did not start"
}
starts() { grep -c '^started' "$work/$1.log" 2>/dev/null; }
closes() { grep -c '^close' "$work/$1.log" 2>/dev/null; }
end_copies() { "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1; sleep 0.2; }
undo end_copies

# The restart's line for a copy it did not start because it ran with administrator rights.
refused='was not started: it ran with administrator rights; start Pakrel2 yourself'
restarts() { grep -c -- "$refused" <<<"$output"; }
# Each copy named was closed once and not started again (it ran elevated: see above).
closed_once() { # closed_once NAME...
    local name
    for name in "$@"; do
        [ "$(closes "$name")" = 1 ] || fail "$label: the copy $name got $(closes "$name") WM_CLOSE"
        [ "$(starts "$name")" = 1 ] || fail "$label: the copy $name was started again"
    done
}
# The record files the runs made: none is left once each run ended; the update's steps saw one,
# not empty, for each run that reached them.
records_left() { find "$kit" -maxdepth 1 -name 'pk2restart-*.txt' | wc -l; }
seen() { find "$kit" -maxdepth 1 -name 'pk2restart-*.txt.seen' -size +0 | wc -l; }
forget_records() { rm -f "$kit"/pk2restart-* "$kit/go"; }

label="the update done"
forget_records
start_pk2 close ledger
write_update 0
run_batch done
[ $status = 0 ] || fail "$label: exit $status: $output"
[ "$(restarts)" = 1 ] || fail "$label: the restart did not run once for the copy closed: $output"
grep -qx 'Pakrel2 is not running.' <<<"$output" || fail "$label: the closing's line is not on the screen: $output"
closed_once ledger
[ "$(seen)" = 1 ] || fail "$label: the update's steps found no record"
[ "$(records_left)" = 0 ] || fail "$label: the record file was left"
end_copies

# With no copy running the record is empty and the update goes on all the same.
label="no copy running"
forget_records
write_update 0
run_batch idle
[ $status = 0 ] || fail "$label: exit $status: $output"
[ "$(restarts)" = 0 ] || fail "$label: a restart tried a copy: $output"
[ "$(find "$kit" -maxdepth 1 -name 'pk2restart-*.txt.seen' | wc -l)" = 1 ] || fail "$label: the update's steps did not run: $output"
[ "$(records_left)" = 0 ] || fail "$label: the record file was left"

# The copy that refuses stays; the one closed comes back, and the update's steps never run.
label="a copy that refuses"
forget_records
start_pk2 close ledger
start_pk2 refuse stubborn
write_update 0
run_batch refusing
[ $status = 1 ] || fail "$label: exit $status: $output"
[ "$(restarts)" = 1 ] || fail "$label: the restart did not run once for the copy closed: $output"
closed_once ledger
[ "$(starts stubborn)" = 1 ] && grep -q '^close' "$work/stubborn.log" || fail "$label: the copy that refuses was not asked"
kill -0 "${copies[stubborn]}" 2>/dev/null || fail "$label: the copy that refuses ended"
[ "$(seen)" = 0 ] || fail "$label: the update's steps ran"
[ "$(records_left)" = 0 ] || fail "$label: the record file was left"
end_copies

label="the update failing"
forget_records
start_pk2 close ledger
write_update 5
run_batch failing
[ $status = 1 ] || fail "$label: exit $status: $output"
[ "$(restarts)" = 1 ] || fail "$label: the restart did not run once for the copy closed: $output"
closed_once ledger
[ "$(seen)" = 1 ] || fail "$label: the update's steps found no record"
[ "$(records_left)" = 0 ] || fail "$label: the record file was left"
end_copies

# The files come with the reboot: nothing is started now, and the restart after the reboot
# runs for the copy closed (it ran elevated: nothing goes to the person's RunOnce either).
label="the update waiting for a reboot"
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
runonce_before=$("$run" reg query "$runonce" </dev/null 2>/dev/null | tr -d '\r' | grep -c REG_)
forget_records
start_pk2 close ledger
write_update 3010
run_batch reboot
# A Linux exit status has 8 bits: Wine hands on 3010's low byte.
[ $status = $((3010 % 256)) ] || fail "$label: exit $status: $output"
[ "$(restarts)" = 1 ] || fail "$label: the restart after the reboot did not run once for the copy closed: $output"
closed_once ledger
[ "$("$run" reg query "$runonce" </dev/null 2>/dev/null | tr -d '\r' | grep -c REG_)" = "$runonce_before" ] ||
    fail "$label: a copy that ran with administrator rights went to the person's RunOnce"
[ "$(records_left)" = 0 ] || fail "$label: the record file was left"
end_copies

# Two updates at once: the first closes two copies and waits in its steps; a copy started
# meanwhile is closed by the second, which waits too; then both go on. Each kept a record of its
# own, which the other left whole, and each restart runs for its own copies alone.
label="two updates at once"
forget_records
start_pk2 close first1
start_pk2 close first2
write_update 0 wait
start_batch first
for _ in $(seq 600); do [ "$(seen)" = 1 ] && break; sleep 0.1; done
[ "$(seen)" = 1 ] || fail "$label: the first update did not reach its steps"
closed_once first1 first2
start_pk2 close second1
start_batch second
for _ in $(seq 600); do [ "$(seen)" = 2 ] && break; sleep 0.1; done
[ "$(seen)" = 2 ] || fail "$label: the second update did not reach its steps with a record of its own"
[ "$(records_left)" = 2 ] || fail "$label: the two updates do not have a record file each"
: >"$kit/go"
batch_ends first
[ $status = 0 ] || fail "$label: the first exits $status: $output"
[ "$(restarts)" = 2 ] || fail "$label: the first restart did not run for its two copies alone: $output"
batch_ends second
[ $status = 0 ] || fail "$label: the second exits $status: $output"
[ "$(restarts)" = 1 ] || fail "$label: the second restart did not run for its one copy alone: $output"
closed_once first1 first2 second1
[ "$(records_left)" = 0 ] || fail "$label: a record file was left"
end_copies

# The folder form run directly, its output redirected as a caller captures it: a folder named
# without its backslash is a folder too, and standard output holds the name alone. A folder whose
# name the output's code page (here the OEM one, 437) cannot spell would give the caller no name
# to restart from: nothing is closed, and no file is left.
label="--remember a folder, directly"
start_pk2 close ledger
for case in "0:plain" "3:$(printf '\xd0\x96')"; do # Ж, which code page 437 has not
    code=${case%%:*}
    folder="$work/records $code ${case#*:}"
    mkdir -p "$folder"
    bounded 60 "$run" "$kit/chkpk2.exe" close --quiet --remember "$(windows_path "$folder")" </dev/null \
        >"$work/direct.out" 2>"$work/direct.err"
    status=$?
    made=$(find "$folder" -name 'pk2restart-*.txt' -printf '%f\n')
    printed=$(tr -d '\r' <"$work/direct.out")
    if [ "$code" = 0 ]; then
        [ $status = 0 ] && [ -n "$made" ] && [ "$printed" = "$(windows_path "$folder")\\$made" ] ||
            fail "$label: exit $status, made '$made', printed '$printed'"
        grep -q 'Pakrel2 is not running.' "$work/direct.err" || fail "$label: the closing's line is not on standard error"
        closed_once ledger
    else
        [ $status = 3 ] && [ -z "$made" ] && [ -z "$printed" ] && grep -q 'name cannot be written to standard output' "$work/direct.err" ||
            fail "$label, unspellable: exit $status, made '$made', printed '$printed': $(cat "$work/direct.err")"
    fi
done
start_pk2 close ledger
bounded 60 "$run" "$kit/chkpk2.exe" close --quiet --remember "$(windows_path "$folder")\\" </dev/null >/dev/null 2>&1
[ $? = 3 ] && [ "$(closes ledger)" = 0 ] || fail "$label, unspellable: the copy was asked to close"
end_copies

finish "the update batch file through cmd: checks passed"
