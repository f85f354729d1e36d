#!/usr/bin/env bash
# Signing a copy of the built DLL with tools/sign.sh and a throwaway certificate: the signature
# verifies against its CA, names the product and uses SHA-256; one changed byte anywhere it
# covers breaks it; the signed file passes the same file checks as the unsigned one and is the
# unsigned one plus its signature; and the binary interface tests pass on it under Wine.
#   signing_test.sh SOURCE_DIR BIN_DIR OBJDUMP OSSLSIGNCODE OPENSSL EMULATOR OLDEST_WINDOWS
set -u
source_dir=$1 bin=$2 objdump=$3 osslsigncode=$4 openssl=$5 emulator=$6 oldest=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a command quietly; on failure shows its output and stops the test.
step() { local what=$1; shift; "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log"; echo "FAIL: $what"; exit 1; }; }

# A CA and a code-signing certificate it issued, valid for a day, in a password-protected
# PKCS#12 file as an author would have it.
cd "$work"
printf 'throwaway password\n' >password
cat >extensions.cnf <<'EOF'
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
step "making the CA" "$openssl" req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem \
    -days 1 -subj "/CN=CHKPK2 throwaway test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
step "making the signer's request" "$openssl" req -newkey rsa:2048 -nodes -keyout signer.key \
    -out signer.csr -subj "/CN=CHKPK2 throwaway code signer"
step "issuing the code-signing certificate" "$openssl" x509 -req -in signer.csr -CA ca.pem \
    -CAkey ca.key -CAcreateserial -days 1 -out signer.pem -extfile extensions.cnf -extensions signer
step "making the PKCS#12 file" "$openssl" pkcs12 -export -in signer.pem -inkey signer.key \
    -certfile ca.pem -out signer.pfx -passout file:password

# The signed copy sits beside a copy of the test program, which loads CHKPK2.dll from its own
# folder.
mkdir signed
cp "$bin/CHKPK2.dll" unsigned.dll
cp "$bin/CHKPK2.dll" "$bin/binary_interface_test.exe" signed/
step "tools/sign.sh" bash "$source_dir/tools/sign.sh" --pfx signer.pfx --password-file password \
    signed/CHKPK2.dll

verification=$("$osslsigncode" verify -CAfile ca.pem -in signed/CHKPK2.dll 2>&1) \
    || { echo "$verification"; fail "the signed DLL does not verify"; }
grep -q 'Signature verification: ok' <<<"$verification" || fail "osslsigncode does not report the signature ok"
grep -Eq 'Message digest algorithm *: *SHA256' <<<"$verification" || fail "the signature does not use SHA-256"
grep -q 'Text description: CHKPK2' <<<"$verification" || fail "the signature does not name the product"
grep -q 'Subject: /CN=CHKPK2 throwaway code signer' <<<"$verification" || fail "the signature is not the signer's"

# The same file checks as the unsigned DLL: the checksum osslsigncode wrote, the hardening, the
# versions, the size without the signature.
bash "$source_dir/tests/dll_file_test.sh" "$objdump" signed/CHKPK2.dll "$osslsigncode" "$oldest" \
    "$source_dir/tests/import-minimum-windows.txt" >file-checks.log 2>&1 \
    || { cat file-checks.log; fail "the signed DLL fails the file checks"; }
# Taking the signature off gives back the unsigned bytes: what an author checks against a release.
step "removing the signature" "$osslsigncode" remove-signature -in signed/CHKPK2.dll -out removed.dll
cmp -s removed.dll unsigned.dll || fail "the signed DLL without its signature is not the unsigned DLL"

# One byte changed in the code, in the header's hardening flags (NO_SEH cleared) or in the
# resources: each breaks the signature.
text=$("$objdump" -h signed/CHKPK2.dll | awk '$2 == ".text" { print $6; exit }')
rsrc=$("$objdump" -h signed/CHKPK2.dll | awk '$2 == ".rsrc" { print $6; exit }')
header=$(od -An -tu4 -j 60 -N 4 --endian=little signed/CHKPK2.dll | tr -d ' ')
while read -r where offset; do
    cp signed/CHKPK2.dll changed.dll
    byte=$(od -An -tu1 -j "$offset" -N 1 changed.dll | tr -d ' ')
    case $where in
        flags) new=$((byte & ~0x04)) ;;  # the NO_SEH bit (0x400) of DllCharacteristics
        *) new=$((byte ^ 0xff)) ;;
    esac
    printf "\\$(printf '%03o' "$new")" | dd of=changed.dll bs=1 seek="$offset" conv=notrunc 2>/dev/null
    cmp -s changed.dll signed/CHKPK2.dll && { fail "changing the $where byte changed nothing"; continue; }
    "$osslsigncode" verify -CAfile ca.pem -in changed.dll >changed.log 2>&1 \
        && fail "the signature still verifies with a byte of the $where changed"
done <<EOF
code $((16#$text + 16))
flags $((header + 24 + 71))
resources $((16#$rsrc + 256))
EOF

# The signed DLL loads and works as the unsigned one does.
(cd signed && "$emulator" ./binary_interface_test.exe) >interface.log 2>&1 \
    || { cat interface.log; fail "the binary interface tests fail on the signed DLL"; }
grep -q '\[  PASSED  \]' interface.log || { cat interface.log; fail "the binary interface tests did not run"; }

echo "signed DLL: $(stat -c %s signed/CHKPK2.dll) bytes; $(tail -n 1 file-checks.log); $(grep -c '^\[       OK \]' interface.log) binary interface tests passed on it"
[ "$failures" -eq 0 ] && echo "signing checks passed"
exit "$failures"
