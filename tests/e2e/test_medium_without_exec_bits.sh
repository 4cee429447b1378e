#!/usr/bin/env bash
# A medium made by `make medium` whose files have all lost their execute bits, as on a FAT stick
# mounted with showexec or a disc burned without Rock Ridge, still starts: `sh autorun.sh`, from
# another folder, opens the wizard (the dynamic loader starts the installer), and the whole road
# installs it with the completion message and status 0. The installation gives the installer,
# the uninstaller, autorun.sh and the medium's program their execute bits, and the installed
# uninstaller starts as a program.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none of its own: make medium adds Ferrule's
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
find "$out" -type f -exec chmod a-x {} +
[[ -z $(find "$out" -type f -perm /111) ]] || e2e_fail "files of $out kept an execute bit"
E2E_MEDIUM=$out
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths

e2e_start_in "$E2E_ROOT" /bin/sh "$out/autorun.sh"
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_medium_installed
e2e_assert_mode "$E2E_TARGET/bin/hello" 755 "the installed bin/hello"

# The installed uninstaller is a program again: started directly, it asks; No keeps everything.
e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_wait_window "Uninstall $appName"
e2e_answer_box alt+n
e2e_expect_exit 2
e2e_assert_file "$E2E_UNINSTALLER" "the uninstaller after No"
e2e_pass
