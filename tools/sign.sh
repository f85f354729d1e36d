#!/usr/bin/env bash
# tools/sign.sh --pfx FILE --password-file FILE [--timestamp URL] IMAGE...
# Signs each image (CHKPK2.dll, chkpk2.exe, CHKPK2MSI.dll: any DLL or program) in place with an
# Authenticode signature (SHA-256, naming the product CHKPK2) made with the certificate and key
# in a PKCS#12 file, whose password is the first line of the password file. With --timestamp the
# signature is countersigned by that RFC 3161 time-stamping service, so that it stays valid after
# the certificate expires. An image that is already signed has its signature replaced.
# osslsigncode writes the image checksum anew, so a signed release image still passes the file
# checks; removing the signature again gives back the release's bytes.
set -euo pipefail
usage() { echo "usage: tools/sign.sh --pfx FILE --password-file FILE [--timestamp URL] IMAGE..." >&2; exit 2; }

pfx="" password_file="" timestamp=""
while [ $# -gt 0 ]; do
    case $1 in
        --pfx) [ $# -ge 2 ] || usage; pfx=$2; shift 2 ;;
        --password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
        --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
        --help|-h) usage ;;
        --) shift; break ;;
        -*) echo "sign: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ -n "$pfx" ] && [ -n "$password_file" ] && [ $# -gt 0 ] || usage
[ -r "$pfx" ] || { echo "sign: cannot read $pfx" >&2; exit 1; }
[ -r "$password_file" ] || { echo "sign: cannot read $password_file" >&2; exit 1; }
command -v osslsigncode >/dev/null 2>&1 || { echo "sign: osslsigncode is missing (tools/setup.sh installs it)" >&2; exit 1; }
for image in "$@"; do
    [ -f "$image" ] || { echo "sign: no file $image" >&2; exit 1; }
done

options=(-pkcs12 "$pfx" -readpass "$password_file" -h sha256 -n CHKPK2)
[ -z "$timestamp" ] || options+=(-ts "$timestamp")
scratch=""
trap 'rm -rf "$scratch"' EXIT
for image in "$@"; do
    # Written beside the image and moved over it, so that a failure leaves the image as it was.
    scratch=$(mktemp -d "$(dirname "$image")/.signing.XXXXXX")
    if ! osslsigncode sign "${options[@]}" -in "$image" -out "$scratch/signed" >"$scratch/log" 2>&1; then
        cat "$scratch/log" >&2
        echo "sign: signing $image failed" >&2; exit 1
    fi
    chmod --reference="$image" "$scratch/signed"
    mv -f "$scratch/signed" "$image"
    rm -rf "$scratch"
    echo "signed $image"
done
