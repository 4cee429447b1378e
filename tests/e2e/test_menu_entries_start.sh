#!/usr/bin/env bash
# After an installation by the keyboard (as root), the application menu as GIO reads it holds the
# program entry and the uninstall entry, and starting each from the menu starts the installed
# file: the program in its folder, and the uninstaller: for the user who installed (the per-user
# menu), which asks before it removes anything (answered No, which keeps everything), and for a
# fresh user, nobody with an empty home, who sees the entries of the all-users menu and is told
# that only root removes anything there (the record is refused before any question).
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
shortcutPath=$(e2e_key_value ShortcutPath)
e2e_install_paths
programId="${shortcutPath//\\/-}-$appName.desktop"
uninstallId="${shortcutPath//\\/-}-Uninstall.desktop"
helloLine="hello: argv0=$E2E_PROGRAM args=0 [] cwd=$(dirname "$E2E_PROGRAM")"

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0

# checkMenu WHO MENU-FOLDER ask|refuse ENV...: the menu seen with the environment ENV lists exactly
# the two entries, as files of MENU-FOLDER, and each starts its program (the uninstaller asks, or
# refuses the record); sets `out` to the output of the program entry's run.
checkMenu() {
    local who=$1 folder=$2 uninstaller=$3 listed expected
    shift 3
    listed=$("$@" /usr/bin/python3 "$E2E_ENTRY_TOOL" menu --under "$E2E_ROOT" 2>&1) ||
        e2e_fail "$who: cannot list the menu: $listed"
    expected=$(printf '%s\t%s\n' "$programId" "$folder/$appName.desktop" "$uninstallId" "$folder/Uninstall.desktop" |
        LC_ALL=C sort)
    e2e_assert_eq "$expected" "$(LC_ALL=C sort <<<"$listed")" "$who: the menu's entries from the installation"

    ("$@" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "$uninstallId") >"$E2E_OUT" 2>"$E2E_ERR" &
    E2E_PID=$!
    if [[ $uninstaller == ask ]]; then
        e2e_wait_window "Uninstall $appName"
        e2e_answer_box alt+n
    else
        e2e_wait_window Uninstall
        e2e_answer_box Return
    fi
    e2e_expect_exit 2
    e2e_assert_file "$E2E_UNINSTALLER" "$who: the uninstaller after No"
    out=$("$@" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "$programId" 2>&1) ||
        e2e_fail "$who: the program entry failed: $out"
    e2e_assert_eq "$helloLine" "$(head -1 <<<"$out")" "$who: what the program entry started said"
}

log="$(dirname "$E2E_PROGRAM")/hello.log"
e2e_assert_no_file "$log" "the program's log before it was started from the menu"
checkMenu "the installing user" "$E2E_USER_MENU" ask "${E2E_ENV[@]}"
e2e_assert_eq "$helloLine" "$(cat "$log")" "the program's log after one start from the menu"

# A fresh user: another account, an empty home, the same system data folders.
fresh="$E2E_ROOT/fresh-home"
mkdir -p "$fresh"
chown "$E2E_UNPRIVILEGED_ID:$E2E_UNPRIVILEGED_ID" "$fresh"
e2e_tools_for_others
freshEnv=(setpriv --reuid="$E2E_UNPRIVILEGED_ID" --regid="$E2E_UNPRIVILEGED_ID" --clear-groups
    env -i PATH=/usr/bin:/bin LANG="$E2E_LANG" DISPLAY="$DISPLAY" HOME="$fresh" XDG_DATA_HOME="$fresh/.local/share"
    XDG_CONFIG_HOME="$fresh/.config" XDG_CACHE_HOME="$fresh/.cache" XDG_DATA_DIRS="$E2E_SYSTEM_DATA:/usr/share"
    XDG_CONFIG_DIRS="$E2E_SYSTEM_CONFIG:/etc/xdg")
checkMenu "a fresh user" "$E2E_COMMON_MENU" refuse "${freshEnv[@]}"
e2e_pass
