#!/usr/bin/env bash
# tools/release-check.sh
# Builds the release of HEAD twice, from two fresh clones in different folders, one after the
# other in different time zones, locales and umasks, and checks that every file is the same
# byte for byte, that SHA256SUMS holds, and that no output (nor anything inside the zip) names
# the folders, the user, the home folder or the machine. Only committed work is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/harness.sh"
commit=$(git -C "$root" rev-parse --verify HEAD)
work_folder

clone() {
    git clone -q --no-checkout "$root" "$1"
    git -C "$1" -c advice.detachedHead=false checkout -q --detach "$commit"
}
first=$work/first/CHKPK2
second=$work/second-place/deeper/src
clone "$first"
clone "$second"

# Each build's own folders go under the work folder too, so that a path of theirs in an output
# is found below.
mkdir -p "$work/tmp-first" "$work/tmp-second"
start=$(date +%s)
(umask 077; TMPDIR=$work/tmp-first TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 bash "$first/tools/release.sh" "$work/out-first") \
    >"$work/first.log" 2>&1 || { cat "$work/first.log"; fatal "the first release build"; }
sleep 1
(umask 002; TMPDIR=$work/tmp-second TZ=America/Anchorage LC_ALL=ja_JP.UTF-8 bash "$second/tools/release.sh" "$work/out-second") \
    >"$work/second.log" 2>&1 || { cat "$work/second.log"; fatal "the second release build"; }
seconds=$(($(date +%s) - start))

if diff -r "$work/out-first" "$work/out-second" >"$work/diff.log" 2>&1; then
    for file in $(cd "$work/out-first" && find . -type f | sort); do
        cmp -s "$work/out-first/$file" "$work/out-second/$file" || fail "${file#./} differs"
    done
else
    fail "the two releases differ:"; cat "$work/diff.log"
fi
(cd "$work/out-first" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
listed=$(cd "$work/out-first" && awk '{ print $2 }' SHA256SUMS | sort | tr '\n' ' ')
written=$(cd "$work/out-first" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listed" = "$written" ] || fail "SHA256SUMS lists [$listed], the release holds [$written]"
package=$(cd "$work/out-first" && ls ./*.zip 2>/dev/null | head -n 1)
[ -n "$package" ] || fail "the release holds no zip"

# The zip carries the gcc DLL, its companions and the import library.
unzipped=$work/unzipped/${package%.zip}
mkdir -p "$work/unzipped"
[ -z "$package" ] || (cd "$work/unzipped" && cmake -E tar xf "$work/out-first/$package")
for image in CHKPK2.dll chkpk2.exe CHKPK2MSI.dll; do
    cmp -s "$unzipped/$image" "$work/out-first/gcc/$image" || fail "the zip's $image is not gcc/$image"
done
cmp -s "$unzipped/CHKPK2.lib" "$work/out-first/CHKPK2.lib" || fail "the zip's CHKPK2.lib is not CHKPK2.lib"

# Nothing of the build machine in any output, read as text: no folder of the builds or the
# clones in any file, and in the built files (the rest are the commit's own text) no user name,
# home folder or machine name either.
# The work folder's random part finds a path of it however a tool spelled it (dlltool, for one,
# turns a path into a symbol name with "_" for "/", "." and "-").
folders=("$work" "$first" "$second" "$root" "${work##*.}")
names=()
for word in "$(id -un)" "${HOME:-}" "$(hostname 2>/dev/null || true)"; do
    # A name this short could occur by chance in the code's bytes.
    [ "${#word}" -ge 4 ] && names+=("$word")
done
built="$work/out-first/CHKPK2.lib"
for image in CHKPK2.dll chkpk2.exe CHKPK2MSI.dll; do
    built+=" $work/out-first/gcc/$image $work/out-first/clang/$image"
done
for file in $(find "$work/out-first" "$work/unzipped" -type f | sort); do
    text=$(strings -a "$file"; strings -a -e l "$file")
    words=("${folders[@]}")
    case " $built " in *" $file "*) words+=("${names[@]}") ;; esac
    for word in "${words[@]}"; do
        grep -qF -- "$word" <<<"$text" && fail "${file#"$work"/} holds '$word'"
    done
done
echo "searched the outputs for: ${folders[*]} ${names[*]}"

echo "release of $commit built twice in $seconds s:"
cat "$work/out-first/SHA256SUMS"
finish "release check passed: the two builds are the same bytes"
