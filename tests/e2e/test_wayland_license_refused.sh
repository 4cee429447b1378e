#!/usr/bin/env bash
# The licence refused as a native Wayland client of Weston: Disagree asks "Quit installation?" in a
# box that stays over the wizard and takes the keys; Yes closes the wizard without a completion
# message, status 0, and nothing is installed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
e2e_begin
e2e_start_wayland
e2e_medium
caption=$(e2e_key_value Caption)

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_wait_page welcome
e2e_shot welcome
e2e_key alt+n
e2e_wait_page license
e2e_shot license
e2e_key alt+d
e2e_wait_box Quit "Quit installation?"
# Modal, and the active window: the keys below reach the box, not the wizard behind it.
e2e_ui_wait --title Quit --role alert --state modal --state active --print title
e2e_shot quit-question
e2e_answer_box alt+y
e2e_wait_window_gone "$caption"
e2e_expect_exit 0
e2e_assert_nothing_installed
e2e_pass
