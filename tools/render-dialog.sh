#!/usr/bin/env bash
# Renders the running-copy dialog, as the person at the screen sees it, to docs/running-dialog.png:
# starts a stand-in copy of Pakrel2 and the check on a private Xvfb display, photographs the
# dialog, then answers it with Exit (Esc) so that everything ends by itself.
# Needs ImageMagick's import and xwininfo; installs them from Debian's packages when missing.
# The test command does not use this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-docs/running-dialog.png}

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

(cd "$build/bin" && exec wine pk2app.exe --lifetime 60000 </dev/null >/dev/null 2>&1) &
app=$!
sleep 1
(cd "$build/bin" && exec wine pk2host.exe CHKPK2.dll CheckPakrel2Loaded --null-block \
    </dev/null >"$build/render-host.log" 2>&1) &
check=$!

geometry=""
for _ in $(seq 100); do
    if info=$(xwininfo -name "Pakrel2 Checker" 2>/dev/null); then
        x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
        y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
        w=$(sed -n 's/.*Width: *//p' <<<"$info")
        h=$(sed -n 's/.*Height: *//p' <<<"$info")
        geometry="${w}x${h}+${x}+${y}"
        break
    fi
    sleep 0.1
done
[ -n "$geometry" ] || { echo "the dialog did not open" >&2; exit 1; }
sleep 1 # let it paint
mkdir -p "$(dirname "$out")"
/usr/bin/import -window root -crop "$geometry" +repage "$out"

(cd "$build/bin" && exec wine press-key.exe "Pakrel2 Checker" escape --delay 0 </dev/null >/dev/null 2>&1)
wait "$check" || true
kill "$app" 2>/dev/null || true
echo "wrote $out ($geometry); the check answered: $(tr -d '\r' <"$build/render-host.log" | head -1)"
