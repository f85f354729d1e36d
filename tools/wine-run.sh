#!/bin/sh
# Runs a Windows program under Wine in the build tree's private prefix, never the user's own
# ~/.wine: 32-bit, or 64-bit when WINEARCH is win64. The prefix sits beside the program's folder
# (build/<preset>/wineprefix, or wineprefix-win64) unless WINEPREFIX names one. The test runner
# sets DISPLAY to its own Xvfb.
program=$1
[ -n "$program" ] || { echo "usage: wine-run.sh PROGRAM [ARGS...]" >&2; exit 2; }
WINEARCH=${WINEARCH:-win32}
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(cd "$(dirname "$program")/.." && pwd)/wineprefix
    [ "$WINEARCH" = win32 ] || WINEPREFIX=$WINEPREFIX-$WINEARCH
fi
export WINEPREFIX WINEARCH
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
