#!/usr/bin/env bash
# A medium made by `make medium` installs on a system that seems to lack the wx, Xerces-C, ICU,
# curl, jpeg and tiff libraries (their system copies hidden in a private mount namespace; root
# only): started through its autorun.sh from another folder, as a desktop would, the wizard opens
# and the whole road by the keyboard installs it with the completion message and status 0. The
# installed tree holds the medium's files and nothing of .ferrule/, and the menu and desktop
# entries start the installed files. Then the uninstaller that `make medium` added (the example
# has none of its own), started from its menu entry in the same namespace, removes the
# installation and its entries.
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "hiding the system's libraries needs root (a private mount namespace)"
e2e_begin
e2e_medium
# The medium as the author wrote it: e2e_medium adds the build's uninstaller, which is what
# `make medium` has to do here.
rm -f "$E2E_MEDIUM/uninstall"
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
E2E_MEDIUM=$out
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
shortcutPath=$(e2e_key_value ShortcutPath)
e2e_install_paths
e2e_hide_libraries

e2e_start_in / "$E2E_MEDIUM/autorun.sh"
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_shot completed
e2e_answer_box Return
e2e_expect_exit 0

# Every file of the medium that is not hidden: the author's, the installer, autorun.sh.
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
e2e_assert_no_file "$E2E_TARGET/.ferrule" "the bundled libraries in the installed tree"
for entry in "$E2E_USER_MENU/$appName.desktop" "$E2E_COMMON_MENU/$appName.desktop" "$E2E_DESKTOP/$appName.desktop"; do
    e2e_assert_desktop_entry "$entry" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" "$appName" ""
done
e2e_assert_desktop_entry "$E2E_USER_MENU/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" "Uninstall $appName" Uninstall edit-delete

# The uninstaller, started from the menu as a desktop does, in the namespace of hidden libraries.
before=$(e2e_visible_windows)
e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "${shortcutPath//\\/-}-Uninstall.desktop"
e2e_ui_wait --role label --name "Remove $appName and its shortcuts?" --print name
e2e_wait_new_window "$before"
e2e_shot uninstall-question
e2e_answer_box alt+y
# The final message: the first message box after the question.
e2e_ui_wait --role alert
e2e_wait_new_window "$before"
e2e_shot uninstall-done
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_no_file "$E2E_TARGET" "the installed folder after the uninstallation"
e2e_assert_no_file "$E2E_USER_MENU" "the menu folder after the uninstallation"
e2e_assert_no_file "$E2E_COMMON_MENU" "the all-users menu folder after the uninstallation"
e2e_assert_no_file "$E2E_DESKTOP/$appName.desktop" "the desktop entry after the uninstallation"
e2e_pass
