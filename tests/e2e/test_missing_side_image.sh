#!/usr/bin/env bash
# A medium without installer.jpg, or with one that is no image, still opens the wizard, without the
# image column; the failed load is reported in a box of its own, "Ferrule Error", with the toolkit's
# message naming the file, and after that report the wizard works as usual: cancelling it ends the
# installer with status 0. An installer.jpg that is a link to an image outside the medium is not
# read, and one that is a FIFO is not waited on: each is reported with why, and the wizard runs.
source "$(dirname "$0")/lib.sh"
e2e_begin
failed='Failed to load image from file "installer.jpg"'

for case in missing not-an-image link-out fifo; do
    echo "case: installer.jpg $case"
    e2e_medium
    case $case in
    missing) rm "$E2E_MEDIUM/installer.jpg" ;;
    not-an-image) echo "not a JPEG" >"$E2E_MEDIUM/installer.jpg" ;;
    link-out)
        mv "$E2E_MEDIUM/installer.jpg" "$E2E_ROOT/outside.jpg"
        ln -s "$E2E_ROOT/outside.jpg" "$E2E_MEDIUM/installer.jpg"
        ;;
    fifo) rm "$E2E_MEDIUM/installer.jpg" && mkfifo "$E2E_MEDIUM/installer.jpg" ;;
    esac
    case $case in
    link-out) message="$failed: a symbolic link that leads out of the medium." ;;
    fifo) message="$failed: not a regular file." ;;
    *) message="$failed." ;;
    esac
    caption=$(e2e_key_value Caption)

    e2e_start_installer
    e2e_wait_window "$caption"
    wizard=$E2E_WID
    e2e_wait_page welcome
    if e2e_ui_find --window "$caption" --role icon; then
        e2e_fail "$case: the wizard shows an image although installer.jpg does not load"
    fi

    e2e_wait_box "Ferrule Error" "$message"
    e2e_assert_eq "$message" "$E2E_UI" "$case: the report of the failed load"
    [[ $E2E_WID != "$wizard" ]] || e2e_fail "$case: the failed load was reported inside the wizard, not in its own window"
    e2e_shot "$case-wizard-with-load-report"
    e2e_answer_box Return

    e2e_focus "$wizard"
    e2e_wait_page welcome
    e2e_shot "$case-wizard-without-image"
    e2e_key Escape
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
done
e2e_pass
