#!/bin/sh
# sh build-example.sh [CHKPK2MSI.dll [OUTPUT.msi]]
# Builds the example package from example.wxs with Debian's wixl (package wixl), then writes with
# msibuild (package msitools) what wixl 0.101 cannot:
#   - the custom actions' types: wixl gives every action the no-impersonation bit (2048), which
#     belongs to deferred actions, and has no first-sequence bit (256), with which an action
#     scheduled in both sequences runs in the user interface's alone when it has one;
#   - the actions that stop the installation with a message (type 19: wixl refuses Error=) and
#     their places in both sequences;
#   - the dialog (wixl writes no Dialog, Control or ControlEvent rows, and <Show> comes out as
#     an action named "Show"): the tables in example-ui/, and the dialog's place in the user
#     interface's sequence.
# The DLL defaults to ../CHKPK2MSI.dll (the package's layout), the output to
# Pakrel2AddonSetup.msi in the current folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dll=${1:-$here/../CHKPK2MSI.dll}
out=${2:-Pakrel2AddonSetup.msi}
[ -f "$dll" ] || { echo "build-example: no $dll" >&2; exit 1; }
for tool in wixl msibuild; do
    command -v "$tool" >/dev/null 2>&1 || { echo "build-example: $tool is missing (Debian: apt-get install wixl msitools)" >&2; exit 1; }
done
case $out in /*) ;; *) out=$PWD/$out ;; esac
rm -f "$out"
# wixl takes a Binary's source file relative to the current folder only.
(cd "$(dirname "$dll")" && wixl -D CHKPK2MSI="$(basename "$dll")" -o "$out" "$here/example.wxs")

# Each stop: its name, the condition after the checks, its sequence number, its message.
stops='Pk2StopNotInstalled|NOT Installed AND NOT PK2DIR|1040|Pakrel2 is not installed on this computer.
Pk2StopNoUsers|NOT Installed AND NOT PK2USERLIST|1050|Pakrel2 in [PK2DIR] has no users for your Windows account.
Pk2StopMail|NOT Installed AND PK2OUTBASKETS<>"0"|1060|A Pakrel2 user still has mail in the out-basket. Send it from Pakrel2 first, then run this setup again.'
set -- \
    -i "$here/example-ui/Dialog.idt" -i "$here/example-ui/Control.idt" -i "$here/example-ui/ControlEvent.idt" \
    -q "UPDATE CustomAction SET Type=257 WHERE Action='Pk2LoadUserList' OR Action='Pk2CheckOutBaskets'" \
    -q "UPDATE CustomAction SET Type=1 WHERE Action='Pk2CheckRunning' OR Action='Pk2ClosePakrel2' OR Action='Pk2RestartPakrel2' OR Action='Pk2RestartWhenStopped'" \
    -q "UPDATE CustomAction SET Type=51 WHERE Action='Pk2ChooseFirstUser'" \
    -q "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('Pk2ChooseUserDlg', 'NOT Installed', 1200)" \
    -q "INSERT INTO CustomAction (Action, Type, Target) VALUES ('Pk2StopWhileRunning', 19, 'Pakrel2 is running. Close every copy of Pakrel2, then run this setup again.')" \
    -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Pk2StopWhileRunning', 'PK2RUNNING=\"1\"', 1395)"
while IFS='|' read -r action condition sequence message; do
    set -- "$@" -q "INSERT INTO CustomAction (Action, Type, Target) VALUES ('$action', 19, '$message')"
    for table in InstallUISequence InstallExecuteSequence; do
        set -- "$@" -q "INSERT INTO $table (Action, Condition, Sequence) VALUES ('$action', '$condition', $sequence)"
    done
done <<STOPS
$stops
STOPS
msibuild "$out" "$@"
echo "built $out"
