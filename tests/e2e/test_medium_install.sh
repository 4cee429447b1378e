#!/usr/bin/env bash
# A medium made by `make medium` installs on a system that seems to lack the wx, Xerces-C, ICU,
# curl, jpeg, tiff and C++ run-time libraries (their system copies hidden in a private mount
# namespace; root only): started through its autorun.sh from another folder, as a desktop would,
# the wizard opens and the whole road by the keyboard installs it with the completion message and
# status 0. The installed tree holds the medium's files, the installer, the uninstaller and
# autorun.sh among them, and the menu and desktop entries start the installed files. Then the
# uninstaller that `make medium` added (the example has none of its own), started from its menu
# entry in the same namespace, removes the installation and its entries. The medium's
# ferrule-install, run there with no display, gives the same tree and record as the wizard.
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

# The medium's ferrule-install, started from another folder with no display, into a second
# sandbox: the same tree and the same record as the wizard's, but for the sandboxes' own paths.
other="$E2E_ROOT/other"
mkdir -p "$other/home/Desktop" "$other/home/.local/share" "$other/home/.config" "$other/system/share" \
    "$other/system/config" "$other/programs"
status=0
e2e_hidden env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$other/home" XDG_DATA_HOME="$other/home/.local/share" \
    XDG_CONFIG_HOME="$other/home/.config" XDG_DATA_DIRS="$other/system/share" XDG_CONFIG_DIRS="$other/system/config" \
    "$E2E_MEDIUM/ferrule-install" --destination "$other/programs/${E2E_DESTINATION#"$E2E_PROGRAM_FILES/"}" \
    --desktop-shortcut --accept-license >"$E2E_ROOT/tool.out" 2>&1 || status=$?
e2e_assert_eq 0 "$status" "the medium's ferrule-install ($(cat "$E2E_ROOT/tool.out"))"
toolTarget="$other/programs/${E2E_TARGET#"$E2E_PROGRAM_FILES/"}"
tree() { (cd "$1" && find . -path ./.ferrule-manifest -prune -o -printf '%p %y %m %s\n' | LC_ALL=C sort); }
e2e_assert_eq "$(tree "$E2E_TARGET")" "$(tree "$toolTarget")" "the trees of the wizard and of ferrule-install"
e2e_assert_eq "$(sed "s|$(e2e_regex_escape "$E2E_ROOT")|ROOT|g" "$E2E_TARGET/.ferrule-manifest")" \
    "$(sed "s|$(e2e_regex_escape "$other")|ROOT|g" "$toolTarget/.ferrule-manifest")" "the records"

# The uninstaller, started from the menu as a desktop does, in the namespace of hidden libraries.
before=$(e2e_visible_windows)
e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "${shortcutPath//\\/-}-Uninstall.desktop"
e2e_uninstall_all "$before"
e2e_pass
