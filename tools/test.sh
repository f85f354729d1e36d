#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs the whole suite with
# ctest under Wine and Xvfb, in a private prefix under the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"

. tools/wine-session.sh
wine_session_start "$root/build/mingw/wineprefix"
ctest --preset mingw -j "$(nproc)" "$@"
