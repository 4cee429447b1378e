#!/usr/bin/env bash
# A sealed medium, sealed with coreutils' own sha256sum: ferrule-install checks every file and says
# so. Then one byte of one file goes bad on the medium. The wizard, driven by the keyboard, ends in
# the box of an incomplete installation that names that file as damaged, exits 1, and installs
# every other file but not that one. ferrule-install over the first installation names the file on
# standard error, exits 1, and leaves the version it installed before byte for byte.
source "$(dirname "$0")/lib.sh"
e2e_begin
tool=$E2E_PROGRAMS_DIR/ferrule-install
e2e_medium
e2e_medium_add varied
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths
damaged=docs/deep/er/still/nested.txt
[[ -f $E2E_MEDIUM/$damaged ]] || e2e_fail "the fixture has no $damaged"

mkdir -p "$E2E_MEDIUM/.ferrule"
(cd "$E2E_MEDIUM" && find . -name '.?*' -prune -o -type f -printf '%P\0' | sort -z | xargs -0 sha256sum --) \
    >"$E2E_MEDIUM/.ferrule/SHA256SUMS" || e2e_fail "sha256sum could not seal the medium"
files=$(grep -c '' "$E2E_MEDIUM/.ferrule/SHA256SUMS")

# ---- an intact medium ----------------------------------------------------------------------------
cli="$E2E_ROOT/cli"
mkdir -p "$cli"
status=0
"${E2E_ENV[@]}" "$tool" --medium "$E2E_MEDIUM" --accept-license --destination "$cli" --json \
    >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
e2e_assert_eq 0 "$status" "the status on an intact sealed medium ($(head -3 "$E2E_ERR"))"
e2e_assert_grep "\"verified\":$files[,}]" "$E2E_OUT" "the files checked against the seal"
original=$(mktemp "$E2E_ROOT/original.XXXXXX")
cp "$E2E_MEDIUM/$damaged" "$original"

# ---- one byte goes bad ---------------------------------------------------------------------------
printf '\x00' | dd of="$E2E_MEDIUM/$damaged" bs=1 seek=3 conv=notrunc status=none
cmp -s "$original" "$E2E_MEDIUM/$damaged" && e2e_fail "the damage did not change $damaged"
reason="$E2E_MEDIUM/$damaged: damaged on the medium: its contents differ from the seal"

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"
e2e_wait_box Error "The installation is incomplete."
e2e_shot damaged
e2e_assert_match "(^|"$'\n'")1 file was not copied\." "$E2E_UI" "the count in the box"
e2e_assert_match "$(e2e_regex_escape "$reason")" "$E2E_UI" "the damaged file and its reason in the box"
e2e_answer_box Return
e2e_expect_exit 1
expected=$(mktemp -d "$E2E_ROOT/expected.XXXXXX")
cp -a "$E2E_MEDIUM/." "$expected"
rm "$expected/$damaged"
e2e_assert_installed "$expected" "$E2E_TARGET"
e2e_assert_no_file "$E2E_TARGET/$damaged" "the damaged file, in the installed tree"
e2e_assert_eq "" "$(find "$E2E_TARGET" -name '.ferrule-tmp*')" "temporary files left by the wizard"

status=0
"${E2E_ENV[@]}" "$tool" --medium "$E2E_MEDIUM" --accept-license --destination "$cli" \
    >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
e2e_assert_eq 1 "$status" "the status over the earlier installation"
e2e_assert_grep "^$(e2e_regex_escape "$reason")\$" "$E2E_ERR" "the damaged file on standard error"
e2e_assert_eq 1 "$(grep -c '' "$E2E_ERR")" "the lines on standard error"
cmp -s "$original" "$cli/$appName/$damaged" || e2e_fail "the earlier installed $damaged was changed"
e2e_assert_eq "" "$(find "$cli" -name '.ferrule-tmp*')" "temporary files left by ferrule-install"
e2e_pass
