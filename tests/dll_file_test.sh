#!/usr/bin/env bash
# Checks the built CHKPK2.dll as a file: a PE32 x86 DLL, exactly the expected exports with their
# ordinals, imports from Windows' own DLLs only, and within the size budget.
set -u
objdump=$1
dll=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected_exports="1 CheckPakrel2Loaded
2 LoadUserList
3 CheckOutBaskets"
allowed_imports="ADVAPI32.dll GDI32.dll KERNEL32.dll USER32.dll"
size_limit=12288

dump=$("$objdump" -p "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 x86 image"
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qx $'\tDLL' || fail "the image is not marked as a DLL"

# The export table: "[Ordinal/Name Pointer] Table" lists "[index] name" rows, ordinals follow
# from the ordinal base.
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)/\1/p' <<<"$dump")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" \
    | sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' \
    | while read -r index name; do echo "$((index + base)) $name"; done | sort)
[ "$exports" = "$(sort <<<"$expected_exports")" ] \
    || fail "exports are [$(tr '\n' ';' <<<"$exports")], expected [$(tr '\n' ';' <<<"$expected_exports")]"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)
for dll_name in $imports; do
    grep -qiw "$dll_name" <<<"$allowed_imports" || fail "imports from $dll_name"
done
[ -n "$imports" ] || fail "no import table found"

size=$(stat -c %s "$dll")
[ "$size" -le "$size_limit" ] || fail "the DLL is $size bytes, over the $size_limit-byte budget"

echo "CHKPK2.dll: $size bytes; exports: $(tr '\n' ' ' <<<"$exports"); imports: $(tr '\n' ' ' <<<"$imports")"
if [ "$failures" -eq 0 ]; then echo "dll file checks passed"; else exit 1; fi
