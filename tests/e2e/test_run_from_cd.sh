#!/usr/bin/env bash
# "Run from CD" on the welcome page starts the medium's program (LaunchScript, or EXEPath when
# that is empty) in the medium's folder and closes the wizard: no completion message, nothing
# installed, status 0. When the program is missing, an error names it and the wizard stays open.
source "$(dirname "$0")/lib.sh"
e2e_begin

# A launcher without the execute bit, as media mounted from ISO 9660 or FAT often show.
addLauncher() {
    mkdir -p "$E2E_MEDIUM/tools"
    cat >"$E2E_MEDIUM/tools/start.sh" <<'SCRIPT'
#!/bin/sh
echo "start: argv0=$0 cwd=$(pwd)" >>"$(dirname "$0")/start.log"
SCRIPT
    chmod 644 "$E2E_MEDIUM/tools/start.sh"
    e2e_set_key LaunchScript 'tools\start.sh'
}

for case in program launcher missing; do
    echo "case: $case"
    e2e_medium
    caption=$(e2e_key_value Caption)
    case $case in
    launcher) addLauncher ;;
    missing) e2e_set_key EXEPath 'bin\missing' ;;
    esac
    e2e_start_installer
    e2e_wait_window "$caption"
    wizard=$E2E_WID
    e2e_focus
    e2e_wait_page welcome
    e2e_shot "$case-welcome"
    e2e_click --window "$caption" --role "push button" --name "Run from CD"

    case $case in
    program)
        e2e_wait_for "bin/hello.log" test -s "$E2E_MEDIUM/bin/hello.log"
        e2e_assert_eq "hello: argv0=$E2E_MEDIUM/bin/hello args=0 [] cwd=$E2E_MEDIUM" \
            "$(cat "$E2E_MEDIUM/bin/hello.log")" "what bin/hello logged"
        ;;
    launcher)
        e2e_wait_for "tools/start.log" test -s "$E2E_MEDIUM/tools/start.log"
        e2e_assert_eq "start: argv0=$E2E_MEDIUM/tools/start.sh cwd=$E2E_MEDIUM" \
            "$(cat "$E2E_MEDIUM/tools/start.log")" "what tools/start.sh logged"
        e2e_assert_no_file "$E2E_MEDIUM/bin/hello.log" "EXEPath must not start when LaunchScript is set"
        ;;
    missing)
        e2e_ui_wait --role label --name-contains "$E2E_MEDIUM/bin/missing" --print window
        e2e_shot missing-error
        e2e_focus "$wizard"
        e2e_key Return
        e2e_ui_wait_gone --role label --name-contains "$E2E_MEDIUM/bin/missing"
        e2e_wait_page welcome
        e2e_shot missing-wizard-still-open
        e2e_key Escape
        ;;
    esac
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
    e2e_assert_nothing_installed
done
e2e_pass
