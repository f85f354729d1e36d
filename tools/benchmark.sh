#!/usr/bin/env bash
# Builds the release DLL and the benchmark and runs it under Wine in a private prefix,
# printing a table of library time against bare platform calls. Pass --quick for a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target chkpk2 benchmark >/dev/null
. tools/wine-session.sh
wine_session_start "$root/build/mingw/bench-prefix"
cd build/mingw/bin
wine benchmark.exe "$@" </dev/null 2>&1 | tr -d '\r'
