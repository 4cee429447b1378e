#!/usr/bin/env bash
# Disagree on the licence page asks "Quit installation?": No (Alt+N in the box) stays on the page
# with Next disabled, Yes (Alt+Y) closes the wizard without a completion message, status 0.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
caption=$(e2e_key_value Caption)

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_wait_page welcome
e2e_key alt+n
e2e_wait_page license
e2e_key alt+a
e2e_ui_wait --window "$caption" --role "push button" --name "Next >" --state sensitive

for answer in no yes; do
    echo "case: Disagree, answered $answer"
    e2e_key alt+d
    e2e_wait_window Quit
    e2e_ui_wait --role label --name "Quit installation?" --print name
    e2e_shot "quit-question-$answer"
    case $answer in
    no)
        e2e_key alt+n
        e2e_wait_window_gone Quit
        e2e_wait_page license
        e2e_ui_wait --window "$caption" --role "push button" --name "Next >" --not-state sensitive
        e2e_shot license-after-no
        ;;
    yes)
        e2e_key alt+y
        e2e_wait_window_gone "$caption"
        # A completion message would hold the process open until it was answered.
        e2e_expect_exit 0
        ;;
    esac
done
e2e_assert_nothing_installed
e2e_pass
