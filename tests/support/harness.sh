# Sourced by every shell test (tests/*.sh) and by tools/release-check.sh: how a test fails, its
# work folder, and the undoing of what it changed on the machine.
#
#   fail MESSAGE        a check failed: "FAIL: MESSAGE", and the test goes on; finish exits 1
#   fatal MESSAGE       a check failed that leaves nothing more to check: the test ends, exit 1
#   finish MESSAGE      the end of the test: MESSAGE when no check failed, else exit 1
#   work_folder DIR     $work: DIR made anew (a folder of the build tree); removed when the test
#                       ends, kept for a look when it failed
#   work_folder         $work: a temporary folder, removed when the test ends whichever way
#   undo COMMAND ARGS   a step that undoes a change the test just made (a registry value, a file
#                       in the prefix, an installed package); run when the test ends
#   bounded SECONDS COMMAND...   COMMAND stopped after SECONDS (status 124); its exit status
#   stop PID            ends a background program of the test that is still running
#   windows_path PATH   a path of this machine as Windows programs name it (Wine's Z: drive)
#
# When the test ends, whichever way (its end, a fatal check, INT or TERM), the exit trap first
# ends every program it started in the background and still running, then runs the undo steps,
# the last registered first (as each change is undone before the one it was made on), and then
# removes the work folder. A second request to stop does not cut the undoing short.
harness_loaded=1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
fatal() { echo "FAIL: $*"; exit 1; }
finish() { if [ "$failures" -eq 0 ]; then echo "$*"; else exit 1; fi; }

# A path of this machine as Windows programs name it, through Wine's Z: drive.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

work=""
harness_keep_failed_work=0
work_folder() { # work_folder [DIR]
    if [ $# -gt 0 ]; then
        work=$1
        harness_keep_failed_work=1
        rm -rf "$work"
        mkdir -p "$work"
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/chkpk2-$harness_name.XXXXXX")
        harness_keep_failed_work=0
    fi
}
harness_name=$(basename "$0" .sh)

harness_undo=()
undo() { harness_undo+=("$(printf '%q ' "$@")"); }

# Ends a background program of the test that is still running: only one of the shell's own
# jobs, so that a number reused by another process since is never signalled.
stop() {
    [ -n "${1-}" ] || return 0
    case " $(jobs -p | tr '\n' ' ') " in
    *" $1 "*) kill "$1" 2>/dev/null; wait "$1" 2>/dev/null ;;
    esac
    return 0
}

# bounded SECONDS COMMAND...: runs COMMAND, stopped after SECONDS (status 124); its exit status.
# It runs in the background and is waited for, so that when the test is stopped meanwhile the
# trap ends it and undoes the test's changes at once, not after the command.
bounded() {
    local seconds=$1 status=0
    shift
    timeout "$seconds" "$@" &
    wait "$!" || status=$?
    return $status
}

harness_exit() {
    local status=$? pid i
    trap '' INT TERM
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
    for pid in $(jobs -p); do wait "$pid" 2>/dev/null || true; done
    for ((i = ${#harness_undo[@]} - 1; i >= 0; i--)); do eval "${harness_undo[$i]}" || true; done
    [ -n "$work" ] || return 0
    if [ "$harness_keep_failed_work" = 1 ] && { [ "$status" != 0 ] || [ "$failures" != 0 ]; }; then
        echo "the work folder is kept for a look: $work"
    else
        rm -rf "$work"
    fi
}
trap harness_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
