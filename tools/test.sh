#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with both compilers (mingw-w64
# gcc and clang, warnings as errors) and runs the whole suite for each with ctest under Wine and
# Xvfb, in a private prefix under the build tree. Options after the command go to ctest.
# CHKPK2_PRESETS chooses the builds (default: "mingw clang").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
presets=${CHKPK2_PRESETS:-mingw clang}
for preset in $presets; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
done

. tools/wine-session.sh
wine_session_start "$root/build/wineprefix"
# The builds share the prefix and its one window system, so they run one after the other.
for preset in $presets; do
    echo "== tests of the $preset build =="
    ctest --preset "$preset" -j "$(nproc)" "$@"
done
# The whole suite (no ctest options) also builds the release of HEAD twice and compares the bytes.
[ "$#" -gt 0 ] || bash tools/release-check.sh
