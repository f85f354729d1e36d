#!/bin/sh
# Runs a Windows program under Wine in the build tree's private, 32-bit prefix, never the user's
# own ~/.wine. The prefix sits beside the program's folder (build/<preset>/wineprefix) unless
# WINEPREFIX names one. The test runner sets DISPLAY to its own Xvfb.
program=$1
[ -n "$program" ] || { echo "usage: wine-run.sh PROGRAM [ARGS...]" >&2; exit 2; }
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(cd "$(dirname "$program")/.." && pwd)/wineprefix
fi
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
