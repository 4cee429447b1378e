#!/usr/bin/env bash
# A medium without installer.jpg still opens the wizard, without the image column; the failed load
# is reported in a box of its own, "Ferrule Error", with the toolkit's message naming the file, and
# after that report the wizard works as usual: cancelling it ends the installer with status 0.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
rm "$E2E_MEDIUM/installer.jpg"
caption=$(e2e_key_value Caption)
message='Failed to load image from file "installer.jpg".'

e2e_start_installer
e2e_wait_window "$caption"
wizard=$E2E_WID
e2e_wait_page welcome
if e2e_ui_find --window "$caption" --role icon; then
    e2e_fail "the wizard shows an image although installer.jpg is missing"
fi

e2e_wait_box "Ferrule Error" "$message"
e2e_assert_eq "$message" "$E2E_UI" "the report of the failed load"
[[ $E2E_WID != "$wizard" ]] || e2e_fail "the failed load was reported inside the wizard, not in its own window"
e2e_shot wizard-with-load-report
e2e_answer_box Return

e2e_focus "$wizard"
e2e_wait_page welcome
e2e_shot wizard-without-image
e2e_key Escape
e2e_wait_window_gone "$caption"
e2e_expect_exit 0
e2e_pass
