#!/usr/bin/env bash
# chkpk2.exe through Wine's cmd, as a batch file runs it: the batch file of docs/chkpk2-exe.md as
# it stands (the usage page shows the same), on installations that let it go on and on each it
# must stop for, and with a stand-in copy of Pakrel2, the dialog answered from outside; the
# page's silent line with and without a copy; every command's exit code as %ERRORLEVEL% and its
# output; the output redirected to a file, in the console's code page. The program runs from a
# folder of its own, without CHKPK2.dll beside it: it travels alone.
#   cli_cmd_test.sh RUNNER BIN_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding chkpk2.exe, pk2app.exe and press-key.exe
src=$3      # the source tree, whose pages hold the batch file
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/cli_cmd_test"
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
sample_layout "$app" "Users/ALICE_$tag/" "Users/BOB_$tag/" "Users/CAROL_$tag/" "Users/$umlaut/" "Users/DAVE_$tag"
sample_layout "$mail" "Users/BOB_$tag/OUTBASKT.TXT"
winapp=$(windows_path "$app")
winmail=$(windows_path "$mail")
# For the batch file: Clean has ALICE and CAROL; Keyless only BOB, who has no key; Nowhere no
# Users folder; in Mailed, ALICE has mail waiting.
root="$work/sample installs"
sample_layout "$root" "Clean/Users/ALICE_$tag/" "Clean/Users/CAROL_$tag/" "Keyless/Users/BOB_$tag/" Nowhere/ \
    "Mailed/Users/ALICE_$tag/OUTBASKT.TXT"
winroot=$(windows_path "$root")

sample_keys ADD "ALICE_$tag" "CAROL_$tag" "$umlaut"
sample_register "$winapp"

# A batch file of the given lines in the kit folder, run by cmd; its exit code in $status and its
# output (CR and the blanks that end a line taken off) in $output.
run_batch() { # run_batch NAME LINE...
    local name=$1
    shift
    { echo '@echo off'; printf '%s\n' "$@"; } | sed 's/$/\r/' >"$kit/$name.bat"
    bounded 120 env -C "$kit" "$run" cmd /c "$name.bat" </dev/null >"$work/$name.out" 2>&1
    status=$?
    output=$(tr -d '\r' <"$work/$name.out" | sed 's/ *$//')
}

# The page's batch file and its silent line: its fenced bat blocks. The usage page shipped in the
# package shows the same batch file.
page_block() { # page_block PAGE N: the Nth fenced bat block of the page
    awk -v n="$2" '$0 == "```bat" { k++; inside = k == n; next } inside && $0 == "```" { exit } inside' "$src/$1"
}
mapfile -t batch_lines < <(page_block docs/chkpk2-exe.md 1)
silent_line=$(page_block docs/chkpk2-exe.md 2)
[ "${batch_lines[0]-}" = "@echo off" ] && [ "$silent_line" = '"%~dp0chkpk2.exe" running & if errorlevel 1 exit /b 1' ] ||
    fail "docs/chkpk2-exe.md shows no batch file, or no silent line"
[ "$(page_block docs/USAGE.md 1)" = "$(printf '%s\n' "${batch_lines[@]}")" ] ||
    fail "the usage page's batch file is not the one docs/chkpk2-exe.md shows"
# What the batch file goes on with, after its last line.
go_on='echo installing for %PK2USER% in %PK2DIR%'
first=$(host_var "$winroot\\Clean" FIRSTUSER)
installing="installing for $first in $winroot\\Clean"
no_mail='No user has mail in an out-basket.'

# Where it must stop, with the line that says why.
for reason in "no registered folder::chkpk2: no application folder is registered" \
              "no Users folder:Nowhere:chkpk2: the Users folder cannot be searched" \
              "no user keyed for this account:Keyless:Pakrel2 in $winroot\\Keyless has no user for your Windows account." \
              "mail in an out-basket:Mailed:A user has mail in an out-basket."; do
    label="the batch file, ${reason%%:*}"
    IFS=: read -r _ folder why <<<"$reason"
    if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
    run_batch check "${batch_lines[@]}" "$go_on"
    [ $status = 1 ] && [ "$output" = "$why" ] || fail "$label: exit $status: $output"
done

sample_register "$winroot\\Clean"
label="the batch file, no copy"
run_batch check "${batch_lines[@]}" "$go_on"
[ $status = 0 ] && [ "$output" = "$no_mail"$'\nPakrel2 is not running.\n'"$installing" ] ||
    fail "$label: exit $status: $output"
label="the silent line, no copy"
run_batch silent "$silent_line" "echo installing"
[ $status = 0 ] && [ "$output" = $'Pakrel2 is not running.\ninstalling' ] || fail "$label: exit $status: $output"

start_copy
label="the silent line, a copy"
answer checker "Pakrel2 Checker" escape
run_batch silent "$silent_line" "echo installing"
[ $status = 1 ] && [ "$output" = 'Pakrel2 is running.' ] || fail "$label: exit $status: $output"
answered checker && fail "$label: a dialog was shown"
copy_untouched || fail "$label: the copy was asked to close, or ended"
label="the batch file, a copy, Exit"
answer checker "Pakrel2 Checker" escape
run_batch check "${batch_lines[@]}" "$go_on"
answered checker || fail "$label: press-key found no dialog"
[ $status = 1 ] && [ "$output" = "$no_mail"$'\nPakrel2 is still running.' ] || fail "$label: exit $status: $output"
copy_untouched || fail "$label: the copy was asked to close, or ended"
label="the batch file, a copy, OK"
answer checker "Pakrel2 Checker" enter
run_batch check "${batch_lines[@]}" "$go_on"
answered checker || fail "$label: press-key found no dialog"
[ $status = 0 ] && [ "$output" = "$no_mail"$'\nPakrel2 is not running.\n'"$installing" ] ||
    fail "$label: exit $status: $output"
wait "$copy"
copy=""
[ "$(closes)" = 1 ] && grep -q '^ended' "$work/copy.log" || { fail "$label: the copy's log:"; cat "$work/copy.log"; }
sample_register "$winapp"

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
# Quoted with its backslash, as "%PK2DIR%" gives a folder that ends in one.
command_case "outbaskets \"$winmail\\\"" 'A user has mail in an out-basket.' 'exit 1'
command_case "outbaskets \"$winapp\\Users\"" 'chkpk2: the Users folder cannot be searched' 'exit 3'
command_case "users \"$winmail\\\"" "$winmail\\" 'exit 0'
command_case "users \"$winmail\"" "$winmail" 'exit 0'
command_case "users \"$winapp\\Nowhere\"" "$winapp\\Nowhere" 'chkpk2: the Users folder cannot be searched' 'exit 3'
command_case 'users' 'chkpk2: usage: chkpk2 users FOLDER|0' 'exit 2'
command_case 'bogus' 'chkpk2: unknown command; chkpk2 --help lists the commands' 'exit 2'
run_batch commands "${lines[@]}"
[ "$output"$'\n' = "$expected" ] || fail "$label: the batch file printed:"$'\n'"$output"$'\n'"expected:"$'\n'"$expected"

# Redirected to a file, the list is in the console's code page: cmd has none here, and the
# program takes the OEM code page (437), in which "Ä" is 0x8E (0xC4 in the ANSI code page).
label="to a file"
run_batch file "chkpk2.exe users 0 > users.txt"
expected_file=$(printf '%s\r\n' "$winapp" "ALICE_$tag" "CAROL_$tag" "$(printf '\x8e')RENDE_$tag" | sort)
got_file=$(LC_ALL=C sort "$kit/users.txt" 2>/dev/null)
[ $status = 0 ] && [ "$got_file" = "$(LC_ALL=C sort <<<"$expected_file")" ] ||
    { fail "$label: exit $status, users.txt holds:"; od -c "$kit/users.txt" | head -20; }

finish "chkpk2.exe through cmd: checks passed"
