#!/usr/bin/env bash
# The whole road with "Launch after installed?" checked, into a destination typed into the field
# whose name has blanks, quotes and a '$': the installed program starts once, with no arguments,
# in its own folder; no completion message is shown, so the installer ends with status 0 by
# itself once the wizard has closed. The entries (the desktop one in the folder that
# user-dirs.dirs names) still start exactly the installed files.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
e2e_user_dirs_desktop "Mon Bureau"
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths "$E2E_PROGRAM_FILES/it's a \"quoted\" \$HOME & more"
log="$(dirname "$E2E_PROGRAM")/hello.log"

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_set_destination "$caption" "$E2E_DESTINATION"
e2e_set_check "$caption" "Launch after installed?" on
e2e_shot location-typed
e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_answer_box alt+y

# No key is pressed from here on: a completion message would keep the installer waiting.
e2e_wait_for "the program's log $log" test -s "$log"
e2e_wait_window_gone "$caption"
e2e_expect_exit 0
e2e_assert_eq "hello: argv0=$E2E_PROGRAM args=0 [] cwd=$(dirname "$E2E_PROGRAM")" "$(cat "$log")" \
    "what the started program logged"
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET" "${log#"$E2E_TARGET/"}"

for entry in "$E2E_USER_MENU/$appName.desktop" "$E2E_COMMON_MENU/$appName.desktop" \
    "$E2E_DESKTOP/$appName.desktop"; do
    e2e_assert_desktop_entry "$entry" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" "$appName" ""
done
e2e_assert_eq "" "$(find "$E2E_HOME/Desktop" -mindepth 1)" "\$HOME/Desktop, which user-dirs.dirs overrides"
e2e_pass
