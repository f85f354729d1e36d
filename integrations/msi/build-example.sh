#!/bin/sh
# sh build-example.sh [CHKPK2MSI.dll [OUTPUT.msi [LANGUAGE]]]
# Builds the example package from example.wxs with Debian's wixl (package wixl), then writes with
# msibuild (package msitools) what wixl 0.101 cannot:
#   - the custom actions' types: wixl gives every action the no-impersonation bit (2048), which
#     belongs to deferred actions, and has no first-sequence bit (256), with which an action
#     scheduled in both sequences runs in the user interface's alone when it has one;
#   - the actions that stop the installation with a message (type 19: wixl refuses Error=) and
#     their places in both sequences;
#   - the dialog (wixl writes no Dialog, Control or ControlEvent rows, and <Show> comes out as
#     an action named "Show"): the tables in example-ui/, and the dialog's place in the user
#     interface's sequence;
#   - the texts of the dialog and the messages in the package's language, from
#     example-texts.txt, put in the tables (the installer formats a text once: a property that
#     holds "[PK2DIR]" would show those letters), with the database's code page for them (wixl
#     and msibuild's SQL take ASCII alone; a table imported from a file takes UTF-8 and stores it
#     in the code page).
# The DLL defaults to ../CHKPK2MSI.dll (the package's layout), the output to
# Pakrel2AddonSetup.msi in the current folder, the language to 1033 (English; 1031 German, 1041
# Japanese).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dll=${1:-$here/../CHKPK2MSI.dll}
out=${2:-Pakrel2AddonSetup.msi}
language=${3:-1033}
case $language in
1033 | 1031) codepage=1252 ;;
1041) codepage=932 ;;
*) echo "build-example: no texts for the language $language (1033, 1031 or 1041)" >&2; exit 1 ;;
esac
[ -f "$dll" ] || { echo "build-example: no $dll" >&2; exit 1; }
for tool in wixl msibuild msiinfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "build-example: $tool is missing (Debian: apt-get install wixl msitools)" >&2; exit 1; }
done
case $out in /*) ;; *) out=$PWD/$out ;; esac
rm -f "$out"
# wixl takes source files relative to the current folder only: the DLL and the settings file,
# side by side in a folder of the build's own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dll" "$work/CHKPK2MSI.dll"
cp "$here/PK2ADDON.INI" "$work/"
(cd "$work" && wixl -D CHKPK2MSI=CHKPK2MSI.dll -D Language="$language" -o "$out" "$here/example.wxs")

# The texts: the database's code page first, then each table that shows a text with the
# language's texts in place of its @NAME@ marks: the dialog's, the custom actions as wixl wrote
# them with the actions that stop with a message (type 19: wixl refuses Error=), and the
# properties with the restart's follow-ups.
localise() { # localise FILE OUT: FILE with the marks replaced
    awk -v language="$language" -v texts="$here/example-texts.txt" '
        BEGIN {
            while ((getline line < texts) > 0) {
                split(line, field, "\t")
                if (field[1] == language) text["@" field[2] "@"] = field[3]
            }
        }
        {
            for (mark in text)
                while ((at = index($0, mark)) > 0) $0 = substr($0, 1, at - 1) text[mark] substr($0, at + length(mark))
            print
        }' "$1" >"$2"
}
printf '\r\n\r\n%s\t_ForceCodepage\r\n' "$codepage" >"$work/_ForceCodepage.idt"
localise "$here/example-ui/Dialog.idt" "$work/Dialog.idt"
localise "$here/example-ui/Control.idt" "$work/Control.idt"
# Each stop: its name, the condition after the checks, its sequence number, its message.
stops='Pk2StopNotInstalled|NOT Installed AND NOT PK2DIR|1040|@NotInstalled@
Pk2StopNoUsers|NOT Installed AND NOT PK2USERLIST|1050|@NoUsers@
Pk2StopMail|NOT Installed AND PK2OUTBASKETS<>"0"|1060|@Mail@
Pk2StopWhileRunning|PK2RUNNING="1"|1395|@Running@'
msiinfo export "$out" CustomAction >"$work/actions.idt"
set --
while IFS='|' read -r action condition sequence message; do
    printf '%s\t19\t\t%s\t\n' "$action" "$message" >>"$work/actions.idt"
    tables=InstallExecuteSequence
    [ "$action" = Pk2StopWhileRunning ] || tables="InstallUISequence $tables"
    for table in $tables; do
        set -- "$@" -q "INSERT INTO $table (Action, Condition, Sequence) VALUES ('$action', '$condition', $sequence)"
    done
done <<STOPS
$stops
STOPS
localise "$work/actions.idt" "$work/CustomAction.idt"
# The follow-ups Pk2RestartPakrel2 shows: when a copy does not come back, and when the copies wait
# for the reboot.
msiinfo export "$out" Property >"$work/properties.idt"
printf 'PK2RESTARTNOTE\t@RestartNote@\r\nPK2REBOOTNOTE\t@RebootNote@\r\n' >>"$work/properties.idt"
localise "$work/properties.idt" "$work/Property.idt"
set -- \
    -i "$work/_ForceCodepage.idt" -i "$work/CustomAction.idt" -i "$work/Property.idt" \
    -i "$work/Dialog.idt" -i "$work/Control.idt" -i "$here/example-ui/ControlEvent.idt" \
    -q "UPDATE CustomAction SET Type=257 WHERE Action='Pk2LoadUserList' OR Action='Pk2CheckOutBaskets'" \
    -q "UPDATE CustomAction SET Type=1 WHERE Action='Pk2CheckRunning' OR Action='Pk2ClosePakrel2' OR Action='Pk2RestartPakrel2' OR Action='Pk2RestartWhenStopped' OR Action='Pk2RestartOnExit' OR Action='Pk2RestartOnCancel'" \
    -q "UPDATE CustomAction SET Type=3329 WHERE Action='Pk2RestartOnRollback'" \
    -q "UPDATE CustomAction SET Type=51 WHERE Action='Pk2ChooseFirstUser' OR Action='Pk2RecordForRollback'" \
    -q "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('Pk2ChooseUserDlg', 'NOT Installed', 1200)" \
    -q "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('Pk2RestartOnExit', 'PK2RESTART AND NOT Pk2RestartOnRollback', -3)" \
    -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Pk2RestartOnExit', 'PK2RESTART AND NOT Pk2RestartOnRollback', -3)" \
    -q "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('Pk2RestartOnCancel', 'PK2RESTART AND NOT Pk2RestartOnRollback', -2)" \
    -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Pk2RestartOnCancel', 'PK2RESTART AND NOT Pk2RestartOnRollback', -2)" \
    "$@"
msibuild "$out" "$@"
echo "built $out"
