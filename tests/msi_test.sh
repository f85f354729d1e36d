#!/usr/bin/env bash
# The MSI example, as an author builds and an administrator runs it: built with build-example.sh
# (wixl and msibuild) where it lies in the unpacked package, with CHKPK2MSI.dll one folder up,
# and installed with Wine's msiexec on sample installations laid out here. Without a user
# interface (/qn): with no copy of Pakrel2 it installs for the first user; with a stand-in copy
# running it stops and leaves the copy alone, or with PK2CLOSEQUIETLY=1 closes the copy without
# asking, installs and starts it again after InstallFinalize; with mail in an out-basket it stops.
# With the full
# user interface and a copy running, the person chooses Install in the package's dialog and then
# OK in the library's (the copy is closed and it installs) or Exit (it stops with its message).
# The properties are read back from the verbose log, and the folder and user from the registry
# values the package writes. Then the MSI page's own package: its fragment and the step after
# wixl, as the page shows them, built into a small package and installed with /qn and /qb.
#   msi_test.sh RUNNER BIN_DIR PACKAGE_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding pk2app.exe and press-key.exe
package=$3  # the unpacked package
src=$4      # the source tree, whose docs/msi.md holds the page's package
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

here=$(cd "$(dirname "$0")" && pwd)

work=$(cd "$bin/.." && pwd)/msi_test
rm -rf "$work"
mkdir -p "$work"
tag=M$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"

# The clean installation: ALICE and CAROL have keys, BOB has none. In Mail, ALICE has mail.
root="$work/sample installs"
mkdir -p "$root/Clean/Users/ALICE_$tag" "$root/Clean/Users/BOB_$tag" "$root/Clean/Users/CAROL_$tag"
mkdir -p "$root/Mail/Users/ALICE_$tag"
touch "$root/Mail/Users/ALICE_$tag/OUTBASKT.TXT"
# In Keyless, only BOB, who has no key, has a folder.
mkdir -p "$root/Keyless/Users/BOB_$tag"
winroot=$(windows_path "$root")

addon_key='HKLM\Software\Morvex\Pakrel2 Add-on'
sample_keys ADD "ALICE_$tag" "CAROL_$tag"
sample_register "$winroot\\Clean"

# The example, built as the README says, where it lies in the unpacked package. It is taken away
# again when the test ends, once nothing built from it is left installed.
example_dir=$package/msi
msi=""
uninstall() { [ -z "$msi" ] || bounded 120 "$run" msiexec /x "$msi" /qn </dev/null >/dev/null 2>&1; }
forget_build() { rm -f "$example_dir/Pakrel2AddonSetup.msi"; }
sample_undo+=(uninstall forget_build)
if ! (cd "$example_dir" && sh build-example.sh) >"$work/build-example.log" 2>&1 ||
    [ ! -f "$example_dir/Pakrel2AddonSetup.msi" ]; then
    cat "$work/build-example.log"; echo "FAIL: build-example.sh in the unpacked msi folder"; exit 1
fi
msi=$(windows_path "$example_dir/Pakrel2AddonSetup.msi")
uninstall # a run before this one that did not end may have left it installed

# Runs msiexec with a verbose log; its exit code in $status. The low byte of Windows Installer's
# codes reaches this side: 0 installed, 67 (1603) stopped by an error action, 66 (1602) left.
# msiexec writes its log line by line, and the person's answers come within seconds: one that has
# written nothing and had no window answered for STALL_S seconds has hung. It is then stopped,
# with its processes in the prefix, and $status is 124, as for one that outlived the whole bound.
STALL_S=60
install() { # install ARGS...
    rm -f "$work/install.log" "$work/install.txt"
    timeout 300 "$run" msiexec /i "${install_package:-$msi}" "$@" /l*v "$(windows_path "$work/install.log")" \
        </dev/null >"$work/msiexec.out" 2>&1 &
    sample_waiting=$!
    local seen="" now since=$SECONDS hung=0
    while kill -0 "$sample_waiting" 2>/dev/null; do
        now=$(stat -c %s "$work/install.log" "$work"/*.out 2>/dev/null | tr '\n' ' ')
        [ "$now" = "$seen" ] || { seen=$now; since=$SECONDS; }
        if [ $((SECONDS - since)) -ge $STALL_S ]; then
            hung=1
            kill "$sample_waiting" 2>/dev/null
            "$run" taskkill /f /im msiexec.exe </dev/null >/dev/null 2>&1
            break
        fi
        sleep 0.2
    done
    wait "$sample_waiting"
    status=$?
    [ $hung = 0 ] || status=124
    sample_waiting=""
    [ ! -f "$work/install.log" ] || tr -d '\000\r' <"$work/install.log" >"$work/install.txt"
    if [ $status = 124 ]; then # what msiexec was doing when it was stopped
        echo "msiexec hung ($label): nothing written and no window answered for $STALL_S s; the end of its log:"
        grep -v '^Property(' "$work/install.txt" 2>/dev/null | tail -n 20
    fi
}
# A property's value at the end of the installation, as the verbose log lists them. The user
# list holds a line a name: its lines run to the next property's (it is never the last listed).
property() { # property NAME
    awk -v name="$1" '
        index($0, "Property(S): " name " = ") == 1 { value = substr($0, length("Property(S): " name " = ") + 1); inside = name == "PK2USERLIST"; next }
        inside && /^Property\(/ { inside = 0 }
        inside { value = value "\n" $0 }
        END { printf "%s", value }' "$work/install.txt"
}
expect_property() { # expect_property NAME VALUE
    local got
    got=$(property "$1")
    [ "$got" = "$2" ] || fail "$label: $1 is '$got', expected '$2'"
}
# The line a custom action wrote to the log.
action_line() { grep -m 1 "^$1: " "$work/install.txt"; }
addon_value() { # addon_value NAME: as the package wrote it (the 32-bit view, where it writes)
    "$run" reg query "$addon_key" /v "$1" /reg:32 </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
installed() { "$run" reg query "$addon_key" /reg:32 </dev/null >/dev/null 2>&1; }

clean_list="ALICE_$tag CAROL_$tag "
sorted_list() { property PK2USERLIST | sort | tr '\n' ' '; }

label="/qn, no copy"
install /qn
[ $status = 0 ] || fail "$label: msiexec exits $status"
expect_property PK2DIR "$winroot\\Clean"
[ "$(sorted_list)" = "$clean_list" ] || fail "$label: PK2USERLIST is '$(property PK2USERLIST)'"
first=$(property PK2FIRSTUSER)
case " $clean_list" in *" $first "*) ;; *) fail "$label: PK2FIRSTUSER is '$first'" ;; esac
expect_property PK2USER "$first"
expect_property PK2OUTBASKETS 0
expect_property PK2RUNNING 0
[ "$(addon_value Folder)" = "$winroot\\Clean" ] || fail "$label: the package wrote Folder '$(addon_value Folder)'"
[ "$(addon_value User)" = "$first" ] || fail "$label: the package wrote User '$(addon_value User)'"
for line in "Pk2LoadUserList: PK2DIR=$winroot\\Clean; users: 2; PK2FIRSTUSER=$first" \
            "Pk2CheckOutBaskets: $winroot\\Clean: PK2OUTBASKETS=0, no user has mail in an out-basket" \
            "Pk2ClosePakrel2: UILevel 2, nobody is asked and nothing is closed (PK2CLOSEQUIETLY=1 closes without asking); PK2RUNNING=0: Pakrel2 is not running; PK2RESTART records no copy"; do
    [ "$(action_line "${line%%:*}")" = "$line" ] || fail "$label: the log holds '$(action_line "${line%%:*}")', expected '$line'"
done
uninstall
installed && fail "$label: the add-on is still installed after msiexec /x"

label="/qn, mail waiting"
install /qn "PK2DIR=$winroot\\Mail"
[ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
expect_property PK2DIR "$winroot\\Mail"
expect_property PK2USERLIST "ALICE_$tag"
expect_property PK2OUTBASKETS 1
installed && fail "$label: it installed"
uninstall

# After an installation that a running copy stopped: the error action's exit code, PK2RUNNING,
# the copy left alone, nothing installed.
stopped_by_the_copy() {
    [ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
    expect_property PK2RUNNING 1
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    installed && fail "$label: it installed while the copy runs"
    uninstall
}
# The library's dialog, as press-key found it: owned by the package's dialog, and disabling it.
# press-key's first line names the owner; the next one names the key it pressed.
owned_by_the_package() {
    [ "$(tr -d '\r' <"$work/checker.out" | head -n 1)" = "owner: MsiDialogCloseClass disabled" ] ||
        fail "$label: the library's dialog has '$(cat "$work/checker.out")'"
}

label="/qn, a copy"
start_copy
answer checker "Pakrel2 Checker" escape
install /qn
answered && fail "$label: the running-copy dialog was shown"
stopped_by_the_copy

# The full user interface: Install in the package's dialog (the focus is on it; Space clicks),
# then the library's dialog, which the package's dialog owns and which disables it.
label="full UI, a copy, Exit"
install_and_exit() {
    answer install "Pakrel2 Add-on Setup" space --class MsiDialogCloseClass
    answer checker "Pakrel2 Checker" escape
    answer error "Error" enter # the message of the action that stops the installation
    install
}
asked_running="Pk2ClosePakrel2: UILevel 5, the copies are asked about in the installer's window; PK2RUNNING=1: Pakrel2 is running; PK2RESTART records no copy"
install_and_exit
# Wine's msiexec has been seen, once in about fifty runs, to hang after the library's action
# had answered (its line in the log as expected) without ever showing its own error message.
# Such a run is tried once more, with a new copy; a second hang fails as any other. The line
# "SURVIVED: ..." says so in the test command's own output, which lists it at the end.
if [ $status = 124 ] && [ "$(action_line Pk2ClosePakrel2)" = "$asked_running" ]; then
    echo "SURVIVED: $label: msiexec hung after the library's action had answered; tried once more"
    answered
    uninstall
    stop "$copy"
    start_copy
    install_and_exit
fi
answered || fail "$label: not every window came: $(cat "$work"/{install,checker,error}.out 2>/dev/null)"
owned_by_the_package
[ "$(action_line Pk2ClosePakrel2)" = "$asked_running" ] ||
    fail "$label: the log holds '$(action_line Pk2ClosePakrel2)'"
stopped_by_the_copy

label="full UI, a copy, OK"
answer install "Pakrel2 Add-on Setup" space --class MsiDialogCloseClass
answer checker "Pakrel2 Checker" enter
install
[ $status = 0 ] || fail "$label: msiexec exits $status"
answered || fail "$label: not every window came: $(cat "$work"/{install,checker}.out 2>/dev/null)"
owned_by_the_package
expect_property PK2RUNNING 0
wait "$copy"
copy=""
[ "$(closes)" = 1 ] && grep -q '^ended' "$work/copy.log" || { fail "$label: the copy's log:"; cat "$work/copy.log"; }
[ "$(addon_value User)" = "$(property PK2FIRSTUSER)" ] || fail "$label: the package wrote User '$(addon_value User)'"
uninstall

# An unattended update: the copy (the registered installation's own Pakrel232.exe, which alone
# may come back) is closed without asking and recorded. Wine runs every process elevated, so
# the copy ran elevated: it is not started again after InstallFinalize, and the log says why.
label="/qn PK2CLOSEQUIETLY=1, a copy"
cp "$bin/pk2app.exe" "$root/Clean/Pakrel232.exe"
end_named_copies() { "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1; }
sample_undo+=(end_named_copies)
rm -f "$work/quiet.log"
(exec "$run" "$winroot\\Clean\\Pakrel232.exe" --mode close --log "$(windows_path "$work/quiet.log")" \
    --lifetime 300000 --log-start </dev/null >/dev/null 2>&1) &
quiet_copy=$!
for _ in $(seq 200); do grep -q '^started' "$work/quiet.log" 2>/dev/null && break; sleep 0.05; done
install /qn PK2CLOSEQUIETLY=1
[ $status = 0 ] || fail "$label: msiexec exits $status"
expect_property PK2RUNNING 0
expect_property PK2RESTART ""
installed || fail "$label: it did not install"
[ "$(grep -c '^close' "$work/quiet.log")" = 1 ] || fail "$label: the copy was not asked to close once"
closed="Pk2ClosePakrel2: UILevel 2, PK2CLOSEQUIETLY=1: the copies are closed without asking; PK2RUNNING=0: Pakrel2 is not running; copies closed and recorded: 1; PK2RESTART records the copies to start again"
[ "$(action_line Pk2ClosePakrel2)" = "$closed" ] || fail "$label: the log holds '$(action_line Pk2ClosePakrel2)', expected '$closed'"
case "$(action_line Pk2RestartPakrel2)" in
"Pk2RestartPakrel2: the copy recorded as "*"Pakrel232.exe was not started: it ran with administrator rights; start Pakrel2 yourself; a copy recorded could not be started again") ;;
*) fail "$label: the log holds '$(action_line Pk2RestartPakrel2)'" ;;
esac
[ "$(grep -c '^started' "$work/quiet.log")" = 1 ] || { fail "$label: a copy that ran elevated came back:"; cat "$work/quiet.log"; }
stop "$quiet_copy"
end_named_copies
uninstall

# PK2RESTART on msiexec's command line, as anybody who knows the record's form can write one,
# naming a file of the application's name in a folder anybody may write: passed over by the
# closing, which writes PK2RESTART afresh, and nothing is started.
label="/qn PK2CLOSEQUIETLY=1 PK2RESTART=..."
public_dir="$("$run" winepath -u 'C:\users\Public' </dev/null 2>/dev/null)/pk2evil$$"
mkdir -p "$public_dir"
cp "$bin/pk2app.exe" "$public_dir/Pakrel232.exe"
forget_public() { rm -rf "$public_dir"; }
sample_undo+=(forget_public)
forged="P2R2;10,C:\\users\\Public\\pk2evil$$\\Pakrel232.exe,/injected ~0022argument~0022,C:\\!0123456789ABCDEF0123456789ABCDEF"
install /qn PK2CLOSEQUIETLY=1 "PK2RESTART=$forged"
[ $status = 0 ] || fail "$label: msiexec exits $status"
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
deferred=$work/Deferred.msi
deferred_msi=$(windows_path "$deferred")
forget_deferred() {
    bounded 120 "$run" msiexec /x "$deferred_msi" /qn </dev/null >/dev/null 2>&1
    rm -f "$deferred"
}
sample_undo+=(forget_deferred)
cp "$example_dir/Pakrel2AddonSetup.msi" "$deferred"
msibuild "$deferred" -q "UPDATE CustomAction SET Type=1025 WHERE Action='Pk2ClosePakrel2'" \
    -q "UPDATE InstallExecuteSequence SET Sequence=1510 WHERE Action='Pk2ClosePakrel2'" >"$work/msibuild.log" 2>&1 ||
    { cat "$work/msibuild.log"; fail "$label: msibuild"; }
msi_before=$msi
msi=$deferred_msi
install /qn
msi=$msi_before
[ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
grep -q "^Pk2ClosePakrel2: scheduled as a deferred action, .*it must be an immediate action" "$work/install.txt" ||
    fail "$label: the log does not say why: $(grep -m 1 '^Pk2ClosePakrel2' "$work/install.txt")"
installed && fail "$label: it installed"
# The page's package: the fragment and the step after wixl at the top of docs/msi.md, as they
# stand, inside a product of the test's own whose one component writes a registry value.
label="the page's package, built"
page=$src/docs/msi.md
page_block() { # page_block LANGUAGE: the page's first fenced block in that language
    awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && $0 == "```" { exit } inside' "$page"
}
page_dir=$work/page
page_key='HKLM\Software\Morvex\Pakrel2 Page Example'
page_msi=""
uninstall_page() { [ -z "$page_msi" ] || bounded 120 "$run" msiexec /x "$page_msi" /qn </dev/null >/dev/null 2>&1; }
sample_undo+=(uninstall_page)
page_installed() { "$run" reg query "$page_key" /reg:32 </dev/null >/dev/null 2>&1; }
mkdir -p "$page_dir"
cp "$package/CHKPK2MSI.dll" "$page_dir/"
{
    cat <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="4C7D1E2A-5B3F-4A61-9E08-2D6F7A1B3C95" Name="Pakrel2 Page Example" Language="1033"
           Version="1.0.0" Manufacturer="Test" UpgradeCode="8E2B4D6F-1A3C-4E57-B9D0-3F5A7C9E1B24">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Marker" Guid="2A4C6E8B-3D5F-4B71-8C93-5E7A9C1D3F62">
        <RegistryValue Root="HKLM" Key="Software\Morvex\Pakrel2 Page Example" Name="Folder" Value="[PK2DIR]"
                       Type="string" KeyPath="yes"/>
      </Component>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Marker"/></Feature>
WXS
    page_block xml
    printf '  </Product>\n</Wix>\n'
} >"$page_dir/Setup.wxs"
page_block sh >"$page_dir/step.sh"
grep -q '^wixl ' "$page_dir/step.sh" && grep -q '<CustomAction' "$page_dir/Setup.wxs" ||
    fail "$label: the page shows no fragment or no step after wixl"
if (cd "$page_dir" && sh -e step.sh) >"$work/page-build.log" 2>&1 && [ -f "$page_dir/Setup.msi" ]; then
    page_msi=$(windows_path "$page_dir/Setup.msi")
    install_package=$page_msi
    uninstall_page # a run before this one that did not end may have left it installed
else
    fail "$label: the page's step does not build it:"; cat "$work/page-build.log"
fi

if [ -n "$page_msi" ]; then
    label="the page's package, /qn, no copy"
    install /qn
    [ $status = 0 ] || fail "$label: msiexec exits $status"
    page_installed || fail "$label: it did not install"
    # The page's log lines, for its C:\Pakrel2 with ALICE first: this installation's.
    first=$(property PK2FIRSTUSER)
    while IFS= read -r line; do
        line=${line//'C:\Pakrel2'/$winroot\\Clean}
        line=${line//ALICE/$first}
        [ "$(action_line "${line%%:*}")" = "$line" ] || fail "$label: the log holds '$(action_line "${line%%:*}")', the page '$line'"
    done < <(sed -n 's/^    \(Pk2[A-Za-z]*: .*\)$/\1/p' "$page")
    [ "$(sed -n 's/^    \(Pk2[A-Za-z]*: .*\)$/\1/p' "$page" | wc -l)" = 3 ] || fail "$label: the page shows no three log lines"
    uninstall_page
    page_installed && fail "$label: still installed after msiexec /x"

    # Each stop ends the installation with 1603, of which Wine gives the low byte, 67.
    for reason in "no registered folder::PK2DIR:" "no user keyed for this account:Keyless:PK2USERLIST:" \
                  "mail in an out-basket:Mail:PK2OUTBASKETS:1"; do
        label="the page's package, /qn, ${reason%%:*}"
        IFS=: read -r _ folder name value <<<"$reason"
        if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
        install /qn
        [ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
        expect_property "$name" "$value"
        [ -n "$folder" ] || [ "$(action_line Pk2LoadUserList)" = \
            "Pk2LoadUserList: PK2DIR= (no application folder is registered); users: 0; PK2FIRSTUSER=" ] ||
            fail "$label: the log holds '$(action_line Pk2LoadUserList)'"
        page_installed && fail "$label: it installed"
        uninstall_page
    done
    sample_register "$winroot\\Clean"

    label="the page's package, /qn, a copy"
    start_copy
    answer error "Error" enter
    install /qn
    [ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
    answered error && fail "$label: a box was shown"
    expect_property PK2RUNNING 1
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    page_installed && fail "$label: it installed while the copy runs"
    uninstall_page

    # The basic user interface asks nobody, but the stop's message waits for a click.
    label="the page's package, /qb, a copy"
    answer checker "Pakrel2 Checker" escape
    answer error "Error" enter
    install /qb
    [ $status = 67 ] || fail "$label: msiexec exits $status, expected 67 (1603)"
    answered error || fail "$label: no box with the stop's message came"
    answered checker && fail "$label: the running-copy dialog was shown"
    [ "$(action_line Pk2CheckRunning)" = "Pk2CheckRunning: UILevel 3, nobody is asked; PK2RUNNING=1: Pakrel2 is running; copies seen: 1" ] ||
        fail "$label: the log holds '$(action_line Pk2CheckRunning)'"
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    page_installed && fail "$label: it installed while the copy runs"
    uninstall_page
    install_package=""
fi

if [ "$failures" -eq 0 ]; then echo "MSI example checks passed"; else exit 1; fi
