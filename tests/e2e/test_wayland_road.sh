#!/usr/bin/env bash
# The whole road as a native Wayland client of Weston, by the keyboard: every page, the folder
# chooser (opened and left with Escape), the create question, the progress dialog (whose value, read through AT-SPI, changes during the copy), the
# completion message, exit status 0; the medium's files are installed and the menu and desktop
# entries written. A screenshot of each step, taken of the Xvfb that shows Weston's output, lies in
# the build's e2e-shots/test_wayland_road/.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
e2e_begin
e2e_start_wayland

completion="The installation has been successfully completed."
e2e_medium
# Enough files for the progress dialog to stay up while it is read and photographed, and for it to
# announce three values (with 12,000 the copy was sometimes over after two).
e2e_medium_add bulk 40000
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption" shots
e2e_ui_wait --window "$caption" --role text --text "$E2E_DESTINATION" --print text
# The folder chooser opens over the wizard and takes the keys; Escape leaves the field as it was.
e2e_tab_to "$caption" --role "push button" --name "Browse..."
e2e_key Return
e2e_wait_window "Choose a directory"
chooser=$E2E_WID
e2e_ui_wait --title "Choose a directory" --state modal --state active --print title
e2e_shot folder-chooser
e2e_key Escape
e2e_wait_for "the folder chooser to close" e2e_window_unmapped "$chooser"
e2e_ui_wait --window "$caption" --role text --text "$E2E_DESTINATION" --print text
e2e_set_check "$caption" "Launch after installed?" off
e2e_shot location-options

e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_shot create-question
# The copy starts at once when the box is answered: its progress is heard from before then on.
rm -f "$E2E_ROOT/listening"
e2e_probe values --count 3 --timeout "$E2E_TIMEOUT" --ready "$E2E_ROOT/listening" >"$E2E_ROOT/progress.values" &
listener=$!
e2e_wait_for "the progress listener" test -e "$E2E_ROOT/listening"
e2e_answer_box alt+y
e2e_shot progress
wait "$listener" ||
    e2e_fail "the progress bar did not announce 3 values during the copy; heard: $(cat "$E2E_ROOT/progress.values")"
echo "progress values heard: $(tr '\n' ' ' <"$E2E_ROOT/progress.values")"

e2e_wait_box "$caption" "$completion"
e2e_shot completed
e2e_answer_box Return
e2e_expect_exit 0

e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
for menu in "$E2E_USER_MENU" "$E2E_COMMON_MENU"; do
    e2e_assert_desktop_entry "$menu/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
        "$appName" ""
    e2e_assert_desktop_entry "$menu/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" "Uninstall $appName" Uninstall edit-delete
done
e2e_assert_desktop_entry "$E2E_DESKTOP/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
    "$appName" ""
e2e_pass
