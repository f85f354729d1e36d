#!/usr/bin/env bash
# chkpk2.exe through Wine's cmd, as a batch file runs it: the README's batch lines (the
# interactive and the silent check) with and without a stand-in copy of Pakrel2, the dialog
# answered from outside; every command's exit code as %ERRORLEVEL% and its output; the user list
# read with "for /f"; the output redirected to a file, in the console's code page. The program
# runs from a folder of its own, without CHKPK2.dll beside it: it travels alone.
#   cli_cmd_test.sh RUNNER BIN_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding chkpk2.exe, pk2app.exe and press-key.exe
src=$3      # the source tree, whose README holds the batch lines
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

here=$(cd "$(dirname "$0")" && pwd)

work=$(cd "$bin/.." && pwd)/cli_cmd_test
rm -rf "$work"
kit=$work/kit
mkdir -p "$kit"
cp "$bin/chkpk2.exe" "$kit/"
tag=C$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"

# The sample installation: ALICE, CAROL and ÄRENDE have keys, BOB has none, DAVE is a file; in
# Mail, BOB has mail waiting.
app="$work/sample installs/Pakrel2"
mail="$work/sample installs/Mail"
umlaut=$(printf '\xc3\x84')RENDE_$tag # UTF-8 on this side; "Ä" is 0xC4 in code page 1252
mkdir -p "$app/Users/ALICE_$tag" "$app/Users/BOB_$tag" "$app/Users/CAROL_$tag" "$app/Users/$umlaut"
touch "$app/Users/DAVE_$tag"
mkdir -p "$mail/Users/BOB_$tag"
touch "$mail/Users/BOB_$tag/OUTBASKT.TXT"
winapp=$(windows_path "$app")
winmail=$(windows_path "$mail")

sample_keys ADD "ALICE_$tag" "CAROL_$tag" "$umlaut"
sample_register "$winapp"

# A batch file of the given lines in the kit folder, run by cmd; its exit code in $status and its
# output (CR taken off) in $output.
run_batch() { # run_batch NAME LINE...
    local name=$1
    shift
    { echo '@echo off'; printf '%s\n' "$@"; } | sed 's/$/\r/' >"$kit/$name.bat"
    bounded 120 env -C "$kit" "$run" cmd /c "$name.bat" </dev/null >"$work/$name.out" 2>&1
    status=$?
    output=$(tr -d '\r' <"$work/$name.out")
}

# The README's two batch lines: the check that asks, and the one a silent install makes.
readme_line() { grep -m 1 "^    $1" "$src/README.md" | sed 's/^    //'; }
ask_line=$(readme_line '"%~dp0chkpk2\.exe" running --ask')
silent_line=$(readme_line '"%~dp0chkpk2\.exe" running &')
list_line=$(readme_line 'for /f .*chkpk2\.exe" users 0')
[ -n "$ask_line" ] && [ -n "$silent_line" ] && [ -n "$list_line" ] ||
    fail "the README shows no batch lines for chkpk2.exe running, running --ask and users 0"

label="no copy"
run_batch check "$ask_line" "echo installing"
[ $status = 0 ] && [ "$output" = $'Pakrel2 is not running.\ninstalling' ] || fail "$label, asking: exit $status: $output"
run_batch silent "$silent_line" "echo installing"
[ $status = 0 ] && [ "$output" = $'Pakrel2 is not running.\ninstalling' ] || fail "$label, silent: exit $status: $output"

start_copy
label="a copy, silent"
answer checker "Pakrel2 Checker" escape
run_batch silent "$silent_line" "echo installing"
[ $status = 1 ] && [ "$output" = 'Pakrel2 is running.' ] || fail "$label: exit $status: $output"
answered checker && fail "$label: a dialog was shown"
copy_untouched || fail "$label: the copy was asked to close, or ended"
label="a copy, Exit"
answer checker "Pakrel2 Checker" escape
run_batch check "$ask_line" "echo installing"
answered checker || fail "$label: press-key found no dialog"
[ $status = 1 ] && [ "$output" = 'Pakrel2 is still running.' ] || fail "$label: exit $status: $output"
copy_untouched || fail "$label: the copy was asked to close, or ended"
label="a copy, OK"
answer checker "Pakrel2 Checker" enter
run_batch check "$ask_line" "echo installing"
answered checker || fail "$label: press-key found no dialog"
[ $status = 0 ] && [ "$output" = $'Pakrel2 is not running.\ninstalling' ] || fail "$label: exit $status: $output"
wait "$copy"
copy=""
[ "$(closes)" = 1 ] && grep -q '^ended' "$work/copy.log" || { fail "$label: the copy's log:"; cat "$work/copy.log"; }

# Every command once, its exit code as the next line of a batch file reads it; bad usage tells
# on standard error.
label="commands"
lines=()
expected=""
command_case() { # command_case ARGUMENTS LINE...: the lines it prints, then "exit N"
    lines+=("chkpk2.exe $1 2>&1" "echo exit %ERRORLEVEL%")
    shift
    expected+=$(printf '%s\n' "$@")$'\n'
}
command_case 'running' 'Pakrel2 is not running.' 'exit 0'
command_case "outbaskets \"$winapp\"" 'No user has mail in an out-basket.' 'exit 0'
command_case "outbaskets \"$winmail\"" 'A user has mail in an out-basket.' 'exit 1'
command_case "users \"$winmail\"" "$winmail" 'exit 0'
command_case "users \"$winapp\\Nowhere\"" "$winapp\\Nowhere" 'chkpk2: the Users folder cannot be searched' 'exit 3'
command_case 'users' 'chkpk2: usage: chkpk2 users FOLDER|0' 'exit 2'
command_case 'bogus' 'chkpk2: unknown command; chkpk2 --help lists the commands' 'exit 2'
run_batch commands "${lines[@]}"
[ "$output"$'\n' = "$expected" ] || fail "$label: the batch file printed:"$'\n'"$output"$'\n'"expected:"$'\n'"$expected"

# The user list read line by line, past the folder's line, with the README's line. (Wine's cmd,
# which has no console here, reads "Ä" wrong: only the ASCII names are compared.)
label="for /f"
run_batch users "$list_line"
listed=$(grep -v RENDE <<<"$output" | sort | tr '\n' ' ')
[ $status = 0 ] && [ "$listed" = "ALICE_$tag CAROL_$tag " ] || fail "$label: exit $status: $output"

# Redirected to a file, the list is in the console's code page: cmd has none here, and the
# program takes the OEM code page (437), in which "Ä" is 0x8E (0xC4 in the ANSI code page).
label="to a file"
run_batch file "chkpk2.exe users 0 > users.txt"
expected_file=$(printf '%s\r\n' "$winapp" "ALICE_$tag" "CAROL_$tag" "$(printf '\x8e')RENDE_$tag" | sort)
got_file=$(LC_ALL=C sort "$kit/users.txt" 2>/dev/null)
[ $status = 0 ] && [ "$got_file" = "$(LC_ALL=C sort <<<"$expected_file")" ] ||
    { fail "$label: exit $status, users.txt holds:"; od -c "$kit/users.txt" | head -20; }

if [ "$failures" -eq 0 ]; then echo "chkpk2.exe through cmd: checks passed"; else exit 1; fi
