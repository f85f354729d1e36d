#!/usr/bin/env bash
# `cmake --install` lays out the host author's files in one folder (the DLL and its companions as
# built), and the package target zips the same files.
set -u
cmake=$1 build=$2 name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expected="CHKPK2.dll CHKPK2.lib CHKPK2MSI.dll USAGE.md chkpk2.def chkpk2.exe chkpk2.h msi/build-example.sh \
msi/example-ui/Control.idt msi/example-ui/ControlEvent.idt msi/example-ui/Dialog.idt msi/example.wxs \
nsis/CHKPK2.nsh nsis/example.nsi"

"$cmake" --install "$build" --prefix "$work/install" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
got=$(cd "$work/install" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || { echo "FAIL: installed [$got], expected [$expected]"; failures=1; }
for file in CHKPK2.dll chkpk2.exe CHKPK2MSI.dll; do
    cmp -s "$work/install/$file" "$build/bin/$file" || { echo "FAIL: the installed $file differs from the build"; failures=1; }
done

# The usage page's C host, built with its own mingw-w64 command line against the installed files.
usage=$work/install/USAGE.md
mkdir -p "$work/host"
cp -r "$work/install" "$work/host/CHKPK2"
sed -n '/^```c$/,/^```$/p' "$usage" | sed '1d;$d' >"$work/host/myhost.c"
compile=$(sed -n 's/^    \(i686-w64-mingw32-gcc .*\)$/\1/p' "$usage")
if [ ! -s "$work/host/myhost.c" ] || [ -z "$compile" ]; then
    echo "FAIL: the usage page shows no C host or no mingw-w64 command line"; failures=1
elif ! (cd "$work/host" && eval "$compile") >"$work/host.log" 2>&1 || [ ! -f "$work/host/myhost.exe" ]; then
    cat "$work/host.log"; echo "FAIL: the usage page's host does not build: $compile"; failures=1
fi

(cd "$build" && cpack -B "$work/package" >"$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip="$work/package/$name.zip"
[ -f "$zip" ] || { echo "FAIL: no $name.zip"; exit 1; }
listed=$(cd "$work" && "$cmake" -E tar tf "$zip" | grep -v '/$' | sed "s|^$name/||" | sort | tr '\n' ' ' | sed 's/ $//')
[ "$listed" = "$expected" ] || { echo "FAIL: the zip holds [$listed], expected [$expected]"; failures=1; }

[ "$failures" = 0 ] && echo "package checks passed"
exit "$failures"
