#!/usr/bin/env bash
# Runs the installer on a copy of the example medium, sandboxed in BUILD/demo/: for the person at
# the keyboard when DISPLAY is set, otherwise under a private Xvfb, walking the whole road with
# xdotool (every page, the create question, the progress dialog, the completion message) and
# saving a screenshot of each into BUILD/demo/. Usage: scripts/demo.sh BUILD (the Makefile's demo
# target builds first; this script builds nothing). DEMO_FILES (default 20000) is how many
# generated files of 4 KiB the copy gets, so that the progress dialog stays up to be seen; the
# medium's copy and the installation (about 160 MB with the default) stay in BUILD/demo/ until the
# next run. With DEMO_WAYLAND=1 the walk runs, whatever DISPLAY says, with the installer as a native
# Wayland client of Weston nested in the private Xvfb, and the screenshots show Weston's output.
set -Eeuo pipefail

build=${1:?usage: scripts/demo.sh BUILD}
[[ $build == /* ]] || build="$PWD/$build"
export FERRULE_BINARY_DIR=$build
export FERRULE_BIN="$build/ferrule"
export E2E_NAME=demo
# shellcheck source=../tests/e2e/lib.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/lib.sh"
# shellcheck source=../tests/e2e/wayland_lib.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/wayland_lib.sh"
wayland=${DEMO_WAYLAND:-0}
[[ -x $FERRULE_BIN ]] || { echo "demo: installer not built: $FERRULE_BIN" >&2; exit 1; }

demoRoot="$build/demo"
rm -rf "$demoRoot"
mkdir -p "$demoRoot"
e2e_sandbox "$demoRoot"
# shellcheck disable=SC2034 # where the harness saves its screenshots
E2E_SHOTS=$demoRoot
e2e_medium
e2e_medium_add bulk "${DEMO_FILES:-20000}"

printSandbox() {
    echo "demo: HOME=$E2E_HOME"
    echo "demo: install base (FERRULE_PROGRAM_FILES)=$E2E_PROGRAM_FILES"
}

if [[ -n ${DISPLAY:-} && $wayland != 1 ]]; then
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

if [[ $wayland == 1 ]]; then
    echo "demo: walking through the wizard on Wayland, under Weston in a private Xvfb"
else
    echo "demo: no DISPLAY; walking through the wizard under a private Xvfb"
fi
printSandbox
e2e_require_tools
e2e_start_display
e2e_start_bus
[[ $wayland != 1 ]] || e2e_start_wayland
caption=$(e2e_key_value Caption)
e2e_start_installer
e2e_wait_window "$caption"
e2e_focus

e2e_install_paths

# Welcome, licence, licence agreed, location: a screenshot of each.
e2e_walk_to_location "$caption" shots
# The completion message shows only when the program is not started after the installation.
e2e_set_check "$caption" "Launch after installed?" off
e2e_shot location-options
e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_shot create-question
if [[ $wayland == 1 ]]; then
    # Found through AT-SPI, the dialog would be found too late: an application busy with a copy
    # answers slowly. The copy starts with the answer, and its screenshot follows at once.
    e2e_key alt+y
    e2e_shot progress
else
    e2e_answer_box alt+y
    e2e_wait_window "Copying..."
    progress=$E2E_WID
    e2e_shot progress
    e2e_window_unmapped "$progress" &&
        e2e_fail "the copy ended before its screenshot was taken; give it more files (DEMO_FILES)"
fi
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_shot completed
e2e_answer_box Return
e2e_expect_exit 0

echo "demo: the installer exited with status $E2E_STATUS; installed into $E2E_TARGET:"
find "$E2E_TARGET" -mindepth 1 -maxdepth 1 -printf 'demo:   %f\n' | LC_ALL=C sort
echo "demo: menu entries:"
find "$E2E_DATA_HOME/applications" "$E2E_SYSTEM_DATA/applications" "$E2E_DESKTOP" -name '*.desktop' |
    sed 's/^/demo:   /'
echo "demo: screenshots:"
ls "$demoRoot"/*.png
