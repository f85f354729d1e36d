#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with both compilers (mingw-w64
# gcc and clang, warnings as errors) and runs the whole suite for each with ctest under Wine and
# Xvfb, in a private prefix under the build tree. Options after the command go to ctest.
# CHKPK2_PRESETS chooses the builds (default: "mingw clang"); CHKPK2_WIN64_PRESETS those whose
# suite runs in a 64-bit prefix, under WOW64 as on 64-bit Windows (default: "clang"); the
# others get a 32-bit prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
# The tests expect what a machine in no particular locale gives under Wine: the dialog in English
# and the ANSI code page 1252. Wine takes the user's language and code pages from the locale, so
# a machine set up in another language would fail them; the tests that need another locale set
# their own.
export LC_ALL=C.UTF-8
presets=${CHKPK2_PRESETS:-mingw clang}
win64_presets=${CHKPK2_WIN64_PRESETS-clang}
for preset in $presets; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
done

# One build's suite in its own prefix, on its own display.
run_suite() { # run_suite PRESET ARCH PREFIX [CTEST OPTIONS...]
    local preset=$1 arch=$2 prefix=$3
    shift 3
    export WINEARCH=$arch
    . tools/wine-session.sh
    wine_session_start "$prefix"
    # ctest waits in the background, so that a request to stop is taken at once and the
    # session's processes are ended on the way out.
    ctest --preset "$preset" -j "$(nproc)" "$@" &
    suite_ctest=$!
    trap 'trap "" INT TERM; kill "$suite_ctest" 2>/dev/null; exit 130' INT TERM
    wait "$suite_ctest"
}

# The suites share nothing (prefix, registry, display), so they run side by side; each one's
# output goes to a log that is printed when it has ended, so that the two never interleave.
pids=() logs=() titles=()
for preset in $presets; do
    arch=win32
    case " $win64_presets " in *" $preset "*) arch=win64 ;; esac
    prefix=$root/build/$preset/wineprefix
    [ "$arch" = win32 ] || prefix=$prefix-$arch
    log=$root/build/$preset/test-run.log
    (run_suite "$preset" "$arch" "$prefix" "$@") >"$log" 2>&1 </dev/null &
    pids+=("$!")
    logs+=("$log")
    titles+=("the $preset build, in a ${arch#win}-bit prefix")
done
trap 'kill "${pids[@]}" 2>/dev/null; wait; exit 130' INT TERM
listed=$(printf '%s and ' "${titles[@]}")
echo "== running the suites of ${listed% and } side by side; each is shown when it ends =="

failed=""
for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== tests of ${titles[$i]} =="
    cat "${logs[$i]}"
    [ "$status" = 0 ] || failed+=" ${titles[$i]} (exit $status);"
done
trap - INT TERM
# A test that got over a retry or a hang says so in a line "SURVIVED: ..." of its output, which
# ctest keeps in its log even when the test passes: each such line, with the test's name.
survived=$(for preset in $presets; do
    awk -v build="$preset" '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
        /^SURVIVED: / { print "  the " build " build, " test ": " substr($0, 11) }' \
        "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null
done)
[ -z "$survived" ] || printf '== what the tests survived (a retry, a hang) ==\n%s\n' "$survived"
if [ -n "$failed" ]; then
    echo "== FAILED:$failed see above =="
    exit 1
fi
echo "== every suite passed =="
# The whole suite (no ctest options) also builds the release of HEAD twice and compares the bytes.
[ "$#" -gt 0 ] || bash tools/release-check.sh
