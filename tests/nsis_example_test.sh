#!/usr/bin/env bash
# The NSIS example, as an author builds and an administrator runs it: example.nsi builds where it
# lies in the unpacked package, as shipped (Unicode) and as ANSI, and the shipped one, run
# silently under Wine on sample installations laid out here, installs for the first user of the
# registered one. It stops with an exit code of its own for each reason: the checks cannot run
# (a DLL that does not load), no registered folder, no user keyed for this account, mail in an
# out-basket, a copy running, here or on another desktop (then it shows nothing and leaves the
# copy alone). Then the NSIS page's own blocks, as they stand, in an installer with an
# uninstaller: it installs, and stops for each reason; its uninstaller stops while a copy runs.
#   nsis_example_test.sh RUNNER BIN_DIR MAKENSIS PACKAGE_DIR SOURCE_DIR
set -u
run=$1      # the Wine runner
bin=$2      # the folder holding CHKPK2.dll, pk2host.exe, pk2app.exe and press-key.exe
makensis=$3
package=$4  # the unpacked package
src=$5      # the source tree, whose docs/nsis.md holds the page's blocks
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder "$(cd "$bin/.." && pwd)/nsis_example_test"
tag=E$$ # user names unique to this run: the keys live in the one registry of the prefix
. "$here/support/sample_installation.sh"

# The clean installation: ALICE and CAROL have keys, BOB has none, DAVE is a file. In Mail, BOB
# has mail waiting; in Keyless, only BOB has a folder.
root="$work/sample installs"
sample_layout "$root" "Clean/Users/ALICE_$tag/" "Clean/Users/BOB_$tag/" "Clean/Users/CAROL_$tag/" "Clean/Users/DAVE_$tag" \
    "Mail/Users/ALICE_$tag/" "Mail/Users/BOB_$tag/OUTBASKT.TXT" "Keyless/Users/BOB_$tag/"
# Nowhere has no Users folder.
sample_layout "$root" Nowhere/
winroot=$(windows_path "$root")
sample_keys ADD "ALICE_$tag" "CAROL_$tag"
sample_register "$winroot\\Clean"
# The first user, as the library finds the users, is the one it installs for.
addon=$root/Clean/Users/$(host_var "$winroot\\Clean" FIRSTUSER)/ADDON.INI

# The example builds where it lies, as the README says, with the DLL one folder up; an ANSI copy
# of it too. The shipped one is built last: that is the one run. What is built there is taken
# away again when the test ends.
example=$package/nsis
forget_builds() { rm -f "$example/example-ansi.nsi" "$example/Pakrel2AddonSetup.exe"; }
undo forget_builds
label="build"
build_example() { # build_example SCRIPT [MAKENSIS OPTIONS...]
    rm -f "$example/Pakrel2AddonSetup.exe"
    (cd "$example" && "$makensis" -V2 "${@:2}" "$1") >"$work/makensis.out" 2>&1 &&
        [ -f "$example/Pakrel2AddonSetup.exe" ] && return
    fail "$label: makensis $* in the unpacked nsis folder:"; cat "$work/makensis.out"; return 1
}
sed 's/^Unicode true$/Unicode false/' "$example/example.nsi" >"$example/example-ansi.nsi"
grep -qx 'Unicode false' "$example/example-ansi.nsi" || fail "the example has no line 'Unicode true'"
build_example example-ansi.nsi
build_example example.nsi || exit 1

run_example() { # run_example CODE: runs the built example silently; it must exit with CODE
    run_installer "$example/Pakrel2AddonSetup.exe" /S
    [ $status = "$1" ] || fail "$label: the example exits $status, expected $1"
}

label="silent, no copy"
run_example 0
grep -q '^Enabled=1' "$addon" 2>/dev/null || fail "$label: it wrote no $addon"
rm -f "$addon"

label="silent, a copy"
start_copy
answer checker "Pakrel2 Checker" escape
run_example 7
answered checker && fail "$label: the running-copy dialog was shown"
copy_untouched || fail "$label: the copy was asked to close, or ended"
stop "$copy"
copy=""

# A copy on another desktop stops it as a copy here does.
label="silent, a copy on another desktop"
start_copy_elsewhere
run_example 7
far_copy_untouched || fail "$label: the copy was asked to close"
stop_copy_elsewhere

# Nothing is installed, for each reason in turn.
for reason in "mail in an out-basket:Mail:6" "no user keyed for this account:Keyless:5" \
              "no registered folder::4"; do
    label="silent, ${reason%%:*}"
    folder=${reason#*:}
    folder=${folder%:*}
    if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
    run_example "${reason##*:}"
done
find "$root" -name ADDON.INI | grep -q . && fail "example: it installed where it stopped"

# A DLL that does not load: the checks cannot run.
label="silent, the checks cannot run"
sample_register "$winroot\\Clean"
printf 'not a DLL' >"$work/not-a-dll.dll"
build_example example.nsi "-DDLL_FILE=$work/not-a-dll.dll" &&
    run_example 3
[ -e "$addon" ] && fail "$label: it installed"

# The page's blocks (every fenced nsis block of docs/nsis.md, in order) after a head of the
# test's own: its section writes the first user and the folder the page's .onInit found, and an
# uninstaller, whose section takes them away. It builds beside the include and the DLL, as an
# author's own installer does. Every stop of the page's is Abort in .onInit: exit code 2.
label="the page's installer, built"
page_dir=$work/page
target=$work/page-target
mkdir -p "$page_dir"
cp "$package/nsis/CHKPK2.nsh" "$package/CHKPK2.dll" "$page_dir/"
{
    printf '%s\n' 'Unicode true' 'Name "Pakrel2 page example"' 'OutFile "PageSetup.exe"' \
        'RequestExecutionLevel user' "InstallDir \"$(windows_path "$target")\"" \
        'Section' '  SetOutPath $INSTDIR' '  FileOpen $9 "$INSTDIR\installed.txt" w' \
        '  FileWrite $9 "$1|$2"' '  FileClose $9' '  WriteUninstaller "$INSTDIR\uninstall.exe"' 'SectionEnd' \
        'Section "Uninstall"' '  Delete "$INSTDIR\installed.txt"' 'SectionEnd'
    awk '$0 == "```nsis" { inside = 1; next } inside && $0 == "```" { inside = 0; print ""; next } inside' \
        "$src/docs/nsis.md"
} >"$page_dir/page.nsi"
grep -q '^Function \.onInit' "$page_dir/page.nsi" && grep -q '^Function un\.onInit' "$page_dir/page.nsi" ||
    fail "$label: the page shows no .onInit or no un.onInit block"
build_page() {
    rm -f "$page_dir/PageSetup.exe"
    (cd "$page_dir" && "$makensis" -V2 page.nsi) >"$work/makensis.out" 2>&1 && [ -f "$page_dir/PageSetup.exe" ] && return
    fail "$label: makensis page.nsi:"; cat "$work/makensis.out"; return 1
}
installed_for() { cat "$target/installed.txt" 2>/dev/null; }
run_page() { # run_page CODE: runs the page's installer silently; it must exit with CODE
    rm -rf "$target"
    run_installer "$page_dir/PageSetup.exe" /S
    [ $status = "$1" ] || fail "$label: the page's installer exits $status, expected $1"
}
# The uninstaller runs where it lies (_?=), so that it is waited for.
run_uninstaller() { # run_uninstaller CODE
    run_installer "$target/uninstall.exe" /S "_?=$(windows_path "$target")"
    [ $status = "$1" ] || fail "$label: the page's uninstaller exits $status, expected $1"
}

if build_page; then
    label="the page's installer, silent, no copy"
    sample_register "$winroot\\Clean"
    run_page 0
    [ "$(installed_for)" = "$(host_var "$winroot\\Clean" FIRSTUSER)|$winroot\\Clean" ] ||
        fail "$label: it installed for '$(installed_for)'"

    label="the page's uninstaller, silent, a copy"
    start_copy
    answer checker "Pakrel2 Checker" escape
    run_uninstaller 2
    answered checker && fail "$label: the running-copy dialog was shown"
    copy_untouched || fail "$label: the copy was asked to close, or ended"
    [ -n "$(installed_for)" ] || fail "$label: it uninstalled while the copy runs"
    label="the page's installer, silent, a copy"
    run_page 2
    [ -z "$(installed_for)" ] || fail "$label: it installed while the copy runs"
    stop "$copy"
    copy=""
    label="the page's uninstaller, silent, no copy"
    run_page 0
    run_uninstaller 0
    [ -z "$(installed_for)" ] || fail "$label: it did not uninstall"

    # Nothing is installed, for each reason in turn.
    for reason in "no registered folder:" "no user keyed for this account:Keyless" \
                  "no Users folder:Nowhere" "mail in an out-basket:Mail"; do
        label="the page's installer, silent, ${reason%%:*}"
        folder=${reason#*:}
        if [ -n "$folder" ]; then sample_register "$winroot\\$folder"; else sample_unregister; fi
        run_page 2
        [ -z "$(installed_for)" ] || fail "$label: it installed"
    done

    label="the page's installer, silent, the checks cannot run"
    sample_register "$winroot\\Clean"
    printf 'not a DLL' >"$page_dir/CHKPK2.dll"
    build_page && run_page 2
    [ -z "$(installed_for)" ] || fail "$label: it installed"
fi

finish "NSIS example checks passed"
