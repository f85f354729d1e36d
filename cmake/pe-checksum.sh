#!/bin/sh
# sh pe-checksum.sh IMAGE
# Writes the checksum of a PE image (EXE or DLL) into its optional header, as Windows computes
# it: the file summed as 16-bit little-endian words with the checksum field itself taken as
# zero, the carries folded back in, plus the file's length. Uses only od, awk and dd, so it runs
# wherever the build does.
set -eu
image=$1
[ -f "$image" ] || { echo "pe-checksum: no file $image" >&2; exit 1; }

# The bytes at OFFSET, COUNT of them, as one little-endian number.
le() { od -An -v -tu1 -j "$1" -N "$2" "$image" | awk '{ for (i = NF; i >= 1; i--) v = v * 256 + $i } END { print v + 0 }'; }

size=$(wc -c <"$image" | tr -d ' ')
[ "$size" -ge 64 ] || { echo "pe-checksum: $image is not a PE image" >&2; exit 1; }
header=$(le 60 4)
# "PE\0\0", then the optional header's magic: 0x10b (PE32) or 0x20b (PE32+). The checksum is
# 64 bytes into the optional header in both.
if [ $((header + 92)) -gt "$size" ] || [ "$(le "$header" 4)" != 17744 ]; then
    echo "pe-checksum: $image is not a PE image" >&2; exit 1
fi
magic=$(le $((header + 24)) 2)
[ "$magic" = 267 ] || [ "$magic" = 523 ] || { echo "pe-checksum: $image has no PE optional header" >&2; exit 1; }
field=$((header + 88))

sum=$(od -An -v -tu1 "$image" | awk -v field="$field" -v size="$size" '
    {
        for (i = 1; i <= NF; i++) {
            b = (pos >= field && pos < field + 4) ? 0 : $i
            if (pos % 2 == 0) low = b
            else { s += low + 256 * b; if (s > 65535) s -= 65535 }
            pos++
        }
    }
    END {
        if (pos % 2 == 1) { s += low; if (s > 65535) s -= 65535 }
        printf "%.0f\n", s + size
    }')
bytes=$(awk -v v="$sum" 'BEGIN { for (i = 0; i < 4; i++) { printf "\\%03o", v % 256; v = int(v / 256) } }')
# shellcheck disable=SC2059 # the octal escapes are the format
printf "$bytes" | dd of="$image" bs=1 seek="$field" conv=notrunc 2>/dev/null
