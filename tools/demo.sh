#!/usr/bin/env bash
# The main job: builds CHKPK2.dll, lays out a small sample Pakrel2 installation in a private Wine
# prefix and calls the library through the stand-in host, printing what a script would see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset mingw >/dev/null
# The import library and the companions too, so that `cmake --install build/mingw --prefix DIR`
# works right after: it installs them.
cmake --build --preset mingw -j "$(nproc)" --target chkpk2 chkpk2_import_library chkpk2_exe chkpk2_msi \
    pk2host pk2app press-key >/dev/null

build=$root/build/mingw
. tools/wine-session.sh
wine_session_start "$build/demo-prefix"
drive_c=$WINEPREFIX/drive_c

# An argument as a POSIX shell takes it: in single quotes unless it holds only characters the
# shell leaves alone.
quoted() {
    if [[ $1 =~ ^[A-Za-z0-9_./=:%+-]+$ ]]; then
        printf '%s' "$1"
    else
        printf "'%s'" "${1//\'/\'\\\'\'}"
    fi
}

# Runs the stand-in host from the DLL's folder and shows the command line, quoted so that it can
# be pasted into a shell in build/mingw/bin with the demonstration's environment.
host() {
    local line="\$ wine pk2host.exe" arg
    for arg in "$@"; do line+=" $(quoted "$arg")"; done
    echo "$line"
    (cd "$build/bin" && wine pk2host.exe "$@" </dev/null 2>&1 | tr -d '\r')
    echo
}

# The sample installation: C:\Pakrel2 with three user folders.
rm -rf "$drive_c/Pakrel2"
mkdir -p "$drive_c/Pakrel2/Users/ALICE" "$drive_c/Pakrel2/Users/BOB" "$drive_c/Pakrel2/Users/CAROL"
touch "$drive_c/Pakrel2/Pakrel232.exe"

echo "== Out-basket check: does any user have mail waiting to go? =="
host CHKPK2.dll CheckOutBaskets --param 'C:\Pakrel2'
echo "(BOB now has an out-basket file)"
echo '$ touch "$WINEPREFIX/drive_c/Pakrel2/Users/BOB/OUTBASKT.TXT"'
touch "$drive_c/Pakrel2/Users/BOB/OUTBASKT.TXT"
host CHKPK2.dll CheckOutBaskets --param 'C:\Pakrel2\'
# The out-basket was laid out for that call alone: the installation is left as it began, so that
# the README's examples, pasted after the demonstration, answer as it shows.
rm -f "$drive_c/Pakrel2/Users/BOB/OUTBASKT.TXT"

echo "== User list: which users does this Pakrel2 have for the current Windows user? =="
# The registration names the folder (with a trailing backslash, as installers often write it);
# ALICE and CAROL have registry keys, BOB has none and DAVE is a file, not a folder.
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe' \
    /v Path /t REG_SZ /d 'C:\Pakrel2\' /f >/dev/null 2>&1
for user in ALICE CAROL; do
    wine reg add "HKCU\\Software\\Morvex\\Pakrel2\\$user" /f >/dev/null 2>&1
done
wine reg delete 'HKCU\Software\Morvex\Pakrel2\BOB' /f >/dev/null 2>&1 || true
touch "$drive_c/Pakrel2/Users/DAVE"
echo "(PK2DIR=0 asks for the registered folder; the list goes to USERLIST)"
host CHKPK2.dll LoadUserList PK2DIR=0 --param USERLIST
echo "(a folder given directly is used as it is)"
host CHKPK2.dll LoadUserList 'PK2DIR=C:\Pakrel2' OTHER=kept --param USERLIST

echo "== Running-copy check: is Pakrel2 running, and may it be closed? =="
host CHKPK2.dll CheckPakrel2Loaded --null-block
echo "(a stand-in copy of Pakrel2 starts, logging what it receives; its window is up once it logs"
echo " that it started)"
log=$build/bin/pk2app.log
rm -f "$log"
echo '$ wine pk2app.exe --log pk2app.log --lifetime 300000 &'
(cd "$build/bin" && exec wine pk2app.exe --log pk2app.log --lifetime 300000 </dev/null >/dev/null 2>&1) &
app=$!
echo "\$ timeout 30 sh -c 'until grep -q started pk2app.log 2>/dev/null; do sleep 0.1; done'"
for _ in $(seq 300); do grep -q started "$log" 2>/dev/null && break; sleep 0.1; done
echo "(the check that asks nobody, as a silent install calls it)"
host CHKPK2.dll IsPakrel2Running --null-block
echo "(the copies a script may log or show, one line each: where it runs, its process id, which"
echo " differs from run to run, and its title, tab separated)"
host CHKPK2.dll ListPakrel2Copies --param COPIES
if [ "${#WINE_SESSION_XVFB_PIDS[@]}" -gt 0 ]; then
    # Nobody sees the private display: a helper answers OK (Enter) after two seconds. It says so
    # as it presses the key, before the call returns, and then ends.
    echo "(the dialog opens on a private display, which nobody watches: press-key chooses OK)"
    echo "\$ wine press-key.exe 'Pakrel2 Checker' enter --delay 2000 &"
    (cd "$build/bin" && exec wine press-key.exe "Pakrel2 Checker" enter --delay 2000 </dev/null 2>/dev/null |
        tr -d '\r') &
else
    echo "(the dialog opens on your display: choose OK to close the copy, or Exit)"
fi
host CHKPK2.dll CheckPakrel2Loaded --null-block
echo "(what the stand-in copy received, once it has ended)"
echo "\$ timeout 30 sh -c 'until grep -q ended pk2app.log; do sleep 0.1; done'"
wait "$app" 2>/dev/null || true
echo '$ cat pk2app.log'
tr -d '\r' <"$log"
# The copy's log, too, was for this call alone.
rm -f "$log"

echo "== Closing for an update, and Pakrel2 back afterwards =="
# A stand-in under the application's own file name, started maximised in its own folder with an
# argument of its own, closed and recorded; under Wine it ran elevated, so it does not come back.
cp "$build/bin/pk2app.exe" "$drive_c/Pakrel2/Pakrel232.exe"
restart_log=$drive_c/Pakrel2/pk2app.log
rm -f "$restart_log"
echo "(a copy of Pakrel2 runs maximised in C:\\Pakrel2, logging how it was started)"
(cd "$drive_c/Pakrel2" && exec wine 'C:\Pakrel2\Pakrel232.exe' --log 'C:\Pakrel2\pk2app.log' --log-start \
    --maximized --title 'Ledger of ALICE' </dev/null >/dev/null 2>&1) &
for _ in $(seq 300); do grep -q started "$restart_log" 2>/dev/null && break; sleep 0.1; done
echo "(the update closes it without asking anyone, and keeps the record)"
closing=$(host CHKPK2.dll ClosePakrel2 --param quiet)
printf '%s\n\n' "$closing"
record=$(sed -n 's/^  %PK2RESTART% = //p' <<<"$closing")
echo "(the files are in place. Under Wine every program runs elevated, so the copy ran with"
echo " administrator rights: the library never starts such a copy again, and answers 1; on Windows"
echo " a copy the person ran comes back as it was, as the person)"
# Under Wine the copy started keeps the standard output of the program that started it: the
# stand-in host writes to a file here, which the copy may hold without keeping anybody waiting.
echo "\$ wine pk2host.exe CHKPK2.dll RestartPakrel2 $(quoted "PK2RESTART=$record")"
(cd "$build/bin" && wine pk2host.exe CHKPK2.dll RestartPakrel2 "PK2RESTART=$record" </dev/null \
    >"$drive_c/Pakrel2/restart.out" 2>&1)
tr -d '\r' <"$drive_c/Pakrel2/restart.out"
echo
echo "(its log: once, as the person started it)"
tr -d '\r' <"$restart_log"
wine taskkill /f /im Pakrel232.exe >/dev/null 2>&1 || true
# The installation as it began.
rm -f "$restart_log" "$drive_c/Pakrel2/restart.out"
: >"$drive_c/Pakrel2/Pakrel232.exe"
