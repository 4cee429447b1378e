# shellcheck shell=bash
# The whole road as a screen reader and a keyboard-only user meet it, for test_accessibility_x11.sh
# and test_accessibility_wayland.sh: only Tab, Space and Return are pressed, no pointer is used. On
# every page of the wizard, in every message box and in the uninstaller's windows, ui_probe.py's
# walk finds every focusable widget named, with a role a person can act on, and no label cut off;
# the pages are told apart by their names; the licence box is named as the licence, the
# destination field as the destination folder and the options by their labels; and the copy's
# progress bar announces its values as they change. Sourced after lib.sh and e2e_begin (and
# e2e_start_wayland); `display` names the display in the messages.

: "${display:?the test names its display}"
completion="The installation has been successfully completed."

# walkWindow WHAT ARGS...: the walk of the windows that ui_probe.py's ARGS select must find no fault;
# sets `walked` to what it printed.
walkWindow() {
    local what=$1
    shift
    walked=$(e2e_probe walk "$@" 2>&1) || e2e_fail "the walk of $what finds faults: $walked"
    [[ -n $walked ]] || e2e_fail "the walk of $what finds no window"
    echo "walk of $what: $walked"
}

# pressOn TITLE KEY ARGS...: Tab to the widget of the window TITLE that ARGS match, then KEY.
pressOn() {
    local title=$1 key=$2
    shift 2
    e2e_tab_to "$title" "$@"
    e2e_key "$key"
}

e2e_medium
# Enough files for the progress bar to announce a few values: with 12,000 the copy was sometimes
# over after two repaints of a tenth of a second each.
e2e_medium_add bulk 40000
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
e2e_install_paths

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus

e2e_wait_page welcome
walkWindow "the welcome page ($display)" --window "$caption"
e2e_assert_match "panels=\['Welcome'\]" "$walked" "the welcome page's name"
e2e_shot "$display-welcome"
pressOn "$caption" Return --role "push button" --name "Next >"

e2e_wait_page license
walkWindow "the licence page ($display)" --window "$caption"
e2e_assert_match "panels=\['Licence agreement'\]" "$walked" "the licence page's name"
e2e_ui_wait --window "$caption" --role text --name Licence --text "$(e2e_key_value LicenseText)" --print name
pressOn "$caption" space --role "push button" --name Agree
e2e_ui_wait --window "$caption" --role "push button" --name "Next >" --state sensitive
e2e_shot "$display-license-agreed"
pressOn "$caption" Return --role "push button" --name "Next >"

e2e_wait_page location
walkWindow "the location page ($display)" --window "$caption"
e2e_assert_match "panels=\['Destination'\]" "$walked" "the location page's name"
e2e_ui_wait --window "$caption" --role text --name "Destination folder" --text "$E2E_DESTINATION" --print name
for option in "Create desktop shortcut?" "Launch after installed?"; do
    e2e_ui_wait --window "$caption" --role "check box" --name "$option" --print name
done
pressOn "$caption" space --role "check box" --name "Launch after installed?"
e2e_ui_wait --window "$caption" --role "check box" --name "Launch after installed?" --not-state checked
e2e_shot "$display-location"
pressOn "$caption" Return --role "push button" --name Finish

e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
walkWindow "the create question ($display)" --window Question
e2e_shot "$display-create-question"
# The copy starts when the box is answered: its progress is heard from before then on.
rm -f "$E2E_ROOT/listening"
e2e_probe values --count 3 --timeout "$E2E_TIMEOUT" --ready "$E2E_ROOT/listening" >"$E2E_ROOT/progress.values" &
listener=$!
e2e_wait_for "the progress listener" test -e "$E2E_ROOT/listening"
e2e_answer_box Return
wait "$listener" || e2e_fail "the progress bar did not announce 3 values during the copy ($display);" \
    "heard: $(cat "$E2E_ROOT/progress.values")"
echo "progress values heard ($display): $(tr '\n' ' ' <"$E2E_ROOT/progress.values")"

e2e_wait_box "$caption" "$completion"
walkWindow "the completion message ($display)" --window Information
e2e_shot "$display-completed"
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"

# The uninstaller's question and final message, answered by Return.
e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
walkWindow "the uninstaller's question ($display)" --window Question
e2e_shot "$display-uninstall-question"
e2e_answer_box Return
e2e_wait_box "Uninstall $appName" "$appName has been removed"
walkWindow "the uninstaller's final message ($display)" --window Information
e2e_shot "$display-uninstall-done"
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_no_file "$E2E_TARGET" "the installed folder after the uninstallation"
