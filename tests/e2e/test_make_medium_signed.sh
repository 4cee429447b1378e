#!/usr/bin/env bash
# ferrule-make-medium --sign-cert FILE --sign-key FILE: the Windows programs signed with the
# author's Authenticode certificate (a self-signed code-signing certificate made here, its key's
# passphrase from the environment or from a file):
# - each program carries a signature that osslsigncode finds intact (its root untrusted as it is),
#   that verifies once the certificate is trusted, and that one changed byte breaks; the output
#   names the signer, and the seal covers the signed programs;
# - a program that holds an icon is the drive's icon (autorun.inf);
# - two runs sign the same bytes;
# - a wrong passphrase, or none for a key that needs one, makes no medium and keeps an earlier one
#   whole; the passphrase is never shown.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
e2e_require_portable
e2e_windows_stand_ins
epoch=1700000000

# run NAME ARG...: runs ferrule-make-medium with the portable programs; sets status and output.
run() {
    local name=$1
    shift
    status=0
    output=$(cd "$E2E_ROOT" && SOURCE_DATE_EPOCH=$epoch bash "$E2E_MAKE_MEDIUM" --programs "$E2E_PORTABLE_DIR" "$@" 2>&1) ||
        status=$?
    echo "--- $name: status $status"
    echo "$output"
}
hasLine() { grep -qxF -- "$1" <<<"$output"; }
for tool in osslsigncode:osslsigncode openssl:openssl; do
    command -v "${tool%%:*}" >/dev/null || e2e_fail "missing tools; install: apt-get install ${tool#*:}"
done
stand=$E2E_WINDOWS_STAND_INS

e2e_medium
rm -f "$E2E_MEDIUM/uninstall"
label=$("$E2E_PORTABLE_DIR/ferrule-check" --volume-label "$E2E_MEDIUM")

# ---- signed -------------------------------------------------------------------------------------
keys=$E2E_ROOT/keys
mkdir -p "$keys"
passphrase='correct horse battery staple'
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -subj "/CN=Ferrule Test Author/O=Example" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" -passout "pass:$passphrase" >"$keys/openssl.log" 2>&1 ||
    e2e_fail "cannot make a code-signing certificate: $(tail -3 "$keys/openssl.log")"
signArgs=(--windows-programs "$stand/iconic" --sign-cert "$keys/cert.pem" --sign-key "$keys/key.pem")
FERRULE_SIGN_PASSPHRASE=$passphrase run "signed" medium signed "${signArgs[@]}"
e2e_assert_eq 0 "$status" "the exit status with a certificate"
hasLine "  Windows programs: signed by CN=Ferrule Test Author, O=Example" || e2e_fail "the output does not name the signer: $output"
[[ $output != *"not signed"* ]] || e2e_fail "a signed medium says its programs are not signed: $output"
[[ $output != *"$passphrase"* ]] || e2e_fail "the passphrase is shown"
for name in ferrule.exe ferrule-install.exe Uninstall.exe; do
    program=$E2E_ROOT/signed/$name
    # Not trusted as it is (a self-signed root), but present and intact: the digest that the
    # signature holds is the one of the program.
    verification=$(osslsigncode verify -in "$program" 2>&1) || true
    current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$verification")
    calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$verification")
    [[ ${#current} == 64 && $current == "$calculated" ]] || e2e_fail "$name: no intact signature: $verification"
    [[ $verification == *"Subject: /CN=Ferrule Test Author/O=Example"* ]] || e2e_fail "$name: the signer: $verification"
    [[ $verification == *"self-signed certificate"* ]] || e2e_fail "$name: the untrusted root is not told: $verification"
    # Trusting the certificate, the signature verifies; one byte changed breaks it.
    verification=$(osslsigncode verify -CAfile "$keys/cert.pem" -in "$program" 2>&1) ||
        e2e_fail "$name: osslsigncode verify with the certificate trusted: $verification"
    [[ $verification == *"Signature verification: ok"* ]] || e2e_fail "$name: $verification"
    cp "$program" "$E2E_ROOT/tampered.exe"
    printf '\001' | dd of="$E2E_ROOT/tampered.exe" bs=1 seek=1200 conv=notrunc status=none
    cmp -s "$program" "$E2E_ROOT/tampered.exe" && e2e_fail "the byte was not changed"
    verification=$(osslsigncode verify -CAfile "$keys/cert.pem" -in "$E2E_ROOT/tampered.exe" 2>&1) &&
        e2e_fail "$name: a changed byte still verifies: $verification"
    [[ $verification == *MISMATCH* ]] || e2e_fail "$name: the changed byte is not found: $verification"
done
# A program that holds an icon is the drive's icon.
e2e_assert_eq "[autorun]|open=ferrule.exe|icon=ferrule.exe|label=$label|" \
    "$(tr -d '\r' <"$E2E_ROOT/signed/autorun.inf" | tr '\n' '|')" "autorun.inf with ferrule.exe's icon"
# The seal covers the signed programs.
sums=$(cd "$E2E_ROOT/signed" && sha256sum --strict -c .ferrule/SHA256SUMS 2>&1) || e2e_fail "sha256sum -c on the signed medium: $sums"

# The passphrase from a file; the same signing time gives the same bytes.
printf '%s\n' "$passphrase" >"$keys/pass.txt"
run "signed again" medium again "${signArgs[@]}" --sign-pass-file "$keys/pass.txt"
e2e_assert_eq 0 "$status" "the exit status with the passphrase in a file"
for name in ferrule.exe ferrule-install.exe Uninstall.exe .ferrule/SHA256SUMS; do
    cmp "$E2E_ROOT/signed/$name" "$E2E_ROOT/again/$name" || e2e_fail "two signed runs give two $name"
done

# A wrong passphrase, and none: no medium, an earlier one kept whole, the passphrase not shown.
before=$(cd "$E2E_ROOT/signed" && find . -printf '%p %y %m %T@ %s\n' | sort)
printf 'wrong\n' >"$keys/wrong.txt"
for how in file none; do
    arguments=("${signArgs[@]}")
    [[ $how == none ]] || arguments+=(--sign-pass-file "$keys/wrong.txt")
    run "passphrase: $how" medium signed "${arguments[@]}"
    e2e_assert_eq 1 "$status" "the exit status with a passphrase: $how"
    [[ $output == *"osslsigncode cannot sign ferrule.exe with $keys/cert.pem and $keys/key.pem, so nothing was made: "*"Wrong password?"* ]] ||
        e2e_fail "passphrase $how: the failure is not named with its reason: $output"
    [[ $how == file || $output == *"needs --sign-pass-file FILE or FERRULE_SIGN_PASSPHRASE"* ]] ||
        e2e_fail "no passphrase: the output does not say how to give one: $output"
    [[ $output != *"$passphrase"* && $output != *"-----BEGIN"* ]] || e2e_fail "a secret is shown: $output"
    e2e_assert_eq "$before" "$(cd "$E2E_ROOT/signed" && find . -printf '%p %y %m %T@ %s\n' | sort)" \
        "the earlier medium after a failed signing ($how)"
done
e2e_pass
