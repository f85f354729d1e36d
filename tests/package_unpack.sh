#!/usr/bin/env bash
# The package as a host author receives it, made once for the tests that use it: the package
# target's zip, made with cpack into BUILD_DIR/package, and unpacked there into unpacked/.
#   package_unpack.sh CPACK CMAKE BUILD_DIR PACKAGE
set -u
cpack=$1 cmake=$2 build=$3 name=$4
. "$(dirname "$0")/support/harness.sh"
out=$build/package
rm -rf "$out"
mkdir -p "$out/unpacked"
(cd "$build" && "$cpack" -B "$out") >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fatal "cpack"; }
(cd "$out/unpacked" && "$cmake" -E tar xf "$out/$name.zip") || fatal "cannot unpack $name.zip"
[ -d "$out/unpacked/$name" ] || fatal "$name.zip holds no folder $name"
finish "$name.zip unpacked in $out/unpacked"
