#!/usr/bin/env bash
# tools/release.sh OUTDIR
# Builds the release of the checked-out commit into OUTDIR (new or empty):
#   gcc/CHKPK2.dll                 the DLL from mingw-w64 gcc, the one the package carries
#   gcc/chkpk2.exe                 the command-line program from gcc, which the package carries
#   gcc/CHKPK2MSI.dll              the MSI custom actions from gcc, which the package carries
#   clang/...                      the same three from clang and lld, built as a check of the
#                                  sources
#   CHKPK2.lib                     the import library for hosts
#   CHKPK2-<version>-win32.zip     the package: the gcc DLL and its companions, import library,
#                                  header, export list, usage page, the NSIS include and the
#                                  MSI example
#   SHA256SUMS                     of every other file, for `sha256sum -c SHA256SUMS`
# Every byte follows from the commit: the same commit gives the same files in any folder, at any
# time, for any user, time zone, locale or umask. File times in the zip are the commit's time.
# The work tree must hold no uncommitted change to tracked files. No test runs here, and nothing
# is signed: tools/sign.sh signs the images afterwards.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: tools/release.sh OUTDIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1

git -C "$root" rev-parse --verify -q HEAD >/dev/null \
    || { echo "release: $root is not a git checkout with a commit" >&2; exit 1; }
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "release: the work tree has uncommitted changes; a release is built from a commit" >&2
    exit 1
fi
if [ -e "$out" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
    echo "release: $out is not empty" >&2; exit 1
fi
commit=$(git -C "$root" rev-parse HEAD)

# The build depends on nothing of the caller's environment that could reach a file.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
export TZ=UTC0 LC_ALL=C LANG=C
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS CMAKE_GENERATOR CMAKE_TOOLCHAIN_FILE \
    CMAKE_BUILD_TYPE CMAKE_EXPORT_COMPILE_COMMANDS LANGUAGE LC_CTYPE LC_MESSAGES
umask 022

bash "$root/tools/setup.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/chkpk2-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

jobs=$(nproc 2>/dev/null || echo 2)
build() {
    local name=$1 toolchain=$2
    cmake -S "$root" -B "$work/$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCHKPK2_BUILD_TESTS=OFF -DCHKPK2_BUILD_TOOLS=OFF \
        -DCHKPK2_ONE_DEFINITION_CHECK=OFF >"$work/$name-configure.log" 2>&1 \
        || { cat "$work/$name-configure.log" >&2; echo "release: configuring the $name build failed" >&2; exit 1; }
    cmake --build "$work/$name" -j "$jobs" >"$work/$name-build.log" 2>&1 \
        || { cat "$work/$name-build.log" >&2; echo "release: the $name build failed" >&2; exit 1; }
}
build gcc mingw-i686.cmake
build clang clang-mingw-i686.cmake

# What the build says of its images: their names and budgets, and the package's name.
# shellcheck source=/dev/null
. "$work/gcc/image-settings.sh"
images=$(awk 'NF { print $1 }' <<<"$CHKPK2_IMAGES" | tr '\n' ' ')
# Every image of both builds passes the file checks before anything is written.
for name in gcc clang; do
    for image in $images; do
        bash "$root/tests/dll_file_test.sh" i686-w64-mingw32-objdump "$work/$name/bin/$image" \
            osslsigncode "$work/$name/image-settings.sh" "$root/tests/import-minimum-windows.txt" >"$work/$name-check.log" 2>&1 \
            || { cat "$work/$name-check.log" >&2; echo "release: the $name $image fails the file checks" >&2; exit 1; }
    done
done

mkdir -p "$out/gcc" "$out/clang"
for image in $images; do
    cp "$work/gcc/bin/$image" "$out/gcc/$image"
    cp "$work/clang/bin/$image" "$out/clang/$image"
done
cp "$work/gcc/lib/CHKPK2.lib" "$out/CHKPK2.lib"

# The package: the install layout of the gcc build, zipped with the commit's time on every entry,
# the entries in a fixed order, and no owner, access time or other extra field.
package=$CHKPK2_PACKAGE
[ -n "$package" ] || { echo "release: no package name in image-settings.sh" >&2; exit 1; }
cmake --install "$work/gcc" --prefix "$work/stage/$package" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; echo "release: cmake --install failed" >&2; exit 1; }
(
    cd "$work/stage"
    find "$package" -type f -exec chmod 644 {} +
    find "$package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    find "$package" -type f | sort >"$work/package-files"
    zip -q -X -D -9 "$out/$package.zip" -@ <"$work/package-files"
)

(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum >SHA256SUMS)
echo "release of $commit in $out:"
cat "$out/SHA256SUMS"
