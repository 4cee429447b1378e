#!/usr/bin/env bash
# The installed example read back by a real menu reader: gnome-menus (GMenu through GObject
# introspection, with the prefix a GNOME session sets) shows the two entries in the submenu
# "Ferrule Examples" > "Hello" that ShortcutPath names, with the names and icons the installer
# gave them, and nowhere else (not in "Other"); as root, so does a fresh user, from the files for
# all users. desktop-file-validate says nothing at all of any entry or menu folder entry written.
# After the uninstallation the submenu is gone and the sandbox is as it was.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
appName=$(e2e_key_value AppName)
e2e_install_paths
tool=$FERRULE_BINARY_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"

sandbox() { (cd "$E2E_ROOT" && find home system programs -printf '%p %y %m\n' | LC_ALL=C sort); }
before=$(sandbox)
status=0
"${E2E_ENV[@]}" "$tool" --medium "$E2E_MEDIUM" --destination "$E2E_DESTINATION" --accept-license \
    >"$E2E_ROOT/tool.out" 2>"$E2E_ROOT/tool.err" || status=$?
e2e_assert_eq 0 "$status" "ferrule-install's exit status ($(cat "$E2E_ROOT/tool.err"))"

# Two entries and two menu folder entries in each menu, all of which the validator passes silently.
mapfile -t written < <(find "$E2E_HOME" "$E2E_SYSTEM_DATA" \( -name '*.desktop' -o -name '*.directory' \))
e2e_assert_eq $((EUID == 0 ? 8 : 4)) "${#written[@]}" "entries and menu folder entries written: ${written[*]}"
e2e_assert_validates "${written[@]}"

# tree WHO ENV...: the menu as gnome-menus shows it with the environment ENV, only what lies in
# the sandbox.
tree() {
    local who=$1 listed
    shift
    listed=$("$@" XDG_MENU_PREFIX=gnome- /usr/bin/python3 "$E2E_ENTRY_TOOL" tree --under "$E2E_ROOT" 2>&1) ||
        e2e_fail "$who: gnome-menus cannot read the menu: $listed"
    LC_ALL=C sort <<<"$listed"
}
# expected DATA: the submenu as it stands when its files come from the data folder DATA.
expected() {
    printf '%s\n' \
        "entry	Ferrule Examples > Hello	Ferrule Examples-Hello-$appName.desktop	$appName	$E2E_TARGET/icon.png" \
        "entry	Ferrule Examples > Hello	Ferrule Examples-Hello-Uninstall.desktop	Uninstall $appName	edit-delete" \
        "menu	Ferrule Examples	$1/desktop-directories/ferrule-Ferrule_20Examples.directory	folder" \
        "menu	Ferrule Examples > Hello	$1/desktop-directories/ferrule-Ferrule_20Examples-Hello.directory	folder" |
        LC_ALL=C sort
}
e2e_assert_eq "$(expected "$E2E_DATA_HOME")" "$(tree "the installing user" "${E2E_ENV[@]}")" \
    "the menu of the installing user"

if ((EUID == 0)); then
    fresh="$E2E_ROOT/fresh-home"
    mkdir -p "$fresh"
    chown "$E2E_UNPRIVILEGED_ID:$E2E_UNPRIVILEGED_ID" "$fresh"
    e2e_tools_for_others
    freshEnv=(setpriv --reuid="$E2E_UNPRIVILEGED_ID" --regid="$E2E_UNPRIVILEGED_ID" --clear-groups
        env -i PATH=/usr/bin:/bin LANG="$E2E_LANG" HOME="$fresh" XDG_DATA_HOME="$fresh/.local/share"
        XDG_CONFIG_HOME="$fresh/.config" XDG_CACHE_HOME="$fresh/.cache" XDG_DATA_DIRS="$E2E_SYSTEM_DATA:/usr/share"
        XDG_CONFIG_DIRS="$E2E_SYSTEM_CONFIG:/etc/xdg")
    e2e_assert_eq "$(expected "$E2E_SYSTEM_DATA")" "$(tree "a fresh user" "${freshEnv[@]}")" \
        "the menu of a fresh user, from the files for all users"
    rm -rf "$fresh"
fi

e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
e2e_answer_box alt+y
e2e_wait_box "Uninstall $appName" "$appName has been removed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_eq "" "$(tree "after the uninstallation" "${E2E_ENV[@]}")" "the menu after the uninstallation"
e2e_assert_eq "$before" "$(sandbox)" "the sandbox after the uninstallation"
e2e_pass
