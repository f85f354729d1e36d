#!/bin/sh
# Runs a Windows program under Wine in the build tree's private prefix, never the user's own
# ~/.wine: 32-bit, or 64-bit when WINEARCH is win64. The prefix sits beside the program's folder
# (build/<preset>/wineprefix, or wineprefix-win64) unless WINEPREFIX names one. The test runner
# sets DISPLAY to its own Xvfb.
# A test that ctest has given one of the session's lanes (RESOURCE_GROUPS lane:1 or bulk:1, with
# the session's resources.json) runs in that lane's prefix, on its display, and on its processor
# when the lane has one (see tools/wine-session.sh); so does every program the test starts
# through this runner.
program=$1
[ -n "$program" ] || { echo "usage: wine-run.sh PROGRAM [ARGS...]" >&2; exit 2; }
lane=${CTEST_RESOURCE_GROUP_0_LANE:-${CTEST_RESOURCE_GROUP_0_BULK:-}}
if [ -n "$lane" ] && [ -n "${CHKPK2_LANES_DIR:-}" ]; then
    lane=${lane#id:}
    lane=${lane%%,*}
    [ -f "$CHKPK2_LANES_DIR/$lane.env" ] || { echo "wine-run.sh: no $lane in $CHKPK2_LANES_DIR" >&2; exit 2; }
    . "$CHKPK2_LANES_DIR/$lane.env"
fi
# Which lane ran what, and when: PREFIX.lanes/runs.log.
[ -z "${CHKPK2_LANES_DIR:-}" ] ||
    echo "$(date +%s.%N) ${lane:-lane0} $*" >>"$CHKPK2_LANES_DIR/runs.log" 2>/dev/null
WINEARCH=${WINEARCH:-win32}
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(cd "$(dirname "$program")/.." && pwd)/wineprefix
    [ "$WINEARCH" = win32 ] || WINEPREFIX=$WINEPREFIX-$WINEARCH
fi
export WINEPREFIX WINEARCH
export WINEDEBUG="${WINEDEBUG:--all}"
[ -z "${CHKPK2_LANE_CPU:-}" ] || exec taskset -c "$CHKPK2_LANE_CPU" wine "$@"
exec wine "$@"
