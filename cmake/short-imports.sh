#!/bin/sh
# Writes, for each Windows DLL named, an import library in the short form that holds only the
# functions the given object files call from it. mingw-w64's own import libraries carry a jump
# stub with every function in a section lld keeps whether or not it is called (eight bytes a
# function); a short import library lets lld make a stub only where one is used.
#   short-imports.sh NM DLLTOOL MINGW_LIB_DIR OUT_DIR "kernel32 user32 ..." OBJECT...
set -eu
nm=$1 dlltool=$2 libdir=$3 out=$4 dlls=$5
shift 5
mkdir -p "$out"
export LC_ALL=C
# The functions the objects call: X or __imp_X, decorated as stdcall names are (_Name@N).
"$nm" -u "$@" 2>/dev/null | awk '$1 == "U" { sub(/^__imp_/, "", $2); print $2 }' | sort -u >"$out/wanted.txt"
for dll in $dlls; do
    lib=$libdir/lib$dll.a
    [ -f "$lib" ] || { echo "short-imports.sh: no $lib" >&2; exit 1; }
    # The functions this DLL gives, as mingw-w64's library names them, that the objects call.
    "$nm" --defined-only "$lib" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u >"$out/given.txt"
    names=$(comm -12 "$out/wanted.txt" "$out/given.txt")
    # A DLL the objects call nothing from keeps mingw-w64's library, of which nothing is linked.
    rm -f "$out/lib$dll.a"
    [ -n "$names" ] || continue
    upper=$(printf '%s' "$dll" | tr '[:lower:]' '[:upper:]')
    {
        echo "LIBRARY $upper.dll"
        echo "EXPORTS"
        # The leading underscore of the C name goes; the decoration stays for the stdcall link
        # name and is cut from the name imported (-k).
        printf '%s\n' "$names" | sed 's/^_//'
    } >"$out/$dll.def"
    (cd "$out" && "$dlltool" -m i386 -k -d "$dll.def" -l "lib$dll.a")
done
rm -f "$out/wanted.txt" "$out/given.txt"
