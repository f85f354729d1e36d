#!/usr/bin/env bash
# The file checks catch what they are there for: copies of each built image (CHKPK2.dll and its
# companions), each with one fault written into it (or an import table that misses or outdates
# one of its imports), must fail dll_file_test.sh with the fault named.
#   dll_file_checks_test.sh OBJDUMP OSSLSIGNCODE IMAGE_SETTINGS IMPORT_TABLE IMAGE...
set -u
objdump=$1 osslsigncode=$2 settings=$3 import_table=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/harness.sh"
work_folder

le() { od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = NF; i >= 1; i--) v = v * 256 + $i } END { print v + 0 }'; }
poke() { printf "\\$(printf '%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }

check_image() { # check_image IMAGE
    local dll=$1 name
    name=$(basename "$1")
    header=$(le "$dll" 60 4)
    optional=$((header + 24))
    section_table=$((optional + $(le "$dll" $((header + 20)) 2)))
    # The section header of .text (its name is the first 8 bytes of each 40-byte entry).
    text_header=""
    for ((i = 0; i < $(le "$dll" $((header + 6)) 2); i++)); do
        entry=$((section_table + 40 * i))
        [ "$(dd if="$dll" bs=1 skip="$entry" count=5 2>/dev/null)" = ".text" ] && text_header=$entry
    done
    [ -n "$text_header" ] || { fail "no .text section in $dll"; return; }
    # A function the DLL imports from KERNEL32, and its line in the table.
    an_import=GetTickCount
    grep -q "^KERNEL32.dll $an_import " "$import_table" || { fail "the import table has no line for $an_import"; return; }

    # fault | what it writes | the message the checks must give
    while IFS='|' read -r fault change message; do
        cp "$dll" "$work/$name"
        cp "$import_table" "$work/imports.txt"
        case $change in
            no-seh) poke "$work/$name" $((optional + 71)) $(($(le "$dll" $((optional + 71)) 1) & ~0x04)) ;;
            checksum) poke "$work/$name" $((optional + 64)) $((($(le "$dll" $((optional + 64)) 1) + 1) % 256)) ;;
            timestamp) poke "$work/$name" $((header + 8)) 1 ;;
            writable-code) poke "$work/$name" $((text_header + 39)) $(($(le "$dll" $((text_header + 39)) 1) | 0x80)) ;;
            subsystem) poke "$work/$name" $((optional + 68)) $((5 - $(le "$dll" $((optional + 68)) 1))) ;;
            os-version) poke "$work/$name" $((optional + 40)) 5; poke "$work/$name" $((optional + 42)) 1 ;;
            unlisted) sed -i "/ $an_import /d" "$work/imports.txt" ;;
            newer) sed -i "s/^\(KERNEL32.dll $an_import\) .*/\1 6.1/" "$work/imports.txt" ;;
        esac
        output=$(bash "$here/dll_file_test.sh" "$objdump" "$work/$name" "$osslsigncode" "$settings" "$work/imports.txt" 2>&1)
        status=$?
        if [ "$status" -eq 0 ] || ! grep -qF -- "$message" <<<"$output"; then
            fail "$name, $fault: the checks gave (exit $status):"; echo "$output"
        else
            echo "caught in $name: $fault"
        fi
    done <<'EOF'
NO_SEH cleared|no-seh|not marked NO_SEH
a wrong checksum|checksum|the checksum is
a link time in the header|timestamp|the header carries a time stamp
.text writable|writable-code|both writable and executable: .text
Windows 5.1 stated|os-version|states Windows 5.1
the other subsystem (GUI for console, console for GUI)|subsystem|the subsystem is
an import missing from the table|unlisted|imports KERNEL32.dll GetTickCount, which imports.txt does not list
an import newer than the stated Windows|newer|needs Windows 6.1, newer than the stated
EOF
}

for image in "$@"; do
    check_image "$image"
done

finish "the file checks catch every fault in every image"
