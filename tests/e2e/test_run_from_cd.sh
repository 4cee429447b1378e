#!/usr/bin/env bash
# "Run from CD" on the welcome page starts the medium's program (LaunchScript, or EXEPath when
# that is empty) in the medium's folder and closes the wizard: no completion message, nothing
# installed, status 0. When the program is missing, an error names it and the wizard stays open.
# A LaunchScript that leads to a probe beside the medium, through a ".." level or through a link
# on the medium, is refused with a box that names it, and the probe never runs.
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

# A program beside the medium, which logs when it runs.
addProbeOutside() {
    mkdir -p "$E2E_ROOT/outside"
    cat >"$E2E_ROOT/outside/probe" <<'SCRIPT'
#!/bin/sh
echo "probe ran: argv0=$0" >>"$(dirname "$0")/probe.log"
SCRIPT
    chmod 755 "$E2E_ROOT/outside/probe"
    rm -f "$E2E_ROOT/outside/probe.log"
}

for case in program launcher missing dotdot linkout; do
    echo "case: $case"
    e2e_medium
    caption=$(e2e_key_value Caption)
    case $case in
    launcher) addLauncher ;;
    missing) e2e_set_key EXEPath 'bin\missing' ;;
    dotdot)
        addProbeOutside
        e2e_set_key LaunchScript '..\outside\probe'
        refused="Run from CD cannot start '..\outside\probe': it holds a \"..\" level"
        ;;
    linkout)
        addProbeOutside
        ln -s "$E2E_ROOT/outside/probe" "$E2E_MEDIUM/tools"
        e2e_set_key LaunchScript 'tools'
        refused="Run from CD cannot start 'tools': the symbolic link 'tools' leads out of the medium"
        ;;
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
    dotdot | linkout)
        e2e_wait_box Error "$refused"
        e2e_assert_match ", and Run from CD starts only what lies below the medium's folder\.$" "$E2E_UI" "the refusal"
        e2e_shot "$case-refused"
        e2e_answer_box Return
        e2e_wait_page welcome
        e2e_focus "$wizard"
        e2e_key Escape
        ;;
    esac
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
    e2e_assert_nothing_installed
    if [[ $case == dotdot || $case == linkout ]]; then
        e2e_assert_no_file "$E2E_ROOT/outside/probe.log" "the probe outside the medium must not run"
        e2e_assert_no_file "$E2E_MEDIUM/bin/hello.log" "EXEPath must not start in its place"
    fi
done
e2e_pass
