#!/usr/bin/env bash
# A medium made by `make medium` installs on a system that seems to lack the wx, Xerces-C, ICU,
# curl, jpeg, tiff and C++ run-time libraries (their system copies hidden in a private mount
# namespace; root only): started through its autorun.sh from another folder, as a desktop would,
# the wizard opens and the whole road by the keyboard installs it with the completion message and
# status 0. The installed tree holds the medium's files, the installer, the uninstaller and
# autorun.sh among them, and the menu and desktop entries start the installed files. Then the
# uninstaller that `make medium` added (the example has none of its own), started from its menu
# entry in the same namespace, removes the installation and its entries.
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

# Every file of the medium that is not hidden: the author's, the installer, the uninstaller,
# autorun.sh; and the entries.
e2e_assert_medium_installed

# The uninstaller, started from the menu as a desktop does, in the namespace of hidden libraries.
before=$(e2e_visible_windows)
e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "${shortcutPath//\\/-}-Uninstall.desktop"
e2e_uninstall_all "$before"
e2e_pass
