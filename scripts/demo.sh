#!/usr/bin/env bash
# Runs the installer on the example medium, sandboxed in BUILD/demo/: for the person at the
# keyboard when DISPLAY is set, otherwise under a private Xvfb, walking through every page with
# xdotool and saving a screenshot of each into BUILD/demo/. Usage: scripts/demo.sh BUILD
# (the Makefile's demo target builds first; this script builds nothing).
set -Eeuo pipefail

build=${1:?usage: scripts/demo.sh BUILD}
[[ $build == /* ]] || build="$PWD/$build"
export FERRULE_BINARY_DIR=$build
export FERRULE_BIN="$build/ferrule"
export E2E_NAME=demo
# shellcheck source=../tests/e2e/lib.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/lib.sh"
[[ -x $FERRULE_BIN ]] || { echo "demo: installer not built: $FERRULE_BIN" >&2; exit 1; }

demoRoot="$build/demo"
rm -rf "$demoRoot"
mkdir -p "$demoRoot"
e2e_sandbox "$demoRoot"
E2E_SHOTS=$demoRoot
e2e_medium

printSandbox() {
    echo "demo: HOME=$E2E_HOME"
    echo "demo: install base (FERRULE_PROGRAM_FILES)=$E2E_PROGRAM_FILES"
}

if [[ -n ${DISPLAY:-} ]]; then
    # The person's own display; everything else stays in the sandbox.
    echo "demo: running the installer on $E2E_MEDIUM for you on $DISPLAY"
    printSandbox
    [[ -n ${XAUTHORITY:-} ]] && E2E_ENV+=(XAUTHORITY="$XAUTHORITY")
    [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] && E2E_ENV+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
    status=0
    (cd "$E2E_MEDIUM" && exec "${E2E_ENV[@]}" "$FERRULE_BIN") || status=$?
    echo "demo: the installer exited with status $status"
    find "$E2E_PROGRAM_FILES" -mindepth 1 | sed 's/^/demo: installed: /'
    exit "$status"
fi

demoFailed() {
    echo "demo: FAILED: ${E2E_FAILURE:-a command failed}" >&2
    [[ -s $E2E_ERR ]] && sed 's/^/demo: installer: /' "$E2E_ERR" >&2
    echo "demo: screenshots so far are in $demoRoot" >&2
}
trap e2e_on_error ERR
trap 'status=$?; ((status == 0)) || demoFailed; e2e_stop_processes; exit $status' EXIT

echo "demo: no DISPLAY; walking through the wizard under a private Xvfb"
printSandbox
e2e_require_tools
e2e_start_display
e2e_start_bus
caption=$(e2e_key_value Caption)
e2e_start_installer
e2e_wait_window "$caption"
e2e_focus

# One step of the walk: press KEYS (may be empty), wait for the condition given by the rest of
# the arguments, then save a screenshot named SHOT (none when SHOT is empty).
step() {
    local keys=$1 shot=$2
    shift 2
    # shellcheck disable=SC2086 # keys is a list of key names
    [[ -z $keys ]] || e2e_key $keys
    "$@"
    [[ -z $shot ]] || e2e_shot "$shot"
}

step "" welcome e2e_wait_page welcome
step alt+n license e2e_wait_page license
step alt+a license-agreed e2e_ui_wait --window "$caption" --role "push button" --name "Next >" --state sensitive
step alt+n location e2e_wait_page location
# The road of an installation goes on from here: Finish (alt+f), the create question (alt+y),
# the progress dialog and the completion message (Return). Until the location page installs,
# the walk ends on that page and cancels.
step Escape "" e2e_wait_window_gone "$caption"
e2e_expect_exit 0

echo "demo: the installer exited with status $E2E_STATUS; screenshots:"
ls "$demoRoot"/*.png
