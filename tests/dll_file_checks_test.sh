#!/usr/bin/env bash
# The file checks catch what they are there for: copies of the built DLL, each with one fault
# written into it (or an import table that misses or outdates one of its imports), must fail
# dll_file_test.sh with the fault named.
#   dll_file_checks_test.sh OBJDUMP DLL OSSLSIGNCODE OLDEST_WINDOWS IMPORT_TABLE
set -u
objdump=$1 dll=$2 osslsigncode=$3 oldest=$4 import_table=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

le() { od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = NF; i >= 1; i--) v = v * 256 + $i } END { print v + 0 }'; }
poke() { printf "\\$(printf '%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }

header=$(le "$dll" 60 4)
optional=$((header + 24))
section_table=$((optional + $(le "$dll" $((header + 20)) 2)))
# The section header of .text (its name is the first 8 bytes of each 40-byte entry).
text_header=""
for ((i = 0; i < $(le "$dll" $((header + 6)) 2); i++)); do
    entry=$((section_table + 40 * i))
    [ "$(dd if="$dll" bs=1 skip="$entry" count=5 2>/dev/null)" = ".text" ] && text_header=$entry
done
[ -n "$text_header" ] || { echo "FAIL: no .text section in $dll"; exit 1; }
# A function the DLL imports from KERNEL32, and its line in the table.
an_import=GetTickCount
grep -q "^KERNEL32.dll $an_import " "$import_table" || { echo "FAIL: the import table has no line for $an_import"; exit 1; }

# fault | what it writes | the message the checks must give
while IFS='|' read -r fault change message; do
    cp "$dll" "$work/CHKPK2.dll"
    cp "$import_table" "$work/imports.txt"
    case $change in
        no-seh) poke "$work/CHKPK2.dll" $((optional + 71)) $(($(le "$dll" $((optional + 71)) 1) & ~0x04)) ;;
        checksum) poke "$work/CHKPK2.dll" $((optional + 64)) $((($(le "$dll" $((optional + 64)) 1) + 1) % 256)) ;;
        timestamp) poke "$work/CHKPK2.dll" $((header + 8)) 1 ;;
        writable-code) poke "$work/CHKPK2.dll" $((text_header + 39)) $(($(le "$dll" $((text_header + 39)) 1) | 0x80)) ;;
        os-version) poke "$work/CHKPK2.dll" $((optional + 40)) 5; poke "$work/CHKPK2.dll" $((optional + 42)) 1 ;;
        unlisted) sed -i "/ $an_import /d" "$work/imports.txt" ;;
        newer) sed -i "s/^\(KERNEL32.dll $an_import\) .*/\1 6.1/" "$work/imports.txt" ;;
    esac
    output=$(bash "$here/dll_file_test.sh" "$objdump" "$work/CHKPK2.dll" "$osslsigncode" "$oldest" "$work/imports.txt" 2>&1)
    status=$?
    if [ "$status" -eq 0 ] || ! grep -qF -- "$message" <<<"$output"; then
        echo "FAIL: $fault: the checks gave (exit $status):"; echo "$output"
        failures=$((failures + 1))
    else
        echo "caught: $fault"
    fi
done <<'EOF'
NO_SEH cleared|no-seh|not marked NO_SEH
a wrong checksum|checksum|the checksum is
a link time in the header|timestamp|the header carries a time stamp
.text writable|writable-code|both writable and executable: .text
Windows 5.1 stated|os-version|states Windows 5.1
an import missing from the table|unlisted|imports KERNEL32.dll GetTickCount, which imports.txt does not list
an import newer than the stated Windows|newer|needs Windows 6.1, newer than the stated
EOF

[ "$failures" -eq 0 ] && echo "the file checks catch every fault"
exit "$failures"
