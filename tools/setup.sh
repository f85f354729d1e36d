#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the i686 mingw-w64 cross compiler,
# 32-bit and 64-bit Wine (a 64-bit prefix runs the DLL and its hosts under WOW64, as 64-bit
# Windows does), the x86-64 cross compiler for a 64-bit stand-in copy of the application, CMake
# and Ninja, Xvfb,
# GoogleTest's sources, NSIS (makensis, for the installer include's test), wixl and msitools
# (to build the MSI example and mend its tables, for the MSI test), and for a release zip,
# osslsigncode and openssl (signing and its test), Python 3, which packs the dialog's texts at
# build time, and a Japanese and a Chinese font (VL PGothic, WenQuanYi Micro Hei). Does nothing
# when all of it is already there.
set -euo pipefail

need=0
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix i686-w64-mingw32-windres \
            i686-w64-mingw32-objdump i686-w64-mingw32-strip x86_64-w64-mingw32-g++-posix \
            wine xvfb-run xauth cmake ninja clang ld.lld makensis wixl msibuild msiinfo python3; do
    command -v "$tool" >/dev/null 2>&1 || need=1
done
# The release: the package's zip, and signing.
for tool in zip osslsigncode openssl; do
    command -v "$tool" >/dev/null 2>&1 || need=1
done
[ -f /usr/src/googletest/CMakeLists.txt ] || need=1
dpkg -s wine32:i386 >/dev/null 2>&1 || need=1
dpkg -s wine64 >/dev/null 2>&1 || need=1
# The fonts the dialog's Japanese and Chinese texts are drawn and measured with, whatever else the
# machine has: the test prefixes give them the Windows faces' names (tools/wine-session.sh).
for package in fonts-vlgothic fonts-wqy-microhei; do
    dpkg -s "$package" >/dev/null 2>&1 || need=1
done
# A Japanese locale lets Wine give a test program a double-byte ANSI code page (932) and
# store such names on the Unix file system.
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || need=1
[ "$need" = 0 ] && exit 0

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    wine wine32:i386 wine64 g++-mingw-w64-i686 binutils-mingw-w64-i686 \
    g++-mingw-w64-x86-64-posix \
    xvfb xauth googletest cmake ninja-build make clang lld locales nsis wixl msitools python3 \
    fonts-vlgothic fonts-wqy-microhei >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends zip osslsigncode openssl >/dev/null
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
