# Sourced by the project's scripts: a private Xvfb display and a persistent wineserver in a
# private prefix, both ended when the script exits. The prefix is 32-bit unless WINEARCH says
# win64: a 64-bit Windows, on which the 32-bit DLL and its hosts run under WOW64.
#   wine_session_start PREFIX [LANES [BULK]]   sets WINEPREFIX, WINEARCH, WINEDEBUG and DISPLAY
# PREFIX, with a display and a server, is the session's own lane, which the variables above
# name. Beside it a session may have LANES lanes and BULK bulk lanes (default none), each a
# prefix, a display and a wineserver of its own, so that tests which need a screen, a registry or
# the list of processes to themselves can run side by side, one in each lane: copies of PREFIX
# made afresh in PREFIX.lanes for each session. PREFIX.lanes/NAME.env sets a lane's variables
# (tools/wine-run.sh reads it for the lane ctest gives a test) and PREFIX.lanes/resources.json
# offers the lanes to ctest as its resource file (resources "lane" and "bulk", one test at a
# time in each); WINE_SESSION_RESOURCES names that file and CHKPK2_LANES_DIR the folder. Tests
# that take no lane share the session's own, as they would without lanes.
# WINE_SESSION_CPUS, a list of processor numbers, pins the session's own lane and the lanes
# (each its display, its server and every program run in it) to one processor of the list in
# turn, and WINE_SESSION_BULK_CPUS the bulk lanes: a program and the wineserver it calls then
# hand over to each other on one processor. Waking a program on another, idle processor costs
# more under Wine than most calls do.
# Xvfb's output goes to a log file, never to the caller's pipe, so that no process left behind
# can hold a runner's output open.

WINE_SESSION_XVFB_PIDS=()
WINE_SESSION_PREFIXES=()
WINE_SESSION_STARTING=()
WINE_SESSION_TEMPS=()

wine_session_stop() {
    trap '' INT TERM # a second request to stop must not cut the stopping short
    local prefix pid
    # Lanes still starting would start a server again after the one below has ended.
    for pid in "${WINE_SESSION_STARTING[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    done
    WINE_SESSION_STARTING=()
    local ending=()
    for prefix in "${WINE_SESSION_PREFIXES[@]}"; do
        # Each server ends in its own time: all of them at once.
        (WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 </dev/null || true
         WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 </dev/null || true) &
        ending+=("$!")
    done
    for pid in "${ending[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    WINE_SESSION_PREFIXES=()
    local temp place
    for temp in "${WINE_SESSION_TEMPS[@]}"; do
        place=$(readlink "$temp") || continue
        rm -f "$temp" && mkdir -p "$temp"
        rm -rf "$place"
    done
    WINE_SESSION_TEMPS=()
    for pid in "${WINE_SESSION_XVFB_PIDS[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
    done
    for pid in "${WINE_SESSION_XVFB_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    WINE_SESSION_XVFB_PIDS=()
}

# Runs a command on the given processor, or anywhere when none is given.
wine_session_on() { # wine_session_on CPU COMMAND...
    local cpu=$1
    shift
    if [ -n "$cpu" ]; then taskset -c "$cpu" "$@"; else "$@"; fi
}

# Starts an Xvfb on a free display; sets WINE_SESSION_DISPLAY.
wine_session_xvfb() { # wine_session_xvfb LOG CPU
    local log=$1 cpu=$2 n pid on=()
    [ -z "$cpu" ] || on=(taskset -c "$cpu") # which runs Xvfb in its own process
    WINE_SESSION_DISPLAY=""
    for n in $(seq 90 189); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        "${on[@]}" Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$log" 2>&1 </dev/null &
        pid=$!
        # The display is ours once the server's lock file names this Xvfb: a session that
        # started at the same moment may have taken the number first, and its socket then
        # appears while this Xvfb gives up.
        local tries=0 owner=""
        while [ $tries -lt 100 ]; do
            kill -0 "$pid" 2>/dev/null || break
            owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)
            [ "$owner" = "$pid" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.05; tries=$((tries + 1))
        done
        if [ "$owner" = "$pid" ] && [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
            WINE_SESSION_XVFB_PIDS+=("$pid")
            WINE_SESSION_DISPLAY=":$n"
            return 0
        fi
        kill "$pid" >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    done
    echo "cannot start Xvfb" >&2
    return 1
}

# A new lane's prefix: a copy of the first lane's, made while no server runs in it. Wine writes
# the system folders (nearly all of a prefix's size) only when it updates a prefix, which the
# first lane has had before it is copied: they are linked, not copied; the registry and every
# other file are copied.
wine_session_copy_prefix() { # wine_session_copy_prefix FROM TO
    local from=$1 to=$2 windows=$2/drive_c/windows
    rm -rf "$to"
    cp -al "$from" "$to"
    find "$to" \( -path "$windows/system32" -o -path "$windows/syswow64" -o -path "$windows/winsxs" \) -prune \
        -o -type f -links +1 -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}

# The fonts a program's Chinese and Japanese texts are drawn and measured with, the same on every
# machine: the Windows faces the dialog asks for (and those Windows' own dialogs use for the two
# languages) are Wine's font replacements for Debian's fonts that tools/setup.sh installs, which
# have Latin letters too. Without them Wine takes whichever font of the machine has the
# characters, or none. FACE=FONT, one a line.
WINE_SESSION_FONTS='MS UI Gothic=VL PGothic
Meiryo UI=VL PGothic
Yu Gothic UI=VL PGothic
Microsoft YaHei UI=WenQuanYi Micro Hei
Microsoft YaHei=WenQuanYi Micro Hei
SimSun=WenQuanYi Micro Hei'

# The registry values every lane's prefix is given: the window management the display needs
# (MANAGED, Y or N) and the font replacements, as a file for reg import.
wine_session_registry() { # wine_session_registry FILE MANAGED
    local file=$1 managed=$2 face font
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="%s"\r\n\r\n' "$managed"
        # Made anew: exactly these, whatever an earlier session left.
        printf '[-HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        while IFS='=' read -r face font; do
            printf '"%s"="%s"\r\n' "$face" "$font"
        done <<<"$WINE_SESSION_FONTS"
    } >"$file"
}

# A lane's server, started for the session, and the registry values of wine_session_registry.
wine_session_serve() { # wine_session_serve CPU REGISTRY-FILE (with the lane's WINEPREFIX)
    local cpu=$1 registry=$2
    # A server that is still up answers -p with an error; one persistent server then serves
    # every program of the run, so that each starts in well under a second.
    wine_session_on "$cpu" wineserver -p >/dev/null 2>&1 </dev/null || true
    wine_session_on "$cpu" wineboot >/dev/null 2>&1 </dev/null || true
    wine_session_on "$cpu" wine reg import "Z:${registry//\//\\}" >/dev/null 2>&1 </dev/null || true
}

# The lane's temporary folder, C:\users\NAME\Temp, where the tests lay out their installations,
# made afresh in memory (/dev/shm) when the machine has it there: Wine looks a name up in a folder
# by reading the whole folder whenever the name is not there as given, which costs several times
# as much in a folder of thousands on disk as in memory. The folder is put back when the session
# ends.
wine_session_untemp() { # wine_session_untemp PREFIX: a link left by a session that could not end
    local temp=$1/drive_c/users/$(id -un)/Temp
    if [ -L "$temp" ]; then
        rm -f "$temp"
        mkdir -p "$temp"
    fi
}
wine_session_temp() { # wine_session_temp PREFIX
    local home=$1/drive_c/users/$(id -un) place
    [ -d "$home" ] || return 0
    wine_session_untemp "$1"
    [ -d /dev/shm ] && [ -w /dev/shm ] || return 0
    place=$(mktemp -d /dev/shm/chkpk2-wine-temp.XXXXXX 2>/dev/null) || return 0
    rm -rf "$home/Temp"
    ln -s "$place" "$home/Temp"
    WINE_SESSION_TEMPS+=("$home/Temp")
}

# Whether a prefix has what every program needs: its registry and kernel32.dll (both builds of
# it in a 64-bit prefix).
wine_session_whole() { # wine_session_whole PREFIX
    local windows=$1/drive_c/windows
    [ -f "$1/system.reg" ] && [ -f "$windows/system32/kernel32.dll" ] || return 1
    [ "$WINEARCH" = win32 ] || [ -f "$windows/syswow64/kernel32.dll" ]
}

# A new prefix, made with wineboot -i, whole and able to run a program, or made once more from
# nothing: on a loaded machine wineboot has been seen to leave a prefix whose programs fail with
# "could not load kernel32.dll". The check's program (cmd, in each of a 64-bit prefix's two
# builds) writes to a file, since Wine's background services inherit its output and would hold a
# pipe open.
wine_session_create() { # wine_session_create PREFIX CPU (with WINEPREFIX set to PREFIX)
    local prefix=$1 cpu=$2 try log=$(dirname "$1")/wineboot.log said=$(dirname "$1")/wineboot-check.log
    local shells=(cmd)
    [ "$WINEARCH" = win32 ] || shells+=('C:\windows\syswow64\cmd.exe')
    for try in 1 2; do
        rm -rf "$prefix"
        wine_session_on "$cpu" wineboot -i >"$log" 2>&1 </dev/null || true
        # Right after wineboot -i the first server lingers: at rest before the check.
        wineserver -w >/dev/null 2>&1 </dev/null || true
        local works=1 shell
        if wine_session_whole "$prefix"; then
            for shell in "${shells[@]}"; do
                rm -f "$said"
                wine_session_on "$cpu" timeout 120 wine "$shell" /c echo prefix works >"$said" 2>&1 </dev/null || true
                grep -q "prefix works" "$said" 2>/dev/null || { works=0; break; }
            done
        else
            works=0
        fi
        wineserver -k >/dev/null 2>&1 </dev/null || true
        wineserver -w >/dev/null 2>&1 </dev/null || true
        [ "$works" = 0 ] || return 0
        echo "the new Wine prefix $prefix does not work (try $try of 2); wineboot said:" >&2
        tail -n 5 "$log" >&2
        [ ! -f "$said" ] || tail -n 5 "$said" >&2
    done
    return 1
}

# Single-quoted for a POSIX shell.
wine_session_quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

wine_session_start() {
    local prefix=$1 lanes=${2:-0} bulk=${3:-0}
    mkdir -p "$(dirname "$prefix")"
    # Wine and the lanes' files need it whole: ctest runs the tests from folders of their own.
    prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
    export WINEPREFIX=$prefix WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all
    trap wine_session_stop EXIT
    trap 'exit 130' INT TERM
    local cpus=() bulk_cpus=() private=1
    read -r -a cpus <<<"${WINE_SESSION_CPUS:-}"
    read -r -a bulk_cpus <<<"${WINE_SESSION_BULK_CPUS:-${WINE_SESSION_CPUS:-}}"
    if [ "${CHKPK2_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
        private=0 # show windows on the user's own display, where lanes would see each other
        lanes=0 bulk=0
    fi

    # The lanes' names, places, processors and displays.
    local dir=$prefix.lanes i n names=() prefixes=() cpu_of=() displays=()
    rm -rf "$dir" # the lanes of an earlier session, which may have had more
    mkdir -p "$dir"
    for ((i = 1; i <= 1 + lanes + bulk; i++)); do
        if [ "$i" -le $((1 + lanes)) ]; then
            names+=("lane$((i - 1))")
            if [ "${#cpus[@]}" -gt 0 ]; then cpu_of+=("${cpus[$(((i - 1) % ${#cpus[@]}))]}"); else cpu_of+=(""); fi
        else
            names+=("bulk$((i - 1 - lanes))")
            if [ "${#bulk_cpus[@]}" -gt 0 ]; then
                cpu_of+=("${bulk_cpus[$(((i - 2 - lanes) % ${#bulk_cpus[@]}))]}")
            else
                cpu_of+=("")
            fi
        fi
        if [ "$i" = 1 ]; then prefixes+=("$prefix"); else prefixes+=("$dir/${names[$((i - 1))]}"); fi
        if [ "$private" = 1 ]; then
            local log=$(dirname "$prefix")/xvfb.log
            [ "$i" = 1 ] || log=$dir/${names[$((i - 1))]}-xvfb.log
            wine_session_xvfb "$log" "${cpu_of[$((i - 1))]}" || return 1
            displays+=("$WINE_SESSION_DISPLAY")
        else
            displays+=("$DISPLAY")
        fi
    done
    n=${#names[@]}

    if ! wine_session_whole "$prefix"; then
        echo "creating the Wine prefix $WINEPREFIX (once)"
        WINE_SESSION_PREFIXES+=("$prefix")
        wine_session_create "$prefix" "${cpu_of[0]}" || return 1
    fi
    if [ "$n" -gt 1 ]; then
        # Brought up to date and at rest, then copied for the other lanes.
        WINE_SESSION_PREFIXES+=("$prefix")
        DISPLAY=${displays[0]} wine_session_on "${cpu_of[0]}" wineboot >/dev/null 2>&1 </dev/null || true
        wineserver -k >/dev/null 2>&1 </dev/null || true
        wineserver -w >/dev/null 2>&1 </dev/null || true
        wine_session_untemp "$prefix"
        for ((i = 2; i <= n; i++)); do
            wine_session_copy_prefix "$prefix" "${prefixes[$((i - 1))]}"
        done
    elif [ "${#WINE_SESSION_PREFIXES[@]}" -gt 0 ]; then
        # Right after wineboot -i the first server lingers and -p would fail.
        wineserver -w >/dev/null 2>&1 </dev/null || true
    fi
    WINE_SESSION_PREFIXES=("${prefixes[@]}")
    for ((i = 1; i <= n; i++)); do
        wine_session_temp "${prefixes[$((i - 1))]}"
    done

    # Xvfb has no window manager. Windows that Wine leaves to one would make it wait about two
    # seconds for every window hidden (a dialog ending); on the private display Wine manages
    # them itself and draws their captions; on the user's display the window manager does.
    local managed=Y
    [ "$private" = 1 ] && managed=N
    wine_session_registry "$dir/registry.reg" "$managed"
    for ((i = 1; i <= n; i++)); do
        WINEPREFIX=${prefixes[$((i - 1))]} DISPLAY=${displays[$((i - 1))]} \
            wine_session_serve "${cpu_of[$((i - 1))]}" "$dir/registry.reg" &
        WINE_SESSION_STARTING+=("$!")
        {
            echo "WINEPREFIX=$(wine_session_quoted "${prefixes[$((i - 1))]}")"
            echo "DISPLAY=$(wine_session_quoted "${displays[$((i - 1))]}")"
            echo "CHKPK2_LANE_CPU=$(wine_session_quoted "${cpu_of[$((i - 1))]}")"
            echo "export WINEPREFIX DISPLAY CHKPK2_LANE_CPU"
        } >"$dir/${names[$((i - 1))]}.env"
    done
    wait "${WINE_SESSION_STARTING[@]}" || true
    WINE_SESSION_STARTING=()
    # ctest's resources: "lane" the lanes, "bulk" the bulk lanes, one test at a time in each.
    local kind list
    {
        printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ {\n'
        for kind in lane bulk; do
            list=""
            for name in "${names[@]:1}"; do
                [ "${name%%[0-9]*}" = "$kind" ] && list+="${list:+, }{ \"id\": \"$name\", \"slots\": 1 }"
            done
            printf '    "%s": [ %s ]%s\n' "$kind" "$list" "$([ "$kind" = bulk ] || echo ,)"
        done
        printf '  } ] }\n'
    } >"$dir/resources.json"
    export WINE_SESSION_RESOURCES=$dir/resources.json CHKPK2_LANES_DIR=$dir
    export DISPLAY=${displays[0]} CHKPK2_LANE_CPU=${cpu_of[0]}
}
