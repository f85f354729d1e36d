#!/usr/bin/env bash
# Checks a built image as a file: CHKPK2.dll, or one of its companions (chkpk2.exe,
# CHKPK2MSI.dll), told apart by the file's name. A PE32 x86 image of its kind (DLL or console
# program), exactly the expected exports with their ordinals, imports from the allowed DLLs only
# and each of them present in the Windows the image states, the hardening a release needs, no
# link time, a correct checksum, and within the size budget. A signed image passes the same
# checks: its signature does not count against the budget. The oldest Windows the images state
# and each image's size budget come from the settings the build writes (image-settings.sh).
#   dll_file_test.sh OBJDUMP IMAGE OSSLSIGNCODE IMAGE_SETTINGS IMPORT_TABLE
set -u
objdump=$1 dll=$2 osslsigncode=$3 settings=$4 import_table=$5
. "$(dirname "$0")/support/harness.sh"

# shellcheck source=/dev/null
. "$settings" || fatal "cannot read the image settings $settings"
oldest=$CHKPK2_OLDEST_WINDOWS
system_imports="ADVAPI32.dll GDI32.dll KERNEL32.dll USER32.dll ntdll.dll"
image_name=$(basename "$dll")
size_limit=$(awk -v name="$image_name" 'tolower($1) == tolower(name) { print $2; exit }' <<<"$CHKPK2_IMAGES")
[ -n "$size_limit" ] || fatal "the image settings give $image_name no size budget"
# What each image must be.
case $(tr '[:upper:]' '[:lower:]' <<<"$image_name") in
    chkpk2.dll)
        kind=dll subsystem=00000002 subsystem_name="Windows GUI"
        allowed_imports=$system_imports
        expected_exports="1 CheckPakrel2Loaded
2 LoadUserList
3 CheckOutBaskets
4 IsPakrel2Running
5 ClosePakrel2
6 RestartPakrel2
7 ListPakrel2Copies" ;;
    chkpk2msi.dll)
        kind=dll subsystem=00000002 subsystem_name="Windows GUI"
        allowed_imports="$system_imports msi.dll"
        expected_exports="1 Pk2CheckRunning
2 Pk2LoadUserList
3 Pk2CheckOutBaskets
4 Pk2ClosePakrel2
5 Pk2RestartPakrel2" ;;
    chkpk2.exe)
        kind=exe subsystem=00000003 subsystem_name="Windows console"
        allowed_imports=$system_imports
        expected_exports="" ;;
    *) fatal "$image_name is none of the images these checks know" ;;
esac

dump=$("$objdump" -p "$dll") || fatal "cannot read $dll"
sections=$("$objdump" -h "$dll") || fatal "cannot read the sections of $dll"

# A header field's value as objdump prints it ("MajorOSystemVersion	6").
field() { sed -n "s/^$1[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p" <<<"$dump" | head -n 1; }
# A data directory entry's size ("Entry 5 00008000 000000ec Base Relocation Directory").
directory_size() { awk -v n="$1" '$1 == "Entry" && $2 == n { print $4; exit }' <<<"$dump"; }
# COUNT bytes of the file at OFFSET, as a little-endian number.
le() { od -An -v -tu1 -j "$1" -N "$2" "$dll" | awk '{ for (i = NF; i >= 1; i--) v = v * 256 + $i } END { print v + 0 }'; }
# A hexadecimal number as objdump prints it (with or without 0x), as a number.
hex() { local v=${1#0x}; echo $((16#${v:-0})); }
# "6.0" -> 600, to compare versions.
version_number() { local major=${1%%.*} minor=${1#*.}; echo $((10#$major * 100 + 10#$minor)); }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 x86 image"
characteristics=$(hex "$(field Characteristics)")
if [ "$kind" = dll ]; then
    [ $((characteristics & 0x2000)) -ne 0 ] || fail "the image is not marked as a DLL"
else
    [ $((characteristics & 0x2000)) -eq 0 ] || fail "the program is marked as a DLL"
    [ $((characteristics & 0x0002)) -ne 0 ] || fail "the program is not marked executable"
fi

# The export table: "[Ordinal/Name Pointer] Table" lists "[index] name" rows, ordinals follow
# from the ordinal base.
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)/\1/p' <<<"$dump")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" \
    | sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' \
    | while read -r index name; do echo "$((index + base)) $name"; done | sort)
[ "$exports" = "$(sort <<<"$expected_exports" | sed '/^$/d')" ] \
    || fail "exports are [$(tr '\n' ';' <<<"$exports")], expected [$(tr '\n' ';' <<<"$expected_exports")]"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)
for dll_name in $imports; do
    grep -qiw "$dll_name" <<<"$allowed_imports" || fail "imports from $dll_name"
done
[ -n "$imports" ] || fail "no import table found"

# Hardening: address-space layout randomisation with the relocations to do it, data execution
# prevention, no structured exception handlers, and no section both writable and executable.
dll_characteristics=$(hex "$(field DllCharacteristics)")
for flag in 0x40:DYNAMIC_BASE 0x100:NX_COMPAT 0x400:NO_SEH; do
    [ $((dll_characteristics & ${flag%%:*})) -ne 0 ] || fail "the image is not marked ${flag#*:}"
done
[ $((characteristics & 0x1)) -eq 0 ] || fail "the image's relocations are stripped"
[ "$(hex "$(directory_size 5)")" -gt 0 ] || fail "the image has no base relocations"
wx=$(awk '/^ *[0-9]+ / { name = $2; getline; if ($0 ~ /CODE/ && $0 !~ /READONLY/) print name }' <<<"$sections")
[ -z "$wx" ] || fail "sections both writable and executable: $wx"
# An image marked NO_SEH must register no handler: on x86 that means writing the handler chain
# at fs:0. The library's code touches fs: not at all.
"$objdump" -d "$dll" | grep -q '%fs:' && fail "the code addresses fs:, where exception handlers are registered"

# The oldest Windows it runs on, stated alike for the operating system and the subsystem (the
# GUI one, as linkers give a DLL, or the console one for the program), and every imported
# function present there.
os_version="$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
subsystem_version="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$os_version" = "$oldest" ] || fail "the image states Windows $os_version, expected $oldest"
[ "$subsystem_version" = "$oldest" ] || fail "the image states subsystem version $subsystem_version, expected $oldest"
[ "$(field Subsystem)" = "$subsystem" ] || fail "the subsystem is $(field Subsystem), expected $((10#$subsystem)) ($subsystem_name)"
imported_functions=$(awk '
    /^The Import Tables/ { inside = 1; next }
    inside && /^The / { inside = 0 }
    inside && /DLL Name:/ { dll = $3; next }
    inside && dll != "" && /^\t[0-9a-f]+\t/ { print dll, ($3 == "" ? "#" $2 : $3) }' <<<"$dump")
[ -n "$imported_functions" ] || fail "no imported function found"
# Each imported function with the version the table gives it (its first line for the function;
# nothing when it has none), joined in one pass.
listed_imports=$(awk '
    NR == FNR { key = tolower($1) " " $2; if (!/^#/ && NF && !(key in needs)) needs[key] = $3; next }
    { key = tolower($1) " " $2; print $1, $2, (key in needs ? needs[key] : "") }' "$import_table" - <<<"$imported_functions")
oldest_number=$(version_number "$oldest")
while read -r dll_name function needs; do
    if [ -z "$needs" ]; then
        fail "imports $dll_name $function, which $(basename "$import_table") does not list (add the oldest Windows that has it)"
    elif ! [[ $needs =~ ^[0-9]+\.[0-9]+$ ]]; then
        fail "$(basename "$import_table") gives $dll_name $function the version '$needs' (expected N.N)"
    elif (( 10#${needs%%.*} * 100 + 10#${needs#*.} > oldest_number )); then
        fail "imports $dll_name $function, which needs Windows $needs, newer than the stated $oldest"
    fi
done <<<"$listed_imports"

# Reproducible: no link time in the header or the export directory.
header=$(le 60 4)
[ "$(le $((header + 8)) 4)" = 0 ] || fail "the header carries a time stamp"
if [ -n "$expected_exports" ]; then
    grep -q '^Time/Date stamp[[:space:]]*0$' <<<"$dump" || fail "the export directory carries a time stamp"
fi

# The checksum, recomputed by osslsigncode, which prints "Current" and "Calculated" when they
# differ and may print only the one value when they agree.
checksum_report=$("$osslsigncode" verify -in "$dll" 2>&1)
current=$(sed -n 's/^\(Current \)\{0,1\}PE checksum[[:space:]]*: *\([0-9A-Fa-f]*\).*/\2/p' <<<"$checksum_report" | head -n 1)
calculated=$(sed -n 's/^Calculated PE checksum[[:space:]]*: *\([0-9A-Fa-f]*\).*/\1/p' <<<"$checksum_report" | head -n 1)
calculated=${calculated:-$current}
if [ -z "$current" ]; then
    fail "osslsigncode reports no checksum: $checksum_report"
elif [ "$(hex "$current")" -eq 0 ]; then
    fail "the image has no checksum"
elif [ "$(hex "$current")" -ne "$(hex "$calculated")" ]; then
    fail "the checksum is $current, the image sums to $calculated"
fi

# The size budget holds for the image; an Authenticode signature appended to it is not counted.
size=$(stat -c %s "$dll")
signature=$(hex "$(directory_size 4)")
[ $((size - signature)) -le "$size_limit" ] || fail "$image_name is $((size - signature)) bytes, over the $size_limit-byte budget"

echo "$image_name: $((size - signature)) bytes$([ "$signature" -gt 0 ] && echo " and a $signature-byte signature");" \
     "Windows $os_version; flags $(field DllCharacteristics); checksum $current;" \
     "exports: $(tr '\n' ' ' <<<"$exports"); imports: $(tr '\n' ' ' <<<"$imports")"
finish "file checks of $image_name passed"
