#!/usr/bin/env bash
# The example medium opens a wizard titled with its Caption, with installer.jpg in its side
# column; cancelling it, by Escape or by the Cancel button, ends the installer with status 0 and
# installs nothing.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
caption=$(e2e_key_value Caption)
e2e_assert_eq "Hello Setup" "$caption" "Caption of the example medium"
imageSize=$(identify -format '%w %h' "$E2E_MEDIUM/installer.jpg")

for way in escape button; do
    echo "case: cancel by $way"
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_wait_page welcome
    e2e_ui_wait --window "$caption" --role icon
    e2e_assert_eq "$imageSize" "$(cut -d' ' -f3,4 <<<"$E2E_UI")" "size of the side image shown"
    e2e_shot "welcome-before-$way"
    case $way in
    escape) e2e_key Escape ;;
    button) e2e_click --window "$caption" --role "push button" --name Cancel ;;
    esac
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
    e2e_assert_nothing_installed
done
e2e_pass
