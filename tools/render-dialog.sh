#!/usr/bin/env bash
# Renders the running-copy dialog's two faces, as the person at the screen sees them: the question
# to docs/running-dialog.png and the closing, while a copy saves its work, to
# docs/running-dialog-closing.png. Starts a stand-in copy of Pakrel2 that saves its work for a few
# seconds when it is closed and the check on a private Xvfb display, photographs the dialog,
# chooses OK and photographs it again while the copy saves; the copy then ends, and the check.
# Needs ImageMagick's import and xwininfo; installs them from Debian's packages when missing.
# The test command does not use this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-docs/running-dialog.png}
closing_out=${2:-docs/running-dialog-closing.png}

if [ ! -x /usr/bin/import ] || ! command -v xwininfo >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        imagemagick x11-utils >/dev/null
fi

bash tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target chkpk2 pk2host pk2app press-key >/dev/null
build=$root/build/mingw

export CHKPK2_USE_DISPLAY=0 # always the private display, so the picture has nothing else in it
. tools/wine-session.sh
wine_session_start "$build/render-prefix"

(cd "$build/bin" && exec wine pk2app.exe --mode slow --busy-ms 6000 --title "Letters of May - Pakrel2" --lifetime 60000 \
    </dev/null >/dev/null 2>&1) &
app=$!
sleep 1
(cd "$build/bin" && exec wine pk2host.exe CHKPK2.dll CheckPakrel2Loaded --null-block \
    </dev/null >"$build/render-host.log" 2>&1) &
check=$!

# The dialog's place on the screen, once it is up.
dialog_geometry() {
    local info x y w h
    for _ in $(seq 100); do
        if info=$(xwininfo -name "$1" 2>/dev/null); then
            x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
            y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
            w=$(sed -n 's/.*Width: *//p' <<<"$info")
            h=$(sed -n 's/.*Height: *//p' <<<"$info")
            echo "${w}x${h}+${x}+${y}"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

geometry=$(dialog_geometry "Pakrel2 Checker") || { echo "the dialog did not open" >&2; exit 1; }
sleep 1 # let it paint
mkdir -p "$(dirname "$out")" "$(dirname "$closing_out")"
/usr/bin/import -window root -crop "$geometry" +repage "$out"

# OK; the copy saves its work, and the dialog says so.
(cd "$build/bin" && exec wine press-key.exe "Pakrel2 Checker" enter --delay 0 </dev/null >/dev/null 2>&1)
sleep 2 # let the progress say what it waits for
/usr/bin/import -window root -crop "$geometry" +repage "$closing_out"

wait "$check" || true
kill "$app" 2>/dev/null || true
echo "wrote $out and $closing_out ($geometry); the check answered: $(tr -d '\r' <"$build/render-host.log" | head -1)"
