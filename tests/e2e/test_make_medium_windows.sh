#!/usr/bin/env bash
# ferrule-make-medium with the Windows programs: one medium for both systems.
# - ferrule.exe, ferrule-install.exe and Uninstall.exe go beside the Linux programs, from
#   --windows-programs DIR or from the windows/ folder beside the Linux programs (the kit's layout;
#   make-dist.sh puts them there),
#   with autorun.inf (CRLF lines: open=ferrule.exe, the icon when the medium has one, the volume
#   label); a file that is no 64-bit Windows program is refused;
# - .ferrule/installer-files names the programs of both systems, autorun.sh and autorun.inf; the
#   seal covers every file, and an installation holds none of them but the Linux uninstaller;
# - without a certificate the programs are not signed and the output says so on one line (signing
#   is test_make_medium_signed.sh's); usage errors are refused.
# The Windows programs are stand-ins: small programs cross-built with mingw-w64
# (e2e_windows_stand_ins).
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
stand=$E2E_WINDOWS_STAND_INS

e2e_medium
rm -f "$E2E_MEDIUM/uninstall"
label=$("$E2E_PORTABLE_DIR/ferrule-check" --volume-label "$E2E_MEDIUM")

# ---- the two-platform medium --------------------------------------------------------------------
run "both systems" medium made --windows-programs "$stand/plain"
e2e_assert_eq 0 "$status" "the exit status with the Windows programs"
made=$E2E_ROOT/made
for name in ferrule.exe ferrule-install.exe Uninstall.exe; do
    cmp "$stand/plain.exe" "$made/$name" || e2e_fail "the medium's $name is not the unsigned program"
done
# Each line ended by CR LF; a program without an icon gives no icon line.
printf '[autorun]\r\nopen=ferrule.exe\r\nlabel=%s\r\n' "$label" >"$E2E_ROOT/expected.inf"
cmp "$E2E_ROOT/expected.inf" "$made/autorun.inf" || e2e_fail "autorun.inf: $(od -c "$made/autorun.inf" | head -5)"
e2e_assert_eq "1 line" "$(grep -c 'Windows programs: not signed' <<<"$output") line" "the note that the programs are unsigned"
hasLine "  Windows programs: not signed (no --sign-cert): Windows warns before it runs them" ||
    e2e_fail "the note of unsigned programs: $output"
hasLine "  for Windows: ferrule.exe, ferrule-install.exe, autorun.inf; Uninstall.exe: Ferrule's" ||
    e2e_fail "the output does not name what it added for Windows: $output"
e2e_assert_eq "Uninstall.exe
autorun.inf
autorun.sh
ferrule
ferrule-install
ferrule-install.exe
ferrule.exe
uninstall" "$(grep -v '^#' "$made/.ferrule/installer-files")" "the list of the installer's own files"

# The seal covers every file that is not hidden and the list; the checker verifies each one.
sums=$(cd "$made" && sha256sum --strict -c .ferrule/SHA256SUMS 2>&1) || e2e_fail "sha256sum -c on the made medium: $sums"
files=$(($(cd "$made" && find . -name '.?*' -prune -o -type f -printf . | wc -c) + 1))
e2e_assert_eq "$files" "$(wc -l <<<"$sums")" "the files the seal names"
for name in ferrule.exe autorun.inf .ferrule/installer-files; do
    grep -qxF "$name: OK" <<<"$sums" || e2e_fail "the seal does not cover $name: $sums"
done
report=$("$E2E_PORTABLE_DIR/ferrule-check" --verify "$made" 2>&1) || true
grep -qF "$made/.ferrule/SHA256SUMS: note: every one of the $files files it names matches it" <<<"$report" ||
    e2e_fail "ferrule-check --verify does not verify every file: $report"

# An installation holds the product and the Linux uninstaller, and none of the installer's files.
E2E_MEDIUM=$made
e2e_install_paths
status=0
"${E2E_ENV[@]}" "$made/ferrule-install" --destination "$E2E_DESTINATION" --accept-license \
    >"$E2E_ROOT/install.out" 2>&1 || status=$?
e2e_assert_eq 0 "$status" "ferrule-install from the two-platform medium: $(cat "$E2E_ROOT/install.out")"
e2e_assert_installed "$made" "$E2E_TARGET"
e2e_assert_mode "$E2E_TARGET/uninstall" 755 "the installed uninstaller"
e2e_assert_eq "" "$(cd "$E2E_TARGET" && find . \( -iname '*.exe' -o -name 'autorun.*' -o -name ferrule -o -name ferrule-install \) -print)" \
    "the installer's own files in the installed tree"

# ---- the kit, the icon --------------------------------------------------------------------------
# The kit that `make dist` makes with the Windows programs carries them in bin/windows/, and makes
# a two-platform medium of its own example.
cp "$stand/iconic.exe" "$stand/iconic/ferrule-check.exe"
status=0
output=$(SOURCE_DATE_EPOCH=$epoch bash "$FERRULE_SOURCE_DIR/scripts/make-dist.sh" "$E2E_PORTABLE_DIR" "$E2E_ROOT/dist" \
    "$stand/iconic" 2>&1) || status=$?
e2e_assert_eq 0 "$status" "make-dist.sh with the Windows programs: $output"
kit=$(find "$E2E_ROOT/dist" -maxdepth 1 -name 'ferrule-kit-*.tar.gz')
mkdir -p "$E2E_ROOT/kit" && tar -xzf "$kit" -C "$E2E_ROOT/kit"
kitBin=$(echo "$E2E_ROOT"/kit/ferrule-kit-*/bin)
for name in ferrule.exe ferrule-install.exe Uninstall.exe ferrule-check.exe; do
    cmp "$stand/iconic.exe" "$kitBin/windows/$name" || e2e_fail "the kit's bin/windows/$name"
done
# With no option, the kit's ferrule-make-medium takes the Windows programs beside it; a medium's
# own icon.ico is the drive's icon.
cp -a "$kitBin/../examples/medium" "$E2E_ROOT/with-ico"
cp "$stand/icon.ico" "$E2E_ROOT/with-ico/icon.ico"
status=0
output=$(SOURCE_DATE_EPOCH=$epoch bash "$kitBin/ferrule-make-medium" "$E2E_ROOT/with-ico" "$E2E_ROOT/kit-medium" 2>&1) ||
    status=$?
e2e_assert_eq 0 "$status" "the kit's ferrule-make-medium: $output"
for name in ferrule.exe ferrule-install.exe Uninstall.exe; do
    cmp "$stand/iconic.exe" "$E2E_ROOT/kit-medium/$name" || e2e_fail "the kit's medium: $name"
done
e2e_assert_no_file "$E2E_ROOT/kit-medium/ferrule-check.exe" "ferrule-check.exe on the kit's medium"
e2e_assert_eq "[autorun]|open=ferrule.exe|icon=icon.ico|label=$label|" \
    "$(tr -d '\r' <"$E2E_ROOT/kit-medium/autorun.inf" | tr '\n' '|')" "autorun.inf of a medium with icon.ico"

# ---- refused ------------------------------------------------------------------------------------
mkdir -p "$E2E_ROOT/not-windows"
cp "$stand/plain/"* "$E2E_ROOT/not-windows/"
cp "$E2E_PORTABLE_DIR/ferrule" "$E2E_ROOT/not-windows/ferrule-install.exe"
rows=(
    "an ELF program as a Windows one|1|not-windows/ferrule-install.exe is no 64-bit Windows program (PE32+ for x86-64)|medium refused --windows-programs not-windows"
    "a certificate without Windows programs|1|--sign-cert signs the Windows programs, and there are none|medium refused --sign-cert c.pem --sign-key k.pem"
    "a certificate without its key|2|--sign-cert needs --sign-key|medium refused --windows-programs $stand/plain --sign-cert c.pem"
    "a key without its certificate|2|--sign-key needs --sign-cert|medium refused --sign-key k.pem"
    "a passphrase file alone|2|--sign-pass-file needs --sign-cert and --sign-key|medium refused --sign-pass-file p.txt"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name expectedStatus message arguments <<<"$row"
    read -r -a argv <<<"$arguments"
    run "$name" "${argv[@]}"
    e2e_assert_eq "$expectedStatus" "$status" "the exit status for $name"
    [[ $output == *"$message"* ]] || e2e_fail "$name: the message is not '$message': $output"
    e2e_assert_no_file "$E2E_ROOT/refused" "the output for $name"
done

e2e_pass
