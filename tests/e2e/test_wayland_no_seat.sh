#!/usr/bin/env bash
# A Wayland compositor that offers no seat (Weston's headless back end: no keyboard, no pointer):
# the installer says why it cannot run there and ends with status 3 before any window, instead of
# crashing in GTK; the uninstaller refuses too (status 2) and removes nothing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
e2e_begin --no-display
e2e_medium
e2e_start_seatless_wayland

e2e_start_installer
e2e_wait_exit
e2e_assert_eq 3 "$E2E_STATUS" "the installer's exit status on a display without a seat"
e2e_assert_grep "^ferrule: the display $E2E_WAYLAND_SOCKET offers no seat .*nothing was shown or installed$" \
    "$E2E_ERR" "the installer's reason"
e2e_assert_nothing_installed

# The uninstaller of an installation that it would otherwise remove.
e2e_install_paths
mkdir -p "$E2E_TARGET"
cp "$FERRULE_BINARY_DIR/ferrule-uninstall" "$E2E_UNINSTALLER"
printf 'kept\n' >"$E2E_TARGET/kept.txt"
e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_wait_exit
e2e_assert_eq 2 "$E2E_STATUS" "the uninstaller's exit status on a display without a seat"
e2e_assert_grep "^ferrule-uninstall: the display $E2E_WAYLAND_SOCKET offers no seat .*nothing was removed$" \
    "$E2E_ERR" "the uninstaller's reason"
e2e_assert_file "$E2E_TARGET/kept.txt" "a file of the installation"
e2e_pass
