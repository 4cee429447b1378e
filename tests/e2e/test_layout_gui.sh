#!/usr/bin/env bash
# The GUI layout test (tests/gui/layout_test.cpp: every label of every page is allocated the height
# of its wrapped lines, every control lies inside its page) where ctest's own run cannot take it:
# as a native Wayland client of Weston, and on X11 with large fonts (GDK_DPI_SCALE=1.5) and at a
# 200% scale (GDK_SCALE=2, on a screen large enough for the doubled wizard).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
guiTests="$FERRULE_BINARY_DIR/tests/gui_tests"
[[ -x $guiTests ]] || e2e_skip "the GUI tests are not built: $guiTests"
E2E_SCREEN=2048x1536
e2e_begin

# Runs the layout test cases in the environment WHAT says, with the variables given.
runLayoutTest() {
    local what=$1 output="$E2E_ROOT/layout-$1.log"
    shift
    echo "case: $what"
    E2E_EXTRA_ENV=("$@")
    e2e_build_env
    "${E2E_ENV[@]}" "$guiTests" --gtest_filter='Media/LayoutTest.*' >"$output" 2>&1 ||
        e2e_fail "the layout test fails $what: $(grep -E -A3 'Failure|FAILED|watchdog' "$output" | head -40)"
    grep -E 'GUI tests, each in its own process' "$output"
}

runLayoutTest "on X11 with GDK_DPI_SCALE=1.5" GDK_DPI_SCALE=1.5
runLayoutTest "on X11 with GDK_SCALE=2" GDK_SCALE=2
e2e_start_wayland
runLayoutTest "on Wayland"
runLayoutTest "on Wayland with GDK_DPI_SCALE=1.5" GDK_DPI_SCALE=1.5
e2e_pass
