#!/usr/bin/env bash
# A medium with long texts (a paragraph without line breaks, a word longer than a line, a long
# location text) on X11 as it is, with large fonts (GDK_DPI_SCALE=1.5), at a 200% scale
# (GDK_SCALE=2) and natively on Wayland: on every page ui_probe.py's walk finds no label cut off
# (the last character of each lies inside it, and each label inside its page), and a screenshot of
# each page shows every line.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
# Room for the wizard at twice its size.
E2E_SCREEN=2048x1536
e2e_begin

sentence="This installer puts the whole suite of programs on your computer, with its documentation, its"
sentence+=" examples and the fonts that it needs, and it makes an entry in the menu of applications."
e2e_medium
e2e_set_key WelcomeText "Welcome.

$sentence $sentence

It runs from /media/cdrom/a/very/long/folder/name/that/never/breaks/because/it/has/no/blanks/at/all
The last line."
e2e_set_key LocationText "Choose the folder. $sentence"
caption=$(e2e_key_value Caption)

# walkPage ROW PAGE: no label of the wizard is cut off, and a screenshot of the page.
walkPage() {
    local walked
    walked=$(e2e_probe walk --window "$caption" 2>&1) || e2e_fail "$1, $2 page: $walked"
    e2e_shot "$1-$2"
}

for row in x11 x11-dpi-1.5 x11-scale-2 wayland; do
    echo "row: $row"
    case $row in
    x11) E2E_EXTRA_ENV=() ;;
    x11-dpi-1.5) E2E_EXTRA_ENV=(GDK_DPI_SCALE=1.5) ;;
    x11-scale-2) E2E_EXTRA_ENV=(GDK_SCALE=2) ;;
    wayland)
        E2E_EXTRA_ENV=()
        e2e_start_wayland
        ;;
    esac
    e2e_build_env
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_wait_page welcome
    walkPage "$row" welcome
    e2e_key alt+n
    e2e_wait_page license
    e2e_key alt+a
    e2e_ui_wait --window "$caption" --role "push button" --name "Next >" --state sensitive
    walkPage "$row" license
    e2e_key alt+n
    e2e_wait_page location
    walkPage "$row" location
    e2e_key Escape
    e2e_expect_exit 0
done
e2e_assert_nothing_installed
e2e_pass
