# Sourced by tests/msi_test.sh, after harness.sh and sample_installation.sh: the steps of its
# story. The test sets package (the unpacked package), src (the source tree), winroot (the sample
# installations' folder, as Windows names it) and label.

addon_key='HKLM\Software\Morvex\Pakrel2 Add-on'
page_key='HKLM\Software\Morvex\Pakrel2 Page Example'
example_dir=$package/msi
msi=""      # the example package, as Windows names it, once built
page_msi="" # the page's package, once built

# The example, built as the README says, where it lies in the unpacked package. It is taken away
# again when the test ends, once nothing built from it is left installed.
forget_build() { rm -f "$example_dir/Pakrel2AddonSetup.msi"; }
uninstall() { [ -z "$msi" ] || bounded 120 "$run" msiexec /x "$msi" /qn </dev/null >/dev/null 2>&1; }
build_example() {
    undo forget_build
    if ! (cd "$example_dir" && sh build-example.sh) >"$work/build-example.log" 2>&1 ||
        [ ! -f "$example_dir/Pakrel2AddonSetup.msi" ]; then
        cat "$work/build-example.log"; fatal "build-example.sh in the unpacked msi folder"
    fi
    msi=$(windows_path "$example_dir/Pakrel2AddonSetup.msi")
    undo uninstall
    uninstall # a run before this one that did not end may have left it installed
}

# install [--package MSI] ARGS...: msiexec with a verbose log (the example, or the package
# named); its exit code in $status. The low byte of Windows Installer's codes reaches this side:
# 0 installed, 67 (1603) stopped by an error action, 66 (1602) left. msiexec writes its log line
# by line, and the person's answers come within seconds: one that has written nothing and had no
# window answered for STALL_S seconds has hung. It is then stopped, with its processes in the
# prefix, and $status is 124, as for one that outlived the whole bound.
STALL_S=60
install() {
    local package=$msi
    [ "${1-}" != --package ] || { package=$2; shift 2; }
    rm -f "$work/install.log" "$work/install.txt"
    timeout 300 "$run" msiexec /i "$package" "$@" /l*v "$(windows_path "$work/install.log")" \
        </dev/null >"$work/msiexec.out" 2>&1 &
    local msiexec=$! seen="" now since=$SECONDS hung=0
    while kill -0 "$msiexec" 2>/dev/null; do
        now=$(stat -c %s "$work/install.log" "$work"/*.out 2>/dev/null | tr '\n' ' ')
        [ "$now" = "$seen" ] || { seen=$now; since=$SECONDS; }
        if [ $((SECONDS - since)) -ge $STALL_S ]; then
            hung=1
            kill "$msiexec" 2>/dev/null
            "$run" taskkill /f /im msiexec.exe </dev/null >/dev/null 2>&1
            break
        fi
        sleep 0.2
    done
    wait "$msiexec"
    status=$?
    [ $hung = 0 ] || status=124
    [ ! -f "$work/install.log" ] || tr -d '\000\r' <"$work/install.log" >"$work/install.txt"
    if [ $status = 124 ]; then # what msiexec was doing when it was stopped
        echo "msiexec hung ($label): nothing written and no window answered for $STALL_S s; the end of its log:"
        grep -v '^Property(' "$work/install.txt" 2>/dev/null | tail -n 20
    fi
}
# expect_status CODE: msiexec's exit code (67 for 1603, the stop of an error action).
expect_status() {
    local why=""
    [ "$1" != 67 ] || why=", expected 67 (1603)"
    [ "$status" = "$1" ] || fail "$label: msiexec exits $status$why"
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
# expect_users NAME...: PK2USERLIST holds the names, in any order; PK2FIRSTUSER is one of them
# and PK2USER is PK2FIRSTUSER. The first user is then in $first.
expect_users() {
    local list
    list=$(property PK2USERLIST | sort | tr '\n' ' ')
    [ "$list" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] || fail "$label: PK2USERLIST is '$(property PK2USERLIST)'"
    first=$(property PK2FIRSTUSER)
    case " $* " in *" $first "*) ;; *) fail "$label: PK2FIRSTUSER is '$first'" ;; esac
    expect_property PK2USER "$first"
}
# The line a custom action wrote to the log.
action_line() { grep -m 1 "^$1: " "$work/install.txt"; }
expect_action_lines() { # expect_action_lines LINE...: each action's line, "ACTION: ..."
    local line
    for line in "$@"; do
        [ "$(action_line "${line%%:*}")" = "$line" ] || fail "$label: the log holds '$(action_line "${line%%:*}")', expected '$line'"
    done
}
addon_value() { # addon_value NAME: as the package wrote it (the 32-bit view, where it writes)
    "$run" reg query "$addon_key" /v "$1" /reg:32 </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
expect_written() { # expect_written NAME VALUE: the registry value the package wrote
    [ "$(addon_value "$1")" = "$2" ] || fail "$label: the package wrote $1 '$(addon_value "$1")'"
}
installed() { "$run" reg query "$addon_key" /reg:32 </dev/null >/dev/null 2>&1; }
expect_not_installed() { ! installed || fail "$label: it installed${1-}"; }

# After an installation that a running copy stopped: the error action's exit code, PK2RUNNING,
# the copy left alone, nothing installed.
stopped_by_the_copy() {
    expect_status 67
    expect_property PK2RUNNING 1
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    expect_not_installed " while the copy runs"
    uninstall
}
# The library's dialog, as press-key found it: owned by the package's dialog, and disabling it.
# press-key's first line names the owner; the next one names the key it pressed.
owned_by_the_package() {
    [ "$(tr -d '\r' <"$work/checker.out" | head -n 1)" = "owner: MsiDialogCloseClass disabled" ] ||
        fail "$label: the library's dialog has '$(cat "$work/checker.out")'"
}
# The copy was closed once and ended.
copy_closed() {
    wait "$copy"
    copy=""
    [ "$(closes)" = 1 ] && grep -q '^ended' "$work/copy.log" || { fail "$label: the copy's log:"; cat "$work/copy.log"; }
}

# The full user interface: Install in the package's dialog (the focus is on it; Space clicks),
# then the library's dialog, which the package's dialog owns and which disables it, answered with
# KEY; with Exit (escape), the message of the action that stops the installation too.
install_with_full_ui() { # install_with_full_ui KEY
    answer install "Pakrel2 Add-on Setup" space --class MsiDialogCloseClass
    answer checker "Pakrel2 Checker" "$1"
    [ "$1" != escape ] || answer error "Error" enter --texts
    install
}
# Wine's msiexec has been seen, once in about fifty runs, to hang after the library's action
# had answered (its line in the log as expected) without ever showing its own error message.
# Such a run is tried once more, with a new copy; a second hang fails as any other. The line
# "SURVIVED: ..." says so in the test command's own output, which lists it at the end.
install_with_full_ui_and_exit() { # install_with_full_ui_and_exit LINE: the action's line expected
    install_with_full_ui escape
    if [ $status = 124 ] && [ "$(action_line Pk2ClosePakrel2)" = "$1" ]; then
        echo "SURVIVED: $label: msiexec hung after the library's action had answered; tried once more"
        answered
        uninstall
        stop "$copy"
        start_copy
        install_with_full_ui escape
    fi
}

# A stand-in copy, the registered installation's own Pakrel232.exe (which alone may be started
# again), logging its starts to $work/quiet.log; its process in $quiet_copy.
end_named_copies() { "$run" taskkill /f /im Pakrel232.exe </dev/null >/dev/null 2>&1; }
start_named_copy() {
    cp "$bin/pk2app.exe" "$root/Clean/Pakrel232.exe"
    undo end_named_copies
    rm -f "$work/quiet.log"
    (exec "$run" "$winroot\\Clean\\Pakrel232.exe" --mode close --log "$(windows_path "$work/quiet.log")" \
        --lifetime 300000 --log-start </dev/null >/dev/null 2>&1) &
    quiet_copy=$!
    for _ in $(seq 200); do grep -q '^started' "$work/quiet.log" 2>/dev/null && break; sleep 0.05; done
}
# The named copy was asked to close once and did not come back: under Wine it ran elevated, and
# a copy that ran elevated is never started again. (Its restart lines say so.)
named_copy_closed_not_back() {
    [ "$(grep -c '^close' "$work/quiet.log")" = 1 ] || fail "$label: the copy was not asked to close once"
    [ "$(grep -c '^started' "$work/quiet.log")" = 1 ] || { fail "$label: a copy that ran elevated came back:"; cat "$work/quiet.log"; }
}

# The example with Pk2ClosePakrel2 scheduled deferred, where it can set no property, in
# $deferred_msi.
forget_deferred() {
    bounded 120 "$run" msiexec /x "$deferred_msi" /qn </dev/null >/dev/null 2>&1
    rm -f "$deferred"
}
build_deferred() {
    deferred=$work/Deferred.msi
    deferred_msi=$(windows_path "$deferred")
    undo forget_deferred
    cp "$example_dir/Pakrel2AddonSetup.msi" "$deferred"
    msibuild "$deferred" -q "UPDATE CustomAction SET Type=1025 WHERE Action='Pk2ClosePakrel2'" \
        -q "UPDATE InstallExecuteSequence SET Sequence=1510 WHERE Action='Pk2ClosePakrel2'" >"$work/msibuild.log" 2>&1 ||
        { cat "$work/msibuild.log"; fail "$label: msibuild"; }
}

# The page's package: the fragment and the step after wixl at the top of docs/msi.md, as they
# stand, inside a product of the test's own whose one component writes a registry value. Built
# in $work/page; $page_msi once it is.
page=$src/docs/msi.md
page_block() { # page_block LANGUAGE: the page's first fenced block in that language
    awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && $0 == "```" { exit } inside' "$page"
}
uninstall_page() { [ -z "$page_msi" ] || bounded 120 "$run" msiexec /x "$page_msi" /qn </dev/null >/dev/null 2>&1; }
page_installed() { "$run" reg query "$page_key" /reg:32 </dev/null >/dev/null 2>&1; }
expect_page_not_installed() { ! page_installed || fail "$label: it installed${1-}"; }
build_page_package() {
    local page_dir=$work/page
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
    undo uninstall_page
    if (cd "$page_dir" && sh -e step.sh) >"$work/page-build.log" 2>&1 && [ -f "$page_dir/Setup.msi" ]; then
        page_msi=$(windows_path "$page_dir/Setup.msi")
        uninstall_page # a run before this one that did not end may have left it installed
    else
        fail "$label: the page's step does not build it:"; cat "$work/page-build.log"
    fi
}
# The page's three log lines, for its C:\Pakrel2 with ALICE first: this installation's (FOLDER,
# FIRST).
expect_page_log_lines() { # expect_page_log_lines FOLDER FIRST
    local line
    while IFS= read -r line; do
        line=${line//'C:\Pakrel2'/$1}
        line=${line//ALICE/$2}
        [ "$(action_line "${line%%:*}")" = "$line" ] || fail "$label: the log holds '$(action_line "${line%%:*}")', the page '$line'"
    done < <(sed -n 's/^    \(Pk2[A-Za-z]*: .*\)$/\1/p' "$page")
    [ "$(sed -n 's/^    \(Pk2[A-Za-z]*: .*\)$/\1/p' "$page" | wc -l)" = 3 ] || fail "$label: the page shows no three log lines"
}
# every_window_came NAME...: every pending answer was given; the failure shows those named.
every_window_came() {
    answered || fail "$label: not every window came: $(for name in "$@"; do cat "$work/$name.out" 2>/dev/null; done)"
}

# build_variant NAME SQL...: the example with the rows the SQL changes, in $variant_msi: an
# installation that goes wrong at a chosen place. The same product as the example: uninstall
# takes it away.
forget_variants() { rm -f "$work"/variant-*.msi; }
build_variant() {
    local name=$1 query
    shift
    variant=$work/variant-$name.msi
    variant_msi=$(windows_path "$variant")
    undo forget_variants
    cp "$example_dir/Pakrel2AddonSetup.msi" "$variant"
    local queries=()
    for query in "$@"; do queries+=(-q "$query"); done
    msibuild "$variant" "${queries[@]}" >"$work/msibuild.log" 2>&1 || { cat "$work/msibuild.log"; fail "$label: msibuild"; }
}
# A deferred action after InstallFiles that fails, as an author's own action that fails: cmd
# ending with 1, run in the installer's context.
failing_action=(
    "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Pk2TestFails', 3106, 'TARGETDIR', '\"[SystemFolder]cmd.exe\" /c exit 1')"
    "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Pk2TestFails', '', 4010)")

# An action of the package's own that fails before the script, between the closing and
# InstallInitialize: cmd ending with 1, run at once.
failing_early_action=(
    "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Pk2TestFailsEarly', 34, 'TARGETDIR', '\"[SystemFolder]cmd.exe\" /c exit 1')"
    "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Pk2TestFailsEarly', '', 1450)")

# The restart's lines: the rollback's, and the one after InstallFinalize (or wherever the
# package puts it).
rollback_line() { grep -m 1 '^Pk2RestartPakrel2: the installation rolls back; ' "$work/install.txt"; }
restart_line() { grep '^Pk2RestartPakrel2: ' "$work/install.txt" | grep -v -m 1 '^Pk2RestartPakrel2: the installation rolls back; '; }

# The add-on's settings file where the example installs it (the 32-bit Program Files folder).
addon_file() {
    local folder='C:\Program Files'
    [ ! -d "$("$run" winepath -u 'C:\Program Files (x86)' </dev/null 2>/dev/null)" ] || folder='C:\Program Files (x86)'
    printf '%s' "$folder\\Morvex\\Pakrel2 Add-on\\PK2ADDON.INI"
}
# A program that has the add-on's settings file open, as an editor or another add-on has it: a
# stand-in program run from that file, which Windows (and Wine) then refuse to replace until it
# ends. Its process in $holder.
end_holder() { "$run" taskkill /f /im PK2ADDON.INI </dev/null >/dev/null 2>&1; }
hold_addon_file() {
    local file
    file=$("$run" winepath -u "$(addon_file)" </dev/null 2>/dev/null)
    mkdir -p "$(dirname "$file")"
    cp "$bin/pk2app.exe" "$file"
    undo end_holder
    rm -f "$work/holder.log"
    (exec "$run" "$(addon_file)" --no-window --lifetime 300000 --log "$(windows_path "$work/holder.log")" \
        </dev/null >/dev/null 2>&1) &
    holder=$!
    for _ in $(seq 200); do grep -q '^started' "$work/holder.log" 2>/dev/null && return; sleep 0.05; done
    fail "$label: the program holding the add-on's file did not start"
}
# The file operations the installer left for the reboot (Wine's registry, as Windows keeps them).
pending_renames() {
    "$run" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
        </dev/null 2>/dev/null | tr -d '\r'
}
# After an installation that rolled back once the named copy was closed: nothing installed, the
# rollback's restart tried the copy (which under Wine ran elevated, so its line says why it is not
# started), the restart after InstallFinalize never ran, and the copy did not come back twice.
rolled_back_with_the_copy() {
    expect_not_installed
    [ ! -e "$("$run" winepath -u "$(addon_file)" </dev/null 2>/dev/null)" ] || fail "$label: the add-on's file stayed"
    case "$(rollback_line)" in
    "Pk2RestartPakrel2: the installation rolls back; the copy recorded as "*"Pakrel232.exe was not started: it ran with administrator rights; start Pakrel2 yourself; a copy recorded could not be started again") ;;
    *) fail "$label: the rollback's line is '$(rollback_line)'" ;;
    esac
    [ -z "$(restart_line)" ] || fail "$label: the restart after InstallFinalize ran: '$(restart_line)'"
    named_copy_closed_not_back
}
# The MSI page's rollback fragment (its indented xml block) is the example's own: each of its
# lines stands in example.wxs, so that what the example's stories show holds for it.
expect_page_rollback_in_example() {
    local line count=0
    while IFS= read -r line; do
        line=$(sed 's/^ *//; s/ *$//' <<<"$line")
        case $line in "<InstallExecuteSequence>" | "</InstallExecuteSequence>" | "") continue ;; esac
        count=$((count + 1))
        sed 's/^ *//; s/ *$//' "$example_dir/example.wxs" | grep -qxF -- "$line" ||
            fail "$label: the page's line '$line' is not the example's"
    done < <(awk '$0 == "  ```xml" { inside = 1; next } inside && $0 == "  ```" { exit } inside' "$page")
    [ "$count" -ge 4 ] || fail "$label: the page shows no rollback fragment"
}
