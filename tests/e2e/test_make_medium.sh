#!/usr/bin/env bash
# ferrule-make-medium, the one way to make a medium (`make medium` and the author's kit run it),
# apart from the allowlist (test_medium_allowlist.sh) and the image (test_medium_iso.sh):
# - the made medium is checked with ferrule-check: a medium with errors is refused with the
#   checker's lines, named below SRC, and nothing is written; warnings are shown and it is made;
# - modes and times say only what a medium needs: 0755 or 0644, no time later than
#   SOURCE_DATE_EPOCH (a later one is set to it, an earlier one kept), taken from the newest file
#   of SRC when it is unset and SRC is no git work tree; a SOURCE_DATE_EPOCH that is not a number
#   is refused;
# - an OUT that holds anything but an earlier medium is not replaced; an earlier medium is;
# - the medium is sealed (.ferrule/SHA256SUMS, with the medium's modes and times); the seal itself
#   and signing are test_medium_seal.sh's;
# - .ferrule/installer-files names the installer's own files, and an installation from the medium
#   holds the product and the uninstaller but not ferrule, ferrule-install or autorun.sh (the
#   Windows programs are test_make_medium_windows.sh's);
# - usage errors are refused;
# - --version names the version of the programs it adds.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
e2e_require_portable

# run NAME ARG...: runs ferrule-make-medium with the portable programs; sets status and output.
run() {
    local name=$1
    shift
    status=0
    output=$(cd "$E2E_ROOT" && bash "$E2E_MAKE_MEDIUM" --programs "$E2E_PORTABLE_DIR" "$@" 2>&1) || status=$?
    echo "--- $name: status $status"
    echo "$output"
}

# hasLine PATTERN: some line of the last output matches the glob PATTERN.
hasLine() {
    local line
    while IFS= read -r line; do
        # shellcheck disable=SC2053 # a pattern
        [[ $line == $1 ]] && return 0
    done <<<"$output"
    return 1
}

e2e_medium
rm -f "$E2E_MEDIUM/uninstall"
sound=$E2E_MEDIUM
epoch=1700000000 # 2023-11-14 22:13:20 UTC

# ---- refused, with the checker's lines ----------------------------------------------------------
broken="$E2E_ROOT/broken"
cp -a "$sound" "$broken"
E2E_MEDIUM=$broken
e2e_set_key EXEPath 'bin\missing'
e2e_set_key RunFromCD yes
SOURCE_DATE_EPOCH=$epoch run "a medium with errors" broken made
e2e_assert_eq 1 "$status" "the exit status for a medium with errors"
for line in "broken/config.xml:[0-9]*:[0-9]*: error: EXEPath 'bin\\\\missing' is not on the medium: *" \
    "broken/config.xml:[0-9]*:[0-9]*: warning: RunFromCD is off: 'yes' is not *" \
    "ferrule-make-medium: the medium made from broken has errors, so it is not written: ferrule-check: *1 error, 1 warning"; do
    hasLine "$line" || e2e_fail "a medium with errors: no line like '$line' in: $output"
done
e2e_assert_no_file "$E2E_ROOT/made" "the output of a refused medium"
e2e_assert_eq "" "$(find "$E2E_ROOT" -maxdepth 1 -name 'made.*')" "what the refused run left beside its output"

# ---- warnings only: made, the warning shown -----------------------------------------------------
warned="$E2E_ROOT/warned"
cp -a "$sound" "$warned"
E2E_MEDIUM=$warned
e2e_set_key RunFromCD yes
SOURCE_DATE_EPOCH=$epoch run "a medium with a warning" warned made
e2e_assert_eq 0 "$status" "the exit status for a medium with warnings only"
hasLine "warned/config.xml:[0-9]*:[0-9]*: warning: RunFromCD is off: 'yes' is not *" ||
    e2e_fail "the warning is not shown, named below SRC: $output"
e2e_assert_file "$E2E_ROOT/made/ferrule" "the medium made despite a warning"

# ---- modes and times ----------------------------------------------------------------------------
varied="$E2E_ROOT/varied"
cp -a "$sound" "$varied"
mkdir -p "$varied/private" "$varied/shared"
printf 'secret\n' >"$varied/private/notes.txt"
chmod 0600 "$varied/private/notes.txt"
chmod 0700 "$varied/private"
printf '#!/bin/sh\n' >"$varied/shared/tool"
chmod 6775 "$varied/shared/tool" # setuid and setgid, group-writable
chmod 0775 "$varied/shared"
printf 'old\n' >"$varied/old.txt"
touch -d @1000000000 "$varied/old.txt" # 2001: before the epoch, kept
touch -d @1000000000.5 "$varied/private/notes.txt"
touch -d '2100-01-01' "$varied/LICENSE.txt" # after it, set to it
ln -s LICENSE.txt "$varied/licence-link"
SOURCE_DATE_EPOCH=$epoch run "modes and times" varied made
e2e_assert_eq 0 "$status" "the exit status for the varied medium"
made="$E2E_ROOT/made"
expected=". d 755 $epoch
./.ferrule d 755 $epoch
./.ferrule/SHA256SUMS f 644 $epoch
./.ferrule/installer-files f 644 $epoch
./LICENSE.txt f 644 $epoch
./autorun.sh f 755 $epoch
./bin d 755 $epoch
./bin/hello f 755 $epoch
./config.dtd f 644 $epoch
./config.xml f 644 $epoch
./config.xsd f 644 $epoch
./ferrule f 755 $epoch
./ferrule-install f 755 $epoch
./icon.png f 644 $epoch
./installer.jpg f 644 $epoch
./licence-link l 777 $epoch
./old.txt f 644 1000000000
./private d 755 $epoch
./private/notes.txt f 644 1000000000.5
./shared d 755 $epoch
./shared/tool f 755 $epoch
./uninstall f 755 $epoch"
actual=$(cd "$made" && find . -printf '%p %y %m %T@\n' | sed -E 's/\.0+$//; s/(\.[0-9]*[1-9])0+$/\1/' | sort)
e2e_assert_eq "$expected" "$actual" "the modes and times of the made medium (path, type, mode, time)"
e2e_assert_eq LICENSE.txt "$(readlink "$made/licence-link")" "the link, kept as a link"
e2e_assert_eq "$(cat "$varied/private/notes.txt")" "$(cat "$made/private/notes.txt")" "a copied file"
grep -q "times: at most $epoch (2023-11-14 22:13:20 UTC, SOURCE_DATE_EPOCH)" <<<"$output" ||
    e2e_fail "the output does not say which time it took: $output"
e2e_assert_eq "$epoch" "$(stat -c %Y "$made")" "the time of the medium's folder after its rename into place"

# ---- the installer's own files ------------------------------------------------------------------
e2e_assert_eq "# The installer's own files on this medium, which an installation leaves out (but the
# uninstaller of the system it runs on). Written by ferrule-make-medium; the seal covers it.
autorun.sh
ferrule
ferrule-install
uninstall" "$(cat "$made/.ferrule/installer-files")" "the list of the installer's own files"
grep -qxF "$(sha256sum <"$made/.ferrule/installer-files" | cut -d' ' -f1)  .ferrule/installer-files" \
    "$made/.ferrule/SHA256SUMS" || e2e_fail "the seal does not cover the list: $(cat "$made/.ferrule/SHA256SUMS")"
for file in ferrule ferrule-install autorun.sh; do
    grep -q "  $file\$" "$made/.ferrule/SHA256SUMS" || e2e_fail "the seal does not cover $file"
done
E2E_MEDIUM=$made
e2e_install_paths
status=0
"${E2E_ENV[@]}" "$made/ferrule-install" --destination "$E2E_DESTINATION" --accept-license \
    >"$E2E_ROOT/install.out" 2>&1 || status=$?
e2e_assert_eq 0 "$status" "the made medium's ferrule-install: $(cat "$E2E_ROOT/install.out")"
e2e_assert_installed "$made" "$E2E_TARGET"
e2e_assert_mode "$E2E_TARGET/uninstall" 755 "the installed uninstaller"
for file in ferrule ferrule-install autorun.sh; do
    e2e_assert_no_file "$E2E_TARGET/$file" "the installer's own $file in the installed tree"
done
e2e_assert_file "$E2E_TARGET/bin/hello" "the product's program in the installed tree"

# Without SOURCE_DATE_EPOCH, outside a git work tree: the newest file of SRC gives the time.
newest="$E2E_ROOT/newest"
cp -a "$sound" "$newest"
find "$newest" -exec touch -h -d @1600000000 {} +
touch -d @1650000000.75 "$newest/config.xsd"
status=0
output=$(cd "$E2E_ROOT" && env -u SOURCE_DATE_EPOCH GIT_CEILING_DIRECTORIES="$E2E_ROOT" \
    bash "$E2E_MAKE_MEDIUM" --programs "$E2E_PORTABLE_DIR" newest made-newest 2>&1) || status=$?
e2e_assert_eq 0 "$status" "the exit status without SOURCE_DATE_EPOCH: $output"
grep -q "times: at most 1650000000 (.*, the newest file of newest)" <<<"$output" ||
    e2e_fail "the time without SOURCE_DATE_EPOCH is not the newest file's: $output"
e2e_assert_eq "1600000000 1650000000 1650000000" \
    "$(stat -c %Y "$E2E_ROOT/made-newest/config.xml" "$E2E_ROOT/made-newest/config.xsd" "$E2E_ROOT/made-newest/ferrule" | tr '\n' ' ' | sed 's/ $//')" \
    "the times of an older file, the newest and an added program"

for value in 17e8 -1 '1700000000 ' 'now' 123456789012; do
    SOURCE_DATE_EPOCH=$value run "SOURCE_DATE_EPOCH '$value'" "$sound" "$E2E_ROOT/bad-epoch/medium"
    e2e_assert_eq 1 "$status" "the exit status for SOURCE_DATE_EPOCH '$value'"
    [[ $output == *"SOURCE_DATE_EPOCH is '$value', not a number of seconds since 1970"* ]] ||
        e2e_fail "SOURCE_DATE_EPOCH '$value': $output"
    e2e_assert_no_file "$E2E_ROOT/bad-epoch" "the output for SOURCE_DATE_EPOCH '$value'"
done

# ---- what OUT may be ----------------------------------------------------------------------------
# An earlier medium is replaced whole; a folder of anything else is not touched.
printf 'left by the earlier medium\n' >"$made/stale.txt"
SOURCE_DATE_EPOCH=$epoch run "over an earlier medium" medium made
e2e_assert_eq 0 "$status" "the exit status over an earlier medium"
e2e_assert_no_file "$made/stale.txt" "a file of the earlier medium"
e2e_assert_no_file "$made/private" "a folder of the earlier medium"
e2e_assert_eq "" "$(find "$E2E_ROOT" -maxdepth 1 -name 'made.*')" "what the replacement left beside the medium"
precious="$E2E_ROOT/precious"
mkdir -p "$precious/docs"
printf 'mine\n' >"$precious/docs/thesis.txt"
printf 'mine\n' >"$E2E_ROOT/a-file"
mkdir -p "$E2E_ROOT/empty"
rows=(
    "a folder of other files|precious|is there and is not a medium that ferrule-make-medium made"
    "a file|a-file|is there and is not a folder: it is not replaced"
    "the medium folder itself|medium|lies inside the medium folder"
    "a folder that holds the medium|.|lies inside the output"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name target message <<<"$row"
    SOURCE_DATE_EPOCH=$epoch run "OUT $name" medium "$target"
    e2e_assert_eq 1 "$status" "the exit status for OUT $name"
    [[ $output == *"$message"* ]] || e2e_fail "OUT $name: the message is not '$message': $output"
done
e2e_assert_eq mine "$(cat "$precious/docs/thesis.txt")" "a file of a folder that is no medium"
e2e_assert_eq mine "$(cat "$E2E_ROOT/a-file")" "a file given as OUT"
SOURCE_DATE_EPOCH=$epoch run "an empty OUT" medium empty
e2e_assert_eq 0 "$status" "the exit status for an empty folder as OUT"
e2e_assert_file "$E2E_ROOT/empty/autorun.sh" "the medium made into an empty folder"

# A folder of programs named relative to the working folder, as `make medium` names build/portable.
status=0
output=$(cd "$E2E_PORTABLE_DIR/.." && SOURCE_DATE_EPOCH=$epoch bash "$E2E_MAKE_MEDIUM" \
    --programs "$(basename "$E2E_PORTABLE_DIR")" "$sound" "$E2E_ROOT/relative" 2>&1) || status=$?
e2e_assert_eq 0 "$status" "the exit status with a relative folder of programs: $output"
e2e_assert_file "$E2E_ROOT/relative/ferrule" "the medium made with a relative folder of programs"

# ---- usage --------------------------------------------------------------------------------------
rows=(
    "--sign without its key|2|--sign needs a value|medium signed --sign"
    "an empty --sign|2|--sign needs a key|--sign= medium signed"
    "no arguments|2|give the medium folder SRC and the output OUT|"
    "one argument|2|give the medium folder SRC and the output OUT|medium"
    "three arguments|2|give the medium folder SRC and the output OUT|medium signed other"
    "an unknown option|2|unknown option --frobnicate|--frobnicate medium signed"
    "--iso without its file|2|--iso needs a value|medium signed --iso"
    "an empty --iso|2|--iso needs a file name|medium signed --iso="
    "an empty SRC|2|SRC and OUT must not be empty| signed"
    "no medium folder|1|no medium folder at nothing|nothing signed"
    "no config.xml|1|no config.xml in the medium folder empty|empty signed"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name expectedStatus message arguments <<<"$row"
    read -r -a argv <<<"$arguments"
    [[ $name != "an empty SRC" ]] || argv=("" signed)
    rm -rf "$E2E_ROOT/empty" && mkdir "$E2E_ROOT/empty"
    run "$name" "${argv[@]}"
    e2e_assert_eq "$expectedStatus" "$status" "the exit status for $name"
    [[ $output == *"$message"* ]] || e2e_fail "$name: the message is not '$message': $output"
    e2e_assert_no_file "$E2E_ROOT/signed" "the output for $name"
    e2e_assert_no_file "$E2E_ROOT/signed.iso" "the image for $name"
done

version=$("$E2E_PORTABLE_DIR/ferrule-check" --version)
run "--version" --version
e2e_assert_eq 0 "$status" "the exit status of --version"
e2e_assert_eq "ferrule-make-medium ${version#ferrule-check }" "$output" "--version"
e2e_pass
