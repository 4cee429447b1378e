#!/usr/bin/env bash
# An installation that loses a file is never called complete. Run as an ordinary user (nobody),
# who cannot read a file of the medium that has no read permission: the whole road by the
# keyboard ends in one box titled "Error" that starts "The installation is incomplete." and names
# the file once, with its reason; no completion message follows, and the status is 1. Everything else
# is still installed, the user's menu entries too; an ordinary user gets no all-users menu.
source "$(dirname "$0")/lib.sh"
e2e_begin --unprivileged
e2e_medium
e2e_medium_add varied
unreadable=docs/deep/er/still/nested.txt
chmod 000 "$E2E_MEDIUM/$unreadable"
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths

e2e_start_installer
e2e_as_installer_user test ! -r "$E2E_MEDIUM/$unreadable" ||
    e2e_fail "the installer's user can read $unreadable; the case needs a file it cannot read"
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"

e2e_wait_box Error "The installation is incomplete."
e2e_shot incomplete
report=$E2E_UI
e2e_assert_match "(^|"$'\n'")1 file was not copied\." "$report" "the count in the box"
e2e_assert_match "$(e2e_regex_escape "$E2E_MEDIUM/$unreadable"): [^"$'\n'"]*Permission denied" "$report" \
    "the file and its reason in the box"
occurrences=$(grep -oF -- "$E2E_MEDIUM/$unreadable" <<<"$report" | wc -l)
e2e_assert_eq 1 "$occurrences" "how often the box names the unreadable file"
e2e_answer_box Return
# No key is pressed from here on: a completion message would keep the installer waiting.
e2e_expect_exit 1

expected=$(mktemp -d "$E2E_ROOT/expected.XXXXXX")
cp -a "$E2E_MEDIUM/." "$expected"
rm "$expected/$unreadable"
e2e_assert_installed "$expected" "$E2E_TARGET"
e2e_assert_no_file "$E2E_TARGET/$unreadable" "the unreadable file, in the installed tree"
e2e_assert_desktop_entry "$E2E_USER_MENU/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
    "$appName" ""
e2e_assert_desktop_entry "$E2E_USER_MENU/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" "Uninstall $appName" Uninstall edit-delete
e2e_assert_desktop_entry "$E2E_DESKTOP/$appName.desktop" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" \
    "$appName" ""
e2e_assert_no_file "$E2E_SYSTEM_DATA/applications" "an all-users menu, written by an ordinary user"
e2e_pass
