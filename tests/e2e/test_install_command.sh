#!/usr/bin/env bash
# The same installation both ways: the example medium installed through the wizard by the keyboard
# (desktop entry on, launch off, the destination made after the create question) in one sandbox,
# and through ferrule-install with the same options in a second sandbox, with no display: the
# installed trees, the entries, the submenu files and the records are the same but for the
# sandboxes' own paths.
# Then the uninstaller removes the second installation and leaves its sandbox as it was.
source "$(dirname "$0")/lib.sh"
e2e_begin

tool=$E2E_PROGRAMS_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"
e2e_medium
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths
wizardRoot=$E2E_ROOT
wizardTarget=$E2E_TARGET

# ---- through the wizard -------------------------------------------------------------------------
e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0

# ---- through ferrule-install, in a sandbox of its own -------------------------------------------
other="$E2E_ROOT/other"
mkdir -p "$other/home/.local/share" "$other/home/.config" "$other/home/Desktop" "$other/system/share" \
    "$other/system/config" "$other/programs" "$other/runtime"
chmod 700 "$other/runtime"
otherEnv=(env -i PATH=/usr/bin:/bin LANG="$E2E_LANG" HOME="$other/home" XDG_DATA_HOME="$other/home/.local/share"
    XDG_CONFIG_HOME="$other/home/.config" XDG_DATA_DIRS="$other/system/share:/usr/share"
    XDG_CONFIG_DIRS="$other/system/config:/etc/xdg"
    XDG_RUNTIME_DIR="$other/runtime" FERRULE_PROGRAM_FILES="$other/programs")
before=$(cd "$other" && find home system programs -printf '%p %y %m\n' | LC_ALL=C sort)
destination="$other/programs/${E2E_DESTINATION#"$E2E_PROGRAM_FILES/"}"
status=0
"${otherEnv[@]}" "$tool" --medium "$E2E_MEDIUM" --destination "$destination" --desktop-shortcut --accept-license \
    >"$E2E_ROOT/tool.out" 2>"$E2E_ROOT/tool.err" || status=$?
e2e_assert_eq 0 "$status" "ferrule-install's exit status ($(cat "$E2E_ROOT/tool.err"))"
e2e_assert_eq "" "$(cat "$E2E_ROOT/tool.err")" "ferrule-install's standard error"
e2e_assert_grep "^Installed $appName into $destination/$appName: " "$E2E_ROOT/tool.out" "the summary"
toolTarget="$destination/$appName"

# The trees, byte for byte and mode for mode; the records and the entries with each sandbox's own
# folder written as ROOT.
tree() { (cd "$1" && find . -path ./.ferrule-manifest -prune -o -printf '%p %y %m %s\n' | LC_ALL=C sort); }
e2e_assert_eq "$(tree "$wizardTarget")" "$(tree "$toolTarget")" "the installed trees"
diff -r --exclude=.ferrule-manifest "$wizardTarget" "$toolTarget" >/dev/null ||
    e2e_fail "the installed files differ: $(diff -rq --exclude=.ferrule-manifest "$wizardTarget" "$toolTarget")"
# A path as the record writes it (a space as %20) and as a merge file's comment does ('-' as %2D too).
rooted() {
    local recorded=${2// /%20}
    sed -e "s|$(e2e_regex_escape "$2")|ROOT|g" -e "s|$(e2e_regex_escape "$recorded")|ROOT|g" \
        -e "s|$(e2e_regex_escape "${recorded//-/%2D}")|ROOT|g" "$1"
}
e2e_assert_eq "$(rooted "$wizardTarget/.ferrule-manifest" "$wizardRoot")" \
    "$(rooted "$toolTarget/.ferrule-manifest" "$other")" "the installation records"
entries() { (cd "$1" && find home system \( -name '*.desktop' -o -name '*.menu' -o -name '*.directory' \) |
    LC_ALL=C sort); }
e2e_assert_eq "$(entries "$wizardRoot")" "$(entries "$other")" "where the entries and submenu files are"
((${#E2E_USER_MENU} > 0)) && [[ -n $(entries "$other") ]] || e2e_fail "no entries were written"
while read -r entry; do
    e2e_assert_eq "$(rooted "$wizardRoot/$entry" "$wizardRoot")" "$(rooted "$other/$entry" "$other")" "the entry $entry"
done < <(entries "$other")

# ---- the uninstaller removes the second installation --------------------------------------------
(cd "$toolTarget" && exec "${otherEnv[@]}" DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$E2E_BUS_ADDRESS" \
    "$toolTarget/uninstall") >"$E2E_OUT" 2>"$E2E_ERR" &
E2E_PID=$!
e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
e2e_answer_box alt+y
e2e_wait_box "Uninstall $appName" "$appName has been removed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_eq "$before" "$(cd "$other" && find home system programs -printf '%p %y %m\n' | LC_ALL=C sort)" \
    "the second sandbox after the uninstallation"
e2e_pass
