#!/usr/bin/env bash
# The accessibility walk of the whole road (accessibility_walk.sh) on X11 (Xvfb).
source "$(dirname "$0")/lib.sh"
e2e_begin
display=x11
source "$(dirname "$0")/accessibility_walk.sh"
e2e_pass
