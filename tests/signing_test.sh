#!/usr/bin/env bash
# Signing copies of the built DLL and its companions (chkpk2.exe, CHKPK2MSI.dll) with
# tools/sign.sh and a throwaway certificate: each signature verifies against its CA, names the
# product and uses SHA-256; each signed file passes the same file checks as the unsigned one and
# is the unsigned one plus its signature; one changed byte anywhere the DLL's signature covers
# breaks it; and the binary interface tests pass on the signed DLL under Wine, as the signed
# program runs.
#   signing_test.sh SOURCE_DIR BIN_DIR OBJDUMP OSSLSIGNCODE OPENSSL EMULATOR IMAGE_SETTINGS
set -u
source_dir=$1 bin=$2 objdump=$3 osslsigncode=$4 openssl=$5 emulator=$6 settings=$7
. "$(dirname "$0")/support/harness.sh"
work_folder
# Runs a command quietly; on failure shows its output and stops the test.
step() { local what=$1; shift; "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log"; fatal "$what"; }; }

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

# The signed copies sit beside a copy of the test program, which loads CHKPK2.dll from its own
# folder. tools/sign.sh signs the DLL and its companions in one call.
images="CHKPK2.dll chkpk2.exe CHKPK2MSI.dll"
mkdir signed unsigned
for image in $images; do
    cp "$bin/$image" unsigned/
    cp "$bin/$image" signed/
done
cp "$bin/binary_interface_test.exe" signed/
step "tools/sign.sh" bash "$source_dir/tools/sign.sh" --pfx signer.pfx --password-file password \
    signed/CHKPK2.dll signed/chkpk2.exe signed/CHKPK2MSI.dll

for image in $images; do
    verification=$("$osslsigncode" verify -CAfile ca.pem -in "signed/$image" 2>&1) \
        || { echo "$verification"; fail "the signed $image does not verify"; }
    grep -q 'Signature verification: ok' <<<"$verification" || fail "osslsigncode does not report the signature of $image ok"
    grep -Eq 'Message digest algorithm *: *SHA256' <<<"$verification" || fail "the signature of $image does not use SHA-256"
    grep -q 'Text description: CHKPK2' <<<"$verification" || fail "the signature of $image does not name the product"
    grep -q 'Subject: /CN=CHKPK2 throwaway code signer' <<<"$verification" || fail "the signature of $image is not the signer's"

    # The same file checks as the unsigned image: the checksum osslsigncode wrote, the hardening,
    # the versions, the size without the signature.
    bash "$source_dir/tests/dll_file_test.sh" "$objdump" "signed/$image" "$osslsigncode" "$settings" \
        "$source_dir/tests/import-minimum-windows.txt" >"file-checks-$image.log" 2>&1 \
        || { cat "file-checks-$image.log"; fail "the signed $image fails the file checks"; }
    # Taking the signature off gives back the unsigned bytes: what an author checks against a
    # release.
    step "removing the signature of $image" "$osslsigncode" remove-signature -in "signed/$image" -out "removed-$image"
    cmp -s "removed-$image" "unsigned/$image" || fail "the signed $image without its signature is not the unsigned $image"
done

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

# The signed DLL loads and works as the unsigned one does, and so does the signed program.
(cd signed && "$emulator" ./binary_interface_test.exe) >interface.log 2>&1 \
    || { cat interface.log; fail "the binary interface tests fail on the signed DLL"; }
grep -q '\[  PASSED  \]' interface.log || { cat interface.log; fail "the binary interface tests did not run"; }
(cd signed && "$emulator" ./chkpk2.exe --help) >program.log 2>&1 \
    || { cat program.log; fail "the signed chkpk2.exe does not run"; }
grep -q '^usage: chkpk2' program.log || { cat program.log; fail "the signed chkpk2.exe prints no usage"; }

for image in $images; do
    echo "signed $image: $(stat -c %s "signed/$image") bytes; $(tail -n 1 "file-checks-$image.log")"
done
echo "$(grep -c '^\[       OK \]' interface.log) binary interface tests passed on the signed DLL"
finish "signing checks passed"
