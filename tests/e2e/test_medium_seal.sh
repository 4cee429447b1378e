#!/usr/bin/env bash
# The seal that ferrule-make-medium writes, as a user checks it by hand and as an author signs it:
# - `sha256sum -c .ferrule/SHA256SUMS` at the medium's root passes, names with a newline and a
#   backslash included, and the seal names exactly the files that are not hidden and the list of
#   the installer's own files (.ferrule/installer-files);
# - two runs on the same folder give the same seal, bytes and times; a .ferrule of the source
#   folder is replaced by the new seal, with a warning;
# - --sign KEYID with a key of a temporary GNUPGHOME writes a detached binary signature that
#   `gpg --verify` accepts; an unknown key makes no medium and keeps an earlier one whole.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
e2e_require_portable
command -v gpg >/dev/null || e2e_fail "no gpg; install: apt-get install gnupg"

# run NAME ARG...: runs ferrule-make-medium with the portable programs; sets status and output.
run() {
    local name=$1
    shift
    status=0
    output=$(cd "$E2E_ROOT" && SOURCE_DATE_EPOCH=1700000000 bash "$E2E_MAKE_MEDIUM" \
        --programs "$E2E_PORTABLE_DIR" "$@" 2>&1) || status=$?
    echo "--- $name: status $status"
    echo "$output"
}

e2e_medium
rm -f "$E2E_MEDIUM/uninstall"
printf 'two\nlines\n' >"$E2E_MEDIUM/docs-new
line.txt"
printf 'a backslash\n' >"$E2E_MEDIUM/back\\slash.txt"
mkdir -p "$E2E_MEDIUM/.ferrule"
printf '%064d  stale\n' 0 >"$E2E_MEDIUM/.ferrule/SHA256SUMS"
printf 'not installed\n' >"$E2E_MEDIUM/.hidden"

# ---- checked by hand ----------------------------------------------------------------------------
run "sealed" medium made
e2e_assert_eq 0 "$status" "the exit status of ferrule-make-medium"
made=$E2E_ROOT/made
[[ $output == *"warning: medium/.ferrule is replaced by the seal of this medium"* ]] ||
    e2e_fail "no warning that the source's .ferrule is replaced: $output"
checked=0
sums=$(cd "$made" && sha256sum --strict -c .ferrule/SHA256SUMS 2>&1) || checked=$?
e2e_assert_eq 0 "$checked" "sha256sum -c at the medium's root: $sums"
grep -qF 'back\slash.txt: OK' <<<"$sums" || e2e_fail "sha256sum did not check the backslash's file: $sums"
grep -qF '\docs-new\nline.txt: OK' <<<"$sums" || e2e_fail "sha256sum did not check the newline's file: $sums"
# The seal names every file that is not hidden and the list of the installer's own files, and
# nothing else: sha256sum prints one line a file.
grep -qF '.ferrule/installer-files: OK' <<<"$sums" || e2e_fail "sha256sum did not check the installer's list: $sums"
files=$(($(cd "$made" && find . -name '.?*' -prune -o -type f -printf . | wc -c) + 1))
e2e_assert_eq "$files" "$(wc -l <<<"$sums")" "the files sha256sum checked, against the medium's files"
[[ $output == *"seal: .ferrule/SHA256SUMS, $files files"* ]] || e2e_fail "the output does not count the sealed files: $output"
grep -q 'hidden\|stale' "$made/.ferrule/SHA256SUMS" && e2e_fail "the seal names a hidden file or keeps the stale seal"

# The checker reads every file against it: the names draw their warnings, the seal nothing else.
status=0
report=$("$E2E_PORTABLE_DIR/ferrule-check" --verify "$made" 2>&1) || status=$?
e2e_assert_eq 1 "$status" "ferrule-check --verify on the made medium: $report"
grep -qF "$made/.ferrule/SHA256SUMS: note: every one of the $files files it names matches it" <<<"$report" ||
    e2e_fail "ferrule-check --verify does not say that every file matches: $report"
e2e_assert_eq 2 "$(grep -c ': warning: ' <<<"$report")" "the warnings of the made medium (the two names): $report"

# ---- the same bytes twice -----------------------------------------------------------------------
touch "$E2E_MEDIUM/config.xml" # a checkout's time, later than the epoch
run "sealed again" medium again
e2e_assert_eq 0 "$status" "the exit status of the second run"
cmp "$made/.ferrule/SHA256SUMS" "$E2E_ROOT/again/.ferrule/SHA256SUMS" || e2e_fail "two runs give two seals"
e2e_assert_eq "$(stat -c '%a %Y' "$made/.ferrule" "$made/.ferrule/SHA256SUMS")" \
    "$(stat -c '%a %Y' "$E2E_ROOT/again/.ferrule" "$E2E_ROOT/again/.ferrule/SHA256SUMS")" \
    "the modes and times of the seal's folder and file in two runs"
e2e_assert_eq "755 1700000000" "$(stat -c '%a %Y' "$made/.ferrule")" "the seal's folder"

# ---- signed -------------------------------------------------------------------------------------
# A key of its own, in a GNUPGHOME of the sandbox (its agent's socket path must stay short).
export GNUPGHOME
GNUPGHOME=$(mktemp -d /tmp/ferrule-gpg.XXXXXX)
# shellcheck disable=SC2317 # called by the EXIT trap
stopAgent() {
    gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$GNUPGHOME"
}
# e2e_on_exit still tells a failure from a pass by E2E_PASSED and E2E_FAILURE.
trap 'stopAgent; e2e_on_exit' EXIT
gpg --batch --passphrase '' --quick-gen-key 'Ferrule Test <seal@example.org>' ed25519 sign never \
    >"$E2E_ROOT/gpg-key.log" 2>&1 || e2e_fail "cannot make a test key: $(cat "$E2E_ROOT/gpg-key.log")"

run "signed" medium signed --sign seal@example.org --iso signed.iso
e2e_assert_eq 0 "$status" "the exit status with --sign"
signature=$E2E_ROOT/signed/.ferrule/SHA256SUMS.gpg
e2e_assert_file "$signature" "the signature"
[[ $output == *"seal: .ferrule/SHA256SUMS, $files files, signed by seal@example.org"* ]] ||
    e2e_fail "the output does not say that the seal is signed: $output"
verified=0
verification=$(cd "$E2E_ROOT/signed" && gpg --verify .ferrule/SHA256SUMS.gpg .ferrule/SHA256SUMS 2>&1) || verified=$?
e2e_assert_eq 0 "$verified" "gpg --verify of the signature: $verification"
[[ $verification == *'Good signature from "Ferrule Test <seal@example.org>"'* ]] ||
    e2e_fail "gpg does not name the test key: $verification"
[[ $(head -c 5 "$signature") != "-----" ]] || e2e_fail "the signature is armoured, not binary"
e2e_assert_eq "644 1700000000" "$(stat -c '%a %Y' "$signature")" "the signature's mode and time"
cmp "$made/.ferrule/SHA256SUMS" "$E2E_ROOT/signed/.ferrule/SHA256SUMS" || e2e_fail "signing changed the seal"
# The image holds the seal and its signature, byte for byte.
xorriso -no_rc -osirrox on -indev "$E2E_ROOT/signed.iso" -extract /.ferrule "$E2E_ROOT/from-iso" \
    >"$E2E_ROOT/xorriso.log" 2>&1 || e2e_fail "cannot read the image: $(tail -3 "$E2E_ROOT/xorriso.log")"
cmp "$signature" "$E2E_ROOT/from-iso/SHA256SUMS.gpg" || e2e_fail "the image's signature differs"
cmp "$made/.ferrule/SHA256SUMS" "$E2E_ROOT/from-iso/SHA256SUMS" || e2e_fail "the image's seal differs"

# A damaged seal no longer verifies: what the signature is for.
printf '%064d  forged\n' 0 >>"$E2E_ROOT/signed/.ferrule/SHA256SUMS"
(cd "$E2E_ROOT/signed" && gpg --verify .ferrule/SHA256SUMS.gpg .ferrule/SHA256SUMS >/dev/null 2>&1) &&
    e2e_fail "gpg accepts the signature of a changed seal"

# An unknown key: gpg fails, nothing is made, an earlier medium at OUT stays whole.
before=$(cd "$made" && find . -printf '%p %y %m %T@ %s\n' | sort)
run "an unknown key" medium made --sign nobody@example.org --iso made.iso
e2e_assert_eq 1 "$status" "the exit status with an unknown key"
[[ $output == *"gpg cannot sign the seal with the key 'nobody@example.org', so nothing was made"*"No secret key"* ]] ||
    e2e_fail "the failure of gpg is not named with its reason: $output"
e2e_assert_eq "$before" "$(cd "$made" && find . -printf '%p %y %m %T@ %s\n' | sort)" "the earlier medium after a failed signing"
e2e_assert_no_file "$made/.ferrule/SHA256SUMS.gpg" "a signature in the earlier medium"
e2e_assert_no_file "$E2E_ROOT/made.iso" "the image of a failed signing"
e2e_assert_eq "" "$(find "$E2E_ROOT" -maxdepth 1 -name 'made.*')" "what the failed signing left beside its output"
e2e_pass
