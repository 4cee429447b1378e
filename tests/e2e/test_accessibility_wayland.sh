#!/usr/bin/env bash
# The accessibility walk of the whole road (accessibility_walk.sh) on Wayland, as a native client
# of Weston nested in the Xvfb.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
e2e_begin
e2e_start_wayland
display=wayland
source "$(dirname "$0")/accessibility_walk.sh"
e2e_pass
