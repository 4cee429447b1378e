# shellcheck shell=bash disable=SC2034,SC2317 # sets lib.sh's variables; its functions are called from lib.sh
# The end-to-end harness on Wayland: sourced after lib.sh, it runs the programs under test as
# native Wayland clients of Weston, nested in the private Xvfb as an X11 window.
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/wayland_lib.sh"
#   e2e_begin
#   e2e_start_wayland
#   ...                 # the usual harness calls
#
# Xvfb, then `weston --backend=x11-backend.so` on it, then the installer with GDK_BACKEND=wayland,
# WAYLAND_DISPLAY and no DISPLAY. xdotool drives the Weston window on the Xvfb, and Weston passes
# the keys on to the installer as Wayland input; `import -window root` on the Xvfb shows the
# Wayland output. The programs under test have no X11 window, so their windows are found through
# AT-SPI by the title they show (ui_probe.py --title), and the id that e2e_wait_window gives is
# the window's id on the accessibility bus. The keyboard drives everything: a Wayland client does not know where its windows lie
# on the output, so there are no clicks at widget positions.

E2E_WAYLAND_SOCKET=ferrule-wayland
E2E_WESTON_WID=""    # the Weston window on the Xvfb

# Fails, naming the Debian package, when Weston is missing.
e2e_require_weston() {
    command -v weston >/dev/null || e2e_fail "missing tools; install: apt-get install weston"
}

# Starts Weston with the X11 back end on the private Xvfb (e2e_begin's), one output as large as the
# X screen, its socket in the sandbox's XDG_RUNTIME_DIR; waits for its socket and its window; and
# from then on starts every program under test as a Wayland client of it.
e2e_start_wayland() {
    e2e_require_weston
    [[ -n $E2E_XVFB_PID && -n ${DISPLAY:-} ]] || e2e_fail "e2e_start_wayland needs the display of e2e_begin"
    local width=${E2E_SCREEN%x*} height=${E2E_SCREEN#*x}
    # A configuration of its own, so that no weston.ini of the machine changes the output, without
    # the animations that would still show a closed box faded in the next screenshot;
    # --idle-time=0: the output never blanks during a long test.
    printf '[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n' \
        >"$E2E_ROOT/weston.ini"
    e2e_give_sandbox
    "${E2E_ENV[@]}" DISPLAY="$DISPLAY" weston --backend=x11-backend.so --socket="$E2E_WAYLAND_SOCKET" \
        --width="$width" --height="$height" --use-pixman --idle-time=0 --config="$E2E_ROOT/weston.ini" \
        >"$E2E_ROOT/weston.log" 2>&1 &
    E2E_WESTON_PID=$!
    e2e_wait_for "Weston's socket" e2e_weston_ready
    e2e_wait_for "Weston's window on the X server" e2e_find_weston_window
    E2E_DISPLAY_ENV=(WAYLAND_DISPLAY="$E2E_WAYLAND_SOCKET" GDK_BACKEND=wayland)
    e2e_build_env
    # From here on lib.sh's window functions work on the titles that the windows show.
    e2e_find_window() { e2e_wayland_find_window "$@"; }
    e2e_focus() { e2e_wayland_focus "$@"; }
    e2e_window_unmapped() { e2e_wayland_window_unmapped "$@"; }
    e2e_wayland_focus
}

# Starts Weston's headless back end, which offers no seat (no keyboard, no pointer), on the socket
# E2E_WAYLAND_SOCKET in the sandbox's XDG_RUNTIME_DIR, waits for the socket, and from then on starts
# every program under test as a Wayland client of it. Needs no display.
e2e_start_seatless_wayland() {
    e2e_require_weston
    "${E2E_ENV[@]}" weston --backend=headless-backend.so --socket="$E2E_WAYLAND_SOCKET" --use-pixman \
        --idle-time=0 --no-config >"$E2E_ROOT/weston.log" 2>&1 &
    E2E_WESTON_PID=$!
    e2e_wait_for "Weston's socket" e2e_weston_ready
    E2E_DISPLAY_ENV=(WAYLAND_DISPLAY="$E2E_WAYLAND_SOCKET" GDK_BACKEND=wayland)
    e2e_build_env
}

e2e_weston_ready() {
    if e2e_process_gone "$E2E_WESTON_PID"; then
        e2e_fail "weston did not start: $(tail -5 "$E2E_ROOT/weston.log")"
    fi
    [[ -S $E2E_RUNTIME_DIR/$E2E_WAYLAND_SOCKET ]]
}

e2e_find_weston_window() {
    # Weston names its window only in _NET_WM_NAME, which xdotool's --name does not read.
    E2E_WESTON_WID=$(xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -1)
    [[ -n $E2E_WESTON_WID ]]
}

# ---- windows, by the titles they show on Wayland ------------------------------------------------
# e2e_start_wayland puts these in the place of lib.sh's e2e_find_window, e2e_focus and
# e2e_window_unmapped.

# A window of the programs under test that shows TITLE; sets E2E_WID to its id on the
# accessibility bus (ui_probe.py --print id), which tells it from a later window of the same title.
e2e_wayland_find_window() {
    local id
    id=$(e2e_probe find --title "$1" --print id 2>/dev/null) || return 1
    E2E_WID=$id
}

# The keyboard goes to the Weston window; inside it, Weston gives it to the window that it
# activated last, which is the newest: a dialog over the wizard, a message box over both.
e2e_wayland_focus() {
    xdotool windowfocus --sync "$E2E_WESTON_WID"
}

# True when the window of the id ID (e2e_wait_window's E2E_WID on Wayland) is gone or hidden.
e2e_wayland_window_unmapped() {
    ! e2e_probe find --window-id "$1" --print id >/dev/null 2>&1
}
