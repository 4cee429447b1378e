#!/usr/bin/env bash
# One round of bench/install.sh through the wizard: on MEDIUM (a prepared copy of the example
# medium), under a private Xvfb and session bus, driven by the keyboard as the end-to-end tests
# drive it (tests/e2e/lib.sh): Next, Agree, Next, Finish into the missing default destination.
# The clock starts as Yes is pressed on the question whether to create the destination and stops
# once the installation's final record exists (written after every menu entry, so not older than
# the uninstaller's entry). Prints "WALL_SECONDS PEAK_RSS_KB" on the last line of standard output.
# Usage: bench/wizard_install.sh BUILD_DIR MEDIUM
set -Eeuo pipefail

FERRULE_BINARY_DIR=$(cd "$1" && pwd)
export FERRULE_BINARY_DIR
medium=$2
# shellcheck disable=SC2034 # the harness reads these
E2E_NAME=bw
# Every wait of the harness may last as long as a copy of the largest medium.
E2E_TIMEOUT=${E2E_TIMEOUT:-300}
# shellcheck source=../tests/e2e/lib.sh
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_begin

# shellcheck disable=SC2034 # the harness reads these
E2E_MEDIUM=$medium
caption=$(e2e_key_value Caption)
e2e_install_paths
rssFile="$E2E_ROOT/rss"
# shellcheck disable=SC2034
E2E_WRAP=(/usr/bin/time -f %M -o "$rssFile")

# The final record: present, and written no earlier than the uninstaller's menu entry. The record
# put there before the copy is older than every entry.
final_record() {
    local record="$E2E_TARGET/.ferrule-manifest" entry="$E2E_USER_MENU/Uninstall.desktop"
    [[ -e $record && -e $entry && ! $entry -nt $record ]]
}

# A pause of 10 ms without starting a process: a read that times out on a pipe nobody writes to.
exec {never}<> <(:)
pause() { read -rt 0.01 -u "$never" || true; }

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_set_check "$caption" "Launch after installed?" off
e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
box=$E2E_WID
e2e_focus "$box"
start=$(date +%s%N)
e2e_key alt+y
until final_record; do
    e2e_installer_running || e2e_fail "the installer ended before its record was written"
    pause
done
end=$(date +%s%N)
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_file "$E2E_PROGRAM" "the installed program"
awk -v s="$start" -v e="$end" -v r="$(tail -1 "$rssFile")" 'BEGIN { printf "%.4f %s\n", (e - s) / 1e9, r }'
e2e_pass
