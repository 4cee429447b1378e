#!/usr/bin/env bash
# A running desktop notices new entries without a new login: a process that follows the
# applications the way a desktop's menu does (GIO's application monitor), started before the
# installation, sees the new entries listed within 5 s of the installation's end. Once for a
# product in a vendor folder that is new, and once for a second product of the same vendor, whose
# entries go into a new subfolder of a folder that is already there, which no desktop watches.
source "$(dirname "$0")/lib.sh"
e2e_begin
tool=$FERRULE_BINARY_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"
e2e_medium
first=$E2E_MEDIUM
second="$E2E_ROOT/medium-second"
cp -a "$first" "$second"
E2E_MEDIUM=$second
e2e_set_key AppName Goodbye
e2e_set_key ShortcutPath 'Ferrule Examples\Goodbye'
E2E_MEDIUM=$first
# The user's menu folder is there, as in any desktop session.
mkdir -p "$E2E_DATA_HOME/applications"

monitorReady() { [[ -s $1 ]]; }

# installWatched WHAT MEDIUM DESTINATION ID...: installs MEDIUM into DESTINATION while a monitor
# waits for the IDs, and checks that it saw them within 5 s of the installation's end.
installWatched() {
    local what=$1 medium=$2 destination=$3 ready="$E2E_ROOT/monitor.ready" out="$E2E_ROOT/monitor.out" status=0 done seen
    shift 3
    rm -f "$ready"
    "${E2E_ENV[@]}" /usr/bin/python3 "$E2E_ENTRY_TOOL" monitor --ready "$ready" --timeout 20 "$@" \
        >"$out" 2>"$E2E_ROOT/monitor.err" &
    E2E_PID=$!
    e2e_wait_for "the monitor to list the applications" monitorReady "$ready"
    "${E2E_ENV[@]}" "$tool" --medium "$medium" --destination "$destination" --accept-license \
        >"$E2E_ROOT/tool.out" 2>"$E2E_ROOT/tool.err" || status=$?
    done=$(date +%s.%N)
    e2e_assert_eq 0 "$status" "$what: ferrule-install ($(cat "$E2E_ROOT/tool.err"))"
    e2e_wait_exit 25
    e2e_assert_eq 0 "$E2E_STATUS" "$what: the monitor ($(cat "$E2E_ROOT/monitor.err"))"
    seen=$(sed -n 's/^seen //p' "$out")
    [[ -n $seen ]] || e2e_fail "$what: the monitor told no time: $(cat "$out")"
    local delay
    delay=$(awk -v seen="$seen" -v done="$done" 'BEGIN { printf "%.3f", seen - done }')
    echo "$what: the monitor saw the entries ${delay} s after the installation ended"
    awk -v delay="$delay" 'BEGIN { exit !(delay <= 5) }' ||
        e2e_fail "$what: the monitor saw the entries $delay s after the installation ended, more than 5 s"
}

installWatched "a new vendor folder" "$first" "$E2E_PROGRAM_FILES/first" \
    "Ferrule Examples-Hello-Hello.desktop" "Ferrule Examples-Hello-Uninstall.desktop"
[[ -d "$E2E_DATA_HOME/applications/Ferrule Examples" ]] || e2e_fail "no vendor folder after the first installation"
installWatched "a second product of the same vendor" "$second" "$E2E_PROGRAM_FILES/second" \
    "Ferrule Examples-Goodbye-Goodbye.desktop" "Ferrule Examples-Goodbye-Uninstall.desktop"
e2e_pass
