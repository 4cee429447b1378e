#!/usr/bin/env bash
# A reinstallation while two installed programs run: a compiled one (a copy of sleep(1), whose
# file cannot be opened for writing while it runs) and a shell script that the shell reads bit by
# bit as it goes (its last command lies beyond 16 KiB of comment, read only after a wait). The
# second installation, of new versions of both, ends with the completion message and status 0,
# and installs the new versions byte for byte; the running programs are not disturbed: the
# compiled one still runs from its old file, and the script, let go on, runs its own last command
# and ends with status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
e2e_begin
e2e_medium
caption=$(e2e_key_value Caption)
e2e_install_paths
cp /bin/sleep "$E2E_MEDIUM/bin/sleeper"
# shellcheck disable=SC2016 # the script's own variables
{
    printf '#!/bin/sh\necho "version 1 started" >>"$1"\n'
    # Bounded, so that a failed test leaves nothing running for long.
    printf 'i=0; while [ ! -e "$2" ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i + 1)); done\n'
    head -c 16384 /dev/zero | tr '\0' '#'
    printf '\necho "version 1 finished" >>"$1"\n'
} >"$E2E_MEDIUM/bin/worker"

# install: a whole run of a fresh installer with the launch option off, to the completion message.
install() {
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_set_check "$caption" "Launch after installed?" off
    e2e_key alt+f
    if [[ ! -d $E2E_DESTINATION ]]; then
        e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
        e2e_answer_box alt+y
    fi
    e2e_wait_box "$caption" "The installation has been successfully completed."
    e2e_answer_box Return
    e2e_expect_exit 0
}

install
# Their output goes to files, so that they never hold the test's own output open.
"$E2E_TARGET/bin/sleeper" 60 </dev/null >"$E2E_ROOT/sleeper.out" 2>&1 &
sleeper=$!
log="$E2E_ROOT/worker.log"
"$E2E_TARGET/bin/worker" "$log" "$E2E_ROOT/go" </dev/null >"$E2E_ROOT/worker.out" 2>&1 &
worker=$!
e2e_wait_for "the installed script to start" hostile_file_has_line "$log" "version 1 started"

# The new versions: the compiled program with bytes appended (it still runs), the script with
# other commands at every place.
printf 'version 2' >>"$E2E_MEDIUM/bin/sleeper"
# shellcheck disable=SC2016
printf '#!/bin/sh\necho "version 2 ran instead" >>"$1"\n' >"$E2E_MEDIUM/bin/worker"
install
hostile_assert_tree "$E2E_MEDIUM" "$E2E_TARGET"

kill -0 "$sleeper" 2>/dev/null || e2e_fail "the running compiled program ended during the reinstallation"
e2e_assert_match ' \(deleted\)$' "$(readlink "/proc/$sleeper/exe")" "the file the compiled program runs from"
kill "$sleeper"
wait "$sleeper" 2>/dev/null || true
touch "$E2E_ROOT/go"
e2e_wait_for "the running script to end" e2e_process_gone "$worker"
status=0
wait "$worker" || status=$?
e2e_assert_eq 0 "$status" "the exit status of the script that ran during the reinstallation"
e2e_assert_eq $'version 1 started\nversion 1 finished' "$(cat "$log")" "what the running script did"
e2e_pass
