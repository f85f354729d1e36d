#!/usr/bin/env bash
# Renders the running-copy dialog's faces, as the person at the screen sees them, in every
# language the library speaks: the question (a copy running), the closing (a copy saving its
# work), the told face (a copy that stayed open when asked to close), the face for a copy
# without a window, and the told face's list (two copies that stayed open and one without a
# window), to OUT_DIR/LANG-FACE.png (default build/mingw/dialog-faces). The pictures the pages
# show are copied from them into docs/: running-dialog.png, running-dialog-closing.png and
# running-dialog-told-list.png (English), running-dialog-de-told.png (German) and
# running-dialog-ja-asking.png (Japanese).
# Each face is made with stand-in copies of Pakrel2 and the check on a private Xvfb display, the
# language chosen by the locale Wine takes the user's language from, and Japanese and Chinese
# drawn in the fonts the tests measure with (tools/setup.sh installs them, and the Wine session
# gives them the faces' names the dialog asks for). Needs ImageMagick's import and xwininfo;
# installs them from Debian's packages when missing. The test command does not use this script.
#   tools/render-dialog.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-build/mingw/dialog-faces}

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
bin=$build/bin

export CHKPK2_USE_DISPLAY=0 # always the private display, so the picture has nothing else in it
. tools/wine-session.sh
wine_session_start "$build/render-prefix"
mkdir -p "$out"
cp "$bin/pk2app.exe" "$build/Pakrel232.exe" # a copy of the application's own file, for one without a window

# The locale whose language Wine gives a program, for each set of texts.
declare -A locales=([en]=en_GB [de]=de_DE [fr]=fr_FR [es]=es_ES [it]=it_IT [nl]=nl_NL [pt-BR]=pt_BR
    [pl]=pl_PL [ru]=ru_RU [ja]=ja_JP [zh-CN]=zh_CN)

# The dialog's place on the screen, once it is up.
dialog_geometry() {
    local info x y w h
    for _ in $(seq 100); do
        if info=$(xwininfo -name "Pakrel2 Checker" 2>/dev/null); then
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

press() { (cd "$bin" && exec wine press-key.exe "Pakrel2 Checker" "$1" --delay 0 </dev/null >/dev/null 2>&1); }

# copy PROGRAM PK2APP-OPTIONS...: starts a stand-in copy for the next face.
copies=()
copy() {
    local program=$1
    shift
    (cd "$bin" && exec wine "$program" --lifetime 60000 "$@" </dev/null >/dev/null 2>&1) &
    copies+=($!)
}

# face LANG FACE PROGRAM PK2APP-OPTIONS...: starts the copy (after those copy started), opens the
# dialog, answers as the face needs, photographs it, and leaves it.
face() {
    local lang=$1 name=$2
    shift 2
    copy "$@"
    sleep 1
    (cd "$bin" && LC_ALL=${locales[$lang]}.UTF-8 exec wine pk2host.exe CHKPK2.dll CheckPakrel2Loaded --null-block \
        </dev/null >/dev/null 2>&1) &
    local check=$!
    local geometry
    dialog_geometry >/dev/null || { echo "the dialog did not open ($lang, $name)" >&2; exit 1; }
    sleep 1 # let it paint
    case $name in
        closing) press enter; sleep 2 ;;
        told) press enter; sleep 6 ;; # the closing gives a copy that stays open a few seconds
        told-list) press enter; sleep 12 ;; # two copies that stay open, one after the other
    esac
    # Where it is now: the window may exist before the dialog has placed itself, and the told
    # face grows for a list.
    geometry=$(dialog_geometry) || { echo "the dialog did not stay open ($lang, $name)" >&2; exit 1; }
    /usr/bin/import -window root -crop "$geometry" +repage "$out/$lang-$name.png"
    [ "$name" = closing ] || press escape
    wait "$check" || true
    kill "${copies[@]}" 2>/dev/null || true
    wait "${copies[@]}" 2>/dev/null || true
    copies=()
}

for file in resources/texts/*.txt; do
    lang=$(basename "$file" .txt)
    face "$lang" asking pk2app.exe --mode close
    face "$lang" closing pk2app.exe --mode slow --busy-ms 4000 --title "Letters of May - Pakrel2"
    face "$lang" told pk2app.exe --mode refuse --title "Letters of May - Pakrel2"
    face "$lang" no-window "$build/Pakrel232.exe" --mode close --no-window
    copy pk2app.exe --mode refuse --title "Letters of May - Pakrel2"
    copy "$build/Pakrel232.exe" --mode close --no-window
    face "$lang" told-list pk2app.exe --mode refuse --title "Ledger 2027 - Pakrel2"
done
cp "$out/en-asking.png" docs/running-dialog.png
cp "$out/en-closing.png" docs/running-dialog-closing.png
cp "$out/de-told.png" docs/running-dialog-de-told.png
cp "$out/en-told-list.png" docs/running-dialog-told-list.png
cp "$out/ja-asking.png" docs/running-dialog-ja-asking.png
echo "wrote the faces of every language to $out, and the pages' pictures to docs/"
