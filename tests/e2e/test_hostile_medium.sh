#!/usr/bin/env bash
# One installation, as an ordinary user (nobody), of a medium full of hostile entries and with
# hostile but plain names in config.xml (quotes, '$', '%', '=', backticks, newlines, a leading
# separator; see tests/fixtures/hostile_media.sh). Every entry that can be installed is, byte for
# byte, links inside the medium followed once and the 1 GiB sparse file with its holes; every other
# one (a link that leads out of the medium, FIFO, socket, device, link loops, self-link, dangling
# link, unreadable file and folder) is named once in the error box with its reason, and nothing
# else is. The desktop entries validate, keep the
# names as they are, hold no key beyond the installer's own, and start exactly the installed
# program in its folder: started through GIO, it logs its own path. The submenu that the names
# make holds the two entries, as gnome-menus reads it, and desktop-file-validate says nothing of
# any entry or menu folder entry. No temporary file is left, and the status is 1.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
e2e_begin --unprivileged
e2e_medium
hostile_set_config plain
expected="$E2E_ROOT/expected"
hostile_copy_medium "$expected"
hostile_add_entries "$expected"
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths
mapfile -t failures <"$expected.failures"

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"

e2e_wait_box Error "The installation is incomplete."
e2e_shot incomplete
hostile_box_counts "${#failures[@]} files were not copied."
for failure in "${failures[@]}"; do
    hostile_box_line "$E2E_MEDIUM/${failure%%$'\t'*}" "${failure#*$'\t'}"
done
e2e_answer_box Return
e2e_expect_exit 1

hostile_assert_tree "$expected" "$E2E_TARGET"
allocated=$(stat -c '%b * %B / 1024' "$E2E_TARGET/sparse.img")
((allocated < 1024)) || e2e_fail "the sparse file takes $((allocated)) KiB once installed: its holes were filled"

for entry in "$E2E_USER_MENU/$appName.desktop" "$E2E_DESKTOP/$appName.desktop"; do
    hostile_assert_entry "$entry" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" "$appName" "$E2E_TARGET/icon.png"
done
hostile_assert_entry "$E2E_USER_MENU/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" "Uninstall $appName" \
    edit-delete Uninstall
mapfile -d '' -t written < <(find "$E2E_HOME" \( -name '*.desktop' -o -name '*.directory' \) -print0)
e2e_assert_eq 5 "${#written[@]}" "entries and menu folder entries written"
e2e_assert_validates "${written[@]}"
listed=$(e2e_as_installer_user XDG_MENU_PREFIX=gnome- /usr/bin/python3 "$E2E_ENTRY_TOOL" tree --under "$E2E_ROOT" 2>&1) ||
    e2e_fail "gnome-menus cannot read the menu: $listed"
submenu=$(printf 'entry\tVendor "v" $USER %%c > Sub\nline\t')
# Counted as text, since the submenu's name holds a newline.
rest=${listed//"$submenu"/}
inSubmenu=$(((${#listed} - ${#rest}) / ${#submenu}))
e2e_assert_eq 2 "$inSubmenu" "entries in the submenu Vendor \"v\" \$USER %c > Sub(newline)line: $listed"
# The medium's program logs how it was started: by exactly E, with no argument.
hostile_launch_entry "$E2E_USER_MENU/$appName.desktop" "$(dirname "$E2E_PROGRAM")/run.log" "started: $E2E_PROGRAM"
e2e_pass
