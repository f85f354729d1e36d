#!/usr/bin/env bash
# The pages' examples, run as a reader pastes them: every "$ " line of docs/exports.md,
# docs/stand-ins.md and the README, in the order the pages show them, from the folder of the
# built programs, on the sample installation that tools/demo.sh lays out (C:\Pakrel2 with the
# users ALICE, BOB and CAROL and a file DAVE, registered, with keys for ALICE and CAROL), laid
# out here in the test prefix. Each command's output (what a terminal would show until the next
# command, so the lines of a program started in the background before it too) is compared with
# the lines the page shows under it; window handles, which differ from run to run, are masked on
# both sides. The page's `wine` is the Wine runner. Everything the test changes is put back when
# it ends: the registration, the users' keys, C:\Pakrel2 and the stand-in copy's log.
#   docs_examples_test.sh RUNNER BIN_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
src=$3      # the source tree, whose pages hold the examples
pages=(docs/exports.md docs/stand-ins.md README.md)
# How long one command may take: the page's loops wait for a log line without a bound of their own.
COMMAND_BOUND_S=120
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/docs_examples_test"
mkdir -p "$work/path"
. "$here/support/sample_installation.sh"

# The prefix the runner uses, which the pages name as $WINEPREFIX: the runner's drive C: is in it
# (a test lane's prefix, when the test has one, is not the one the environment names).
drive_c=$("$run" winepath -u 'C:\' </dev/null 2>/dev/null | tr -d '\r')
drive_c=$(realpath -e "$drive_c") || fatal "the runner's prefix has no drive C:"
WINEPREFIX=$(dirname "$drive_c")
export WINEPREFIX
app=$WINEPREFIX/drive_c/Pakrel2
saved_app=$work/saved-Pakrel2
user_key() { echo "HKCU\\Software\\Morvex\\Pakrel2\\$1"; }
has_key() { "$run" reg query "$(user_key "$1")" </dev/null >/dev/null 2>&1; }

background=()

# The sample installation, as tools/demo.sh lays it out. A C:\Pakrel2 of the prefix's own is
# kept aside meanwhile, and so are keys the users already have.
put_back_app() {
    rm -rf "$app"
    [ ! -e "$saved_app" ] || mv "$saved_app" "$app"
}
undo put_back_app
[ -e "$app" ] && mv "$app" "$saved_app"
sample_layout "$app" Users/ALICE/ Users/BOB/ Users/CAROL/ Pakrel232.exe Users/DAVE
sample_register 'C:\Pakrel2\'
for user in ALICE CAROL; do
    has_key "$user" || sample_keys ADD "$user"
done
if has_key BOB; then
    sample_keys REMOVE BOB
    undo sample_keys PUT_BACK BOB
fi
undo rm -f "$bin/pk2app.log"
rm -f "$bin/pk2app.log"

# The pages' examples: in an indented block, a line "$ COMMAND" and the lines under it, up to a
# blank line, a line in parentheses (a remark, which may go on over more lines) or the next
# command.
commands=() expected=() origins=()
for page in "${pages[@]}"; do
    [ -f "$src/$page" ] || { fail "no page $page"; continue; }
    collecting=0 remark=0 number=0
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        if [ "$remark" = 1 ]; then
            [[ $line == *')' ]] && remark=0
            continue
        fi
        if [[ $line == '    $ '* ]]; then
            commands+=("${line#'    $ '}")
            expected+=("")
            origins+=("$page:$number")
            collecting=1
        elif [[ $line == '    ('* ]]; then
            collecting=0
            [[ $line == *')' ]] || remark=1
        elif [ "$collecting" = 1 ] && [[ $line == '    '?* ]]; then
            last=$((${#expected[@]} - 1))
            expected[$last]+="${line#'    '}"$'\n'
        else
            collecting=0
        fi
    done <"$src/$page"
done
grep -q '^wine pk2host\.exe ' < <(printf '%s\n' "${commands[@]}") || fail "the pages show no pk2host example"

# The page's `wine`: the Wine runner, which itself runs Wine from the PATH as it was.
cat >"$work/path/wine" <<EOF
#!/bin/sh
PATH='$PATH'
export PATH
exec '$run' "\$@"
EOF
chmod +x "$work/path/wine"
export PATH="$work/path:$PATH"

# Every command's output goes to one transcript, as to a terminal, each after a mark of its own.
transcript=$work/transcript
: >"$transcript"
cd "$bin" || fatal "no folder $bin"
for i in "${!commands[@]}"; do
    printf '\001%d\n' "$i" >>"$transcript"
    command=${commands[$i]}
    if [[ $command == *'&' ]]; then
        eval "$command" >>"$transcript" 2>&1 </dev/null
        background+=("$!")
    else
        timeout "$COMMAND_BOUND_S" bash -c "$command" >>"$transcript" 2>&1 </dev/null
        status=$?
        [ "$status" = 0 ] || fail "${origins[$i]}: \$ $command: exit status $status"
    fi
done
# What the background programs still print comes before the end; each has ended by itself
# within seconds of the command that answered it.
for pid in "${background[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
printf '\001end\n' >>"$transcript"

# Each command's output against the page's, with handles (eight hexadecimal digits) and the
# process ids of a list of copies masked.
mask() { tr -d '\r' | sed -E 's/\b[0-9A-Fa-f]{8}\b/<handle>/g; s/(here|desktop|session|nowindow)\\x09[0-9]+/\1\\x09<pid>/g'; }
awk -v dir="$work" '/^\001/ { file = dir "/output." substr($0, 2); printf "" >file; next }
    { print >>file }' "$transcript"
for i in "${!commands[@]}"; do
    got=$(mask <"$work/output.$i")
    want=$(printf '%s' "${expected[$i]}" | mask)
    if [ "$got" != "$want" ]; then
        fail "${origins[$i]}: \$ ${commands[$i]}"
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/    /'
    fi
done
late=$(mask <"$work/output.end")
[ -z "$late" ] || fail "output after the last command:"$'\n'"$late"

finish "the pages' ${#commands[@]} examples answer as shown"
