#!/usr/bin/env bash
# The whole road by the keyboard: Next, Agree, Next, Finish on a destination that does not exist
# yet, Yes to the create question. The medium's files are installed byte for byte (hidden ones
# left out) beside the installation's record, which names them; the program and the uninstaller
# are executable whatever the medium showed, the menu
# entries for the user and for all users (the test runs as root) and the desktop entry validate
# and start exactly the installed files, and the completion message ends the run with status 0.
# Rows: the launch option offered but unchecked, with the desktop option kept on an account that
# has no desktop folder yet (the installer makes it); and the launch option not offered, with the
# desktop option unchecked and the desktop folder there.
source "$(dirname "$0")/lib.sh"
e2e_begin

completion="The installation has been successfully completed."
umaskMode=$(printf '%o' $((0777 & ~$(umask))))

# Each row: its name, the launch option (unchecked, or absent: not offered), the desktop option,
# whether the desktop folder exists before the run.
rows=(
    "launch-unchecked|unchecked|on|missing"
    "launch-not-offered|absent|off|present"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name launch desktop desktopFolder <<<"$row"
    echo "row: $name"
    e2e_remove_installation
    if [[ $desktopFolder == missing ]]; then rmdir "$E2E_DESKTOP"; else mkdir -p "$E2E_DESKTOP"; fi
    e2e_medium
    e2e_medium_add varied
    # As a medium mounted without execute bits shows them.
    chmod 644 "$E2E_MEDIUM/bin/hello" "$E2E_MEDIUM/uninstall"
    if [[ $launch == absent ]]; then e2e_set_key AllowLaunchOnInstalled false; fi
    caption=$(e2e_key_value Caption)
    appName=$(e2e_key_value AppName)
    e2e_install_paths
    e2e_assert_no_file "$E2E_DESTINATION" "the destination before the run"

    e2e_start_installer
    e2e_wait_window "$caption"
    wizard=$E2E_WID
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_ui_wait --window "$caption" --role text --text "$E2E_DESTINATION" --print text
    # In the order of the Tab key: the desktop option comes first.
    e2e_set_check "$caption" "Create desktop shortcut?" "$desktop"
    if [[ $launch == absent ]]; then
        e2e_ui_absent --window "$caption" --role "check box" --label "Launch after installed?" ||
            e2e_fail "the launch option is shown although the medium does not offer it"
    else
        e2e_set_check "$caption" "Launch after installed?" off
    fi
    e2e_shot "$name-location"

    e2e_key alt+f
    e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
    e2e_shot "$name-create-question"
    e2e_answer_box alt+y

    e2e_wait_box "$caption" "$completion"
    e2e_assert_eq "$completion" "$E2E_UI" "the completion message"
    [[ $E2E_WID != "$wizard" ]] || e2e_fail "the completion message is not a box of its own"
    e2e_shot "$name-completed"
    e2e_answer_box Return
    e2e_expect_exit 0

    e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
    e2e_assert_mode "$E2E_PROGRAM" "$umaskMode" "the installed program"
    e2e_assert_mode "$E2E_UNINSTALLER" "$umaskMode" "the installed uninstaller"
    e2e_assert_no_file "$(dirname "$E2E_PROGRAM")/hello.log" "the program must not have started"

    for menu in "$E2E_USER_MENU" "$E2E_COMMON_MENU"; do
        e2e_assert_desktop_entry "$menu/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
            "$appName" ""
        e2e_assert_desktop_entry "$menu/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" \
            "Uninstall $appName" Uninstall edit-delete
        e2e_assert_eq "$appName.desktop Uninstall.desktop" "$(cd "$menu" && echo *)" "entries in $menu"
    done
    if [[ $desktop == on ]]; then
        e2e_assert_desktop_entry "$E2E_DESKTOP/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
            "$appName" ""
        e2e_assert_eq "$appName.desktop" "$(cd "$E2E_DESKTOP" && echo *)" "entries on the desktop"
    else
        e2e_assert_eq "" "$(find "$E2E_DESKTOP" -mindepth 1)" "the desktop with its option unchecked"
    fi
done
e2e_pass
