# Sourced by the project's scripts: a private Xvfb display and a persistent wineserver in a
# private prefix, both ended when the script exits. The prefix is 32-bit unless WINEARCH says
# win64: a 64-bit Windows, on which the 32-bit DLL and its hosts run under WOW64.
#   wine_session_start PREFIX    sets WINEPREFIX, WINEARCH, WINEDEBUG and DISPLAY
# Xvfb's output goes to a log file, never to the caller's pipe, so that no process left behind
# can hold a runner's output open.

WINE_SESSION_XVFB_PID=""

wine_session_stop() {
    trap '' INT TERM # a second request to stop must not cut the stopping short
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -n "$WINE_SESSION_XVFB_PID" ]; then
        kill "$WINE_SESSION_XVFB_PID" >/dev/null 2>&1 || true
        wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
        WINE_SESSION_XVFB_PID=""
    fi
}

wine_session_start() {
    local prefix=$1
    mkdir -p "$(dirname "$prefix")"
    export WINEPREFIX=$prefix WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all
    trap wine_session_stop EXIT
    trap 'exit 130' INT TERM

    if [ "${CHKPK2_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
        : # show windows on the user's own display
    else
        local n
        for n in $(seq 90 189); do
            [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
            Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset \
                >"$(dirname "$prefix")/xvfb.log" 2>&1 </dev/null &
            WINE_SESSION_XVFB_PID=$!
            # The display is ours once the server's lock file names this Xvfb: a session that
            # started at the same moment may have taken the number first, and its socket then
            # appears while this Xvfb gives up.
            local tries=0 owner=""
            while [ $tries -lt 100 ]; do
                kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null || break
                owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)
                [ "$owner" = "$WINE_SESSION_XVFB_PID" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
                sleep 0.05; tries=$((tries + 1))
            done
            if [ "$owner" = "$WINE_SESSION_XVFB_PID" ] && [ -e "/tmp/.X11-unix/X$n" ] &&
                kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null; then
                export DISPLAY=":$n"
                break
            fi
            kill "$WINE_SESSION_XVFB_PID" >/dev/null 2>&1 || true
            wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
            WINE_SESSION_XVFB_PID=""
        done
        [ -n "$WINE_SESSION_XVFB_PID" ] || { echo "cannot start Xvfb" >&2; return 1; }
    fi

    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX (once)"
        wineboot -i >"$(dirname "$prefix")/wineboot.log" 2>&1 </dev/null || true
        wineserver -w >/dev/null 2>&1 </dev/null || true
    fi
    # A server that is still up answers -p with an error; one persistent server then serves
    # every program of the run, so that each starts in well under a second.
    wineserver -p >/dev/null 2>&1 </dev/null || true
    wineboot >/dev/null 2>&1 </dev/null || true
    # Xvfb has no window manager. Windows that Wine leaves to one would make it wait about two
    # seconds for every window hidden (a dialog ending); on the private display Wine manages
    # them itself and draws their captions; on the user's display the window manager does.
    local managed=Y
    [ -n "$WINE_SESSION_XVFB_PID" ] && managed=N
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$managed" /f \
        >/dev/null 2>&1 </dev/null || true
}
