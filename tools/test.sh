#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with both compilers (mingw-w64
# gcc and clang, warnings as errors) and runs the whole suite for each with ctest under Wine and
# Xvfb, in a private prefix under the build tree. Options after the command go to ctest.
# CHKPK2_PRESETS chooses the builds (default: "mingw clang"); CHKPK2_WIN64_PRESETS those whose
# suite runs in a 64-bit prefix, under WOW64 as on 64-bit Windows (default: "clang"); the
# others get a 32-bit prefix.
# Each suite has CHKPK2_LANES lanes (default 5; see tools/wine-session.sh): prefixes with a display
# and a wineserver of their own, in which the tests that need the screen or the registration to
# themselves run side by side, one in each lane, beside the session's own prefix where the tests
# that need neither run together; and CHKPK2_BULK_LANES bulk lanes (default: the processors
# shared out between the suites, at least one and at most 8 each) for the tests that keep a
# processor busy throughout, so that no more of those run at once than there are processors. Each lane keeps to one processor
# of those the command may use (CHKPK2_LANE_CPUS, default all of them, dealt out in turn; "none"
# for no pinning), and so does the wineserver that its programs call all the time.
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
lanes=${CHKPK2_LANES:-5}
# The processors this command may run on, as taskset has them.
cpus=()
if [ "${CHKPK2_LANE_CPUS:-}" = none ]; then
    :
elif [ -n "${CHKPK2_LANE_CPUS:-}" ]; then
    read -r -a cpus <<<"$CHKPK2_LANE_CPUS"
else
    for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
        cpus+=($(seq "${range%-*}" "${range#*-}"))
    done
    # On a shared machine the processors that were idlest a moment ago come first.
    if [ "${#cpus[@]}" -gt 2 ]; then
        before=$(grep '^cpu[0-9]' /proc/stat)
        sleep 0.5
        cpus=($(grep '^cpu[0-9]' /proc/stat | awk -v allowed=" ${cpus[*]} " -v before="$before" '
            BEGIN { n = split(before, lines, "\n"); for (i = 1; i <= n; i++) { split(lines[i], f, " "); idle[f[1]] = f[5] + f[6] } }
            { cpu = substr($1, 4); if (index(allowed, " " cpu " ")) print $5 + $6 - idle[$1], cpu }' |
            sort -k1,1nr -k2,2n | awk '{ print $2 }'))
    fi
fi
# The processors are shared out between the suites' bulk lanes: two tests that keep a processor
# busy, each with its wineserver, on one processor take far longer than one after the other.
bulk=${CHKPK2_BULK_LANES:-}
if [ -z "$bulk" ]; then
    bulk=${#cpus[@]}
    [ "$bulk" -gt 0 ] || bulk=$(nproc)
    bulk=$((bulk / $(wc -w <<<"$presets")))
    [ "$bulk" -ge 1 ] || bulk=1
    [ "$bulk" -le 8 ] || bulk=8
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/chkpk2-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One build's suite in its own lanes. The lanes are made while the builds run; the suite starts
# once READY says that they passed.
run_suite() { # run_suite PRESET ARCH PREFIX FIRST_CPU FIRST_BULK_CPU READY [CTEST OPTIONS...]
    local preset=$1 arch=$2 prefix=$3 first=$4 first_bulk=$5 ready=$6
    shift 6
    export WINEARCH=$arch
    local i mine=() mine_bulk=()
    for ((i = 0; i < ${#cpus[@]}; i++)); do
        mine+=("${cpus[$(((first + i) % ${#cpus[@]}))]}")
        mine_bulk+=("${cpus[$(((first_bulk + i) % ${#cpus[@]}))]}")
    done
    export WINE_SESSION_CPUS="${mine[*]}" WINE_SESSION_BULK_CPUS="${mine_bulk[*]}"
    . tools/wine-session.sh
    wine_session_start "$prefix" "$lanes" "$bulk"
    while [ ! -s "$ready" ]; do sleep 0.2; done
    [ "$(cat "$ready")" = built ] || { echo "not run: the $preset build failed"; exit 1; }
    # ctest waits in the background, so that a request to stop is taken at once and the
    # session's processes are ended on the way out. A lane's test mostly waits for its
    # programs: the lanes' tests and those that take none run together.
    ctest --preset "$preset" -j "$((lanes + bulk + $(nproc)))" --resource-spec-file "$WINE_SESSION_RESOURCES" "$@" &
    suite_ctest=$!
    trap 'trap "" INT TERM; kill "$suite_ctest" 2>/dev/null; exit 130' INT TERM
    wait "$suite_ctest"
}

# The whole suite (no ctest options) also builds the release of HEAD twice and compares the bytes,
# from clones of its own, meanwhile; below the builds and the tests in priority, it takes the
# processors they leave.
release_pid=""
if [ "$#" = 0 ]; then
    nice -n 10 bash tools/release-check.sh >"$work/release-check.log" 2>&1 </dev/null &
    release_pid=$!
fi

# The suites share nothing (prefix, registry, display), so they run side by side; each one's
# output goes to a log that is printed when it has ended, so that the two never interleave.
pids=() names=() logs=() titles=() readies=() first_cpu=0 first_bulk_cpu=0
for preset in $presets; do
    arch=win32
    case " $win64_presets " in *" $preset "*) arch=win64 ;; esac
    prefix=$root/build/$preset/wineprefix
    [ "$arch" = win32 ] || prefix=$prefix-$arch
    mkdir -p "$root/build/$preset"
    log=$root/build/$preset/test-run.log
    ready=$work/$preset.built
    (run_suite "$preset" "$arch" "$prefix" "$first_cpu" "$first_bulk_cpu" "$ready" "$@") >"$log" 2>&1 </dev/null &
    pids+=("$!")
    names+=("$preset")
    logs+=("$log")
    readies+=("$ready")
    titles+=("the $preset build, in a ${arch#win}-bit prefix")
    # The next suite's lanes start on the processor after this one's last (its own lane and
    # the lanes), not on its first.
    first_cpu=$((first_cpu + 1 + lanes))
    [ "${#cpus[@]}" = 0 ] || [ $(((1 + lanes) % ${#cpus[@]})) != 0 ] || first_cpu=$((first_cpu + 1))
    first_bulk_cpu=$((first_bulk_cpu + bulk))
done
stop_all() {
    trap '' INT TERM
    kill "${pids[@]}" $release_pid 2>/dev/null || true
    wait || true
}
trap 'stop_all; exit 130' INT TERM

# Each build in turn, and then the suites together: a test whose programs hand over to the
# wineserver tens of thousands of times takes several times as long beside a compiler as beside
# other tests, whose programs mostly wait.
for i in "${!pids[@]}"; do
    preset=${names[$i]}
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)"; }; then
        echo "== the $preset build FAILED =="
        stop_all
        exit 1
    fi
done
for ready in "${readies[@]}"; do echo built >"$ready"; done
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
if [ -n "$release_pid" ]; then
    status=0
    wait "$release_pid" || status=$?
    echo "== release check =="
    cat "$work/release-check.log"
    [ "$status" = 0 ] || failed+=" the release check (exit $status);"
fi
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
