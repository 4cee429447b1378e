# Sourced by the Windows end-to-end tests: a Wine prefix in a temporary folder (HOME and every
# XDG_* folder there too, no menu entries or associations written, no Mono or Gecko), a private
# Xvfb, and waits on windows and files by xdotool, never bare sleeps. Wine has no window manager:
# a window gets the keyboard focus from wine_focus before keys are sent to it.
#
#   source tests/windows/e2e/wine_e2e.sh
#   wine_begin                         # the folder, the display, the prefix
#   wine_start "$exe" ARG...           # in the background; its output in $WINE_OUT, $WINE_ERR
#   wine_wait_window "Title"           # sets WINE_WID
#   wine_keys "$WINE_WID" alt+n ...
#   wine_wait_exit; [[ $WINE_STATUS == 0 ]]
#   wine_pass
#
# WINE_TIMEOUT (seconds, default 30) bounds every wait; WINE_KEEP=1 keeps the folder.
# wine_programs NAME...: the Windows build under test (WINE_PROGRAMS): FERRULE_WINDOWS_DIR when set,
# where a missing program fails the test; else FERRULE_BINARY_DIR/windows (default build/windows),
# where it skips the test (exit 77).
set -Eeuo pipefail

WINE_TIMEOUT=${WINE_TIMEOUT:-30}
WINE_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
WINE_TEST=$(basename "$0" .sh)
WINE_ROOT="" WINE_PID="" WINE_STATUS="" WINE_WID="" WINE_XVFB="" WINE_PICTURE=""

wine_fail() {
    echo "FAIL: $WINE_TEST: $*" >&2
    # What the screen showed, for a look when the folder is kept (WINE_KEEP=1).
    if [[ -n ${DISPLAY:-} && -n $WINE_ROOT ]]; then
        import -window root "$WINE_ROOT/failure.png" 2>/dev/null || true
    fi
    if [[ -n $WINE_ROOT && -s $WINE_ROOT/out ]]; then
        echo "--- the program printed:" >&2
        tr -d '\r' <"$WINE_ROOT/out" | tail -20 >&2
    fi
    exit 1
}

wine_programs() {
    WINE_PROGRAMS=${FERRULE_WINDOWS_DIR:-${FERRULE_BINARY_DIR:-$WINE_SOURCE_DIR/build}/windows}
    # The programs run from the temporary folder: the path must not be relative.
    [[ ! -d $WINE_PROGRAMS ]] || WINE_PROGRAMS=$(cd "$WINE_PROGRAMS" && pwd)
    local name
    for name in "$@"; do
        [[ -f $WINE_PROGRAMS/$name ]] && continue
        [[ -z ${FERRULE_WINDOWS_DIR:-} ]] || wine_fail "no $WINE_PROGRAMS/$name"
        echo "SKIP: $WINE_TEST: no $WINE_PROGRAMS/$name (make windows builds it)"
        exit 77
    done
}

wine_pass() {
    echo "PASS: $WINE_TEST"
    exit 0
}

# Seconds since START (microseconds of EPOCHREALTIME), to a tenth.
wine_seconds() {
    local elapsed=$((${EPOCHREALTIME/[.,]/} - $1))
    printf '%d.%d' $((elapsed / 1000000)) $((elapsed / 100000 % 10))
}

wine_now() {
    echo "${EPOCHREALTIME/[.,]/}"
}

# Runs COMMAND... until it succeeds, every 50 ms, for at most SECONDS; false when it never did.
wine_poll() {
    local seconds=$1
    shift
    local deadline=$(($(wine_now) + seconds * 1000000))
    until "$@"; do
        (($(wine_now) < deadline)) || return 1
        sleep 0.05
    done
}

wine_e2e_end() {
    local status=$?
    if [[ -n $WINE_PID ]] && kill -0 "$WINE_PID" 2>/dev/null; then
        kill "$WINE_PID" 2>/dev/null || true
    fi
    if [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-} ]]; then
        timeout 30 wineserver --wait 2>/dev/null || wineserver --kill 2>/dev/null || true
    fi
    if [[ -n $WINE_XVFB ]]; then
        kill "$WINE_XVFB" 2>/dev/null || true
        wait "$WINE_XVFB" 2>/dev/null || true
    fi
    if [[ -n $WINE_ROOT ]]; then
        # Nothing of Wine's desktop integration may leak out of the folder.
        if [[ $status == 0 ]] && find "$WINE_ROOT/data" -name '*.desktop' 2>/dev/null | grep -q .; then
            echo "FAIL: $WINE_TEST: Wine wrote menu entries in $WINE_ROOT/data" >&2
            status=1
        fi
        if [[ ${WINE_KEEP:-} == 1 ]]; then echo "kept: $WINE_ROOT (failure.png: the screen at a failure)" >&2; else rm -rf "$WINE_ROOT"; fi
    fi
    exit "$status"
}

# The folder, the display and the prefix. Prints the seconds the prefix took.
wine_begin() {
    local tool
    for tool in wine wineboot wineserver Xvfb xdotool import; do
        command -v "$tool" >/dev/null || wine_fail "missing tool $tool (make windows-deps; apt-get install xvfb xdotool)"
    done
    WINE_ROOT=$(mktemp -d)
    trap wine_e2e_end EXIT
    mkdir -p "$WINE_ROOT"/{home,data,config,cache,state,runtime}
    chmod 0700 "$WINE_ROOT/runtime"
    export WINEPREFIX=$WINE_ROOT/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
    export HOME=$WINE_ROOT/home XDG_DATA_HOME=$WINE_ROOT/data XDG_CONFIG_HOME=$WINE_ROOT/config
    export XDG_CACHE_HOME=$WINE_ROOT/cache XDG_STATE_HOME=$WINE_ROOT/state XDG_RUNTIME_DIR=$WINE_ROOT/runtime
    export XDG_DESKTOP_DIR=$WINE_ROOT/home/Desktop
    unset XDG_DATA_DIRS XDG_CONFIG_DIRS WAYLAND_DISPLAY
    WINE_OUT=$WINE_ROOT/out WINE_ERR=$WINE_ROOT/err

    # A display of its own: Xvfb picks a free number and writes it on a descriptor.
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WINE_ROOT/xvfb.log" 2>&1 &
    WINE_XVFB=$!
    local number=""
    read -r -t "$WINE_TIMEOUT" number <&"$displayfd" || wine_fail "Xvfb gave no display: $(cat "$WINE_ROOT/xvfb.log")"
    exec {displayfd}<&-
    export DISPLAY=:$number

    local start
    start=$(wine_now)
    wineboot --init >/dev/null 2>&1 || wine_fail "wineboot cannot make the prefix $WINEPREFIX"
    timeout 60 wineserver --wait || wine_fail "the prefix's wineserver did not settle"
    echo "prefix made in $(wine_seconds "$start") s"
}

# Starts the Windows program EXE with ARG... in the background, in the folder WINE_CWD (default
# the temporary folder), and makes it the process that wine_wait_exit waits for.
wine_start() {
    WINE_STATUS=""
    (cd "${WINE_CWD:-$WINE_ROOT}" && exec wine "$@") >"$WINE_OUT" 2>"$WINE_ERR" &
    WINE_PID=$!
}

wine_exited() {
    ! kill -0 "$WINE_PID" 2>/dev/null
}

# Waits for the program to end and sets WINE_STATUS.
wine_wait_exit() {
    wine_poll "${1:-$WINE_TIMEOUT}" wine_exited || wine_fail "the program was still running after ${1:-$WINE_TIMEOUT} s"
    WINE_STATUS=0
    wait "$WINE_PID" || WINE_STATUS=$?
    WINE_PID=""
}

wine_find_window() {
    local found
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) || return 1
    [[ -n $found ]] || return 1
    WINE_WID=$found
}

# Waits for a visible top-level window whose title is exactly TITLE (a regular expression) and
# sets WINE_WID to it. Fails when the program ends first.
wine_wait_window() {
    local title=$1
    wine_poll "${2:-$WINE_TIMEOUT}" wine_window_or_exit "$title" ||
        wine_fail "no window titled '$title' after ${2:-$WINE_TIMEOUT} s"
    [[ -n $WINE_WID ]] || wine_fail "the program ended (status $(wait "$WINE_PID"; echo $?)) before a window titled '$title'"
}

wine_window_or_exit() {
    WINE_WID=""
    wine_find_window "$1" && return 0
    wine_exited
}

# True when a visible window titled TITLE other than the window NOT is there; sets WINE_WID to it.
wine_other_window() {
    local found
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "$2" | tail -1) || return 1
    [[ -n $found ]] || return 1
    WINE_WID=$found
}

# Waits until the window WID is gone.
wine_wait_gone() {
    wine_poll "${2:-$WINE_TIMEOUT}" wine_window_gone "$1" || wine_fail "the window $1 is still there"
}

wine_window_gone() {
    ! xdotool getwindowname "$1" >/dev/null 2>&1 ||
        ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Gives the window WID the keyboard focus and sends it KEY... (xdotool key names), one at a time.
wine_keys() {
    local wid=$1
    shift
    xdotool windowfocus --sync "$wid" 2>/dev/null || wine_fail "the window $wid cannot take the focus"
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
    done
}

# A digest of what the window WID shows now.
wine_picture() {
    import -window "$1" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

wine_picture_differs() {
    local now
    now=$(wine_picture "$1")
    [[ $now != "$2" ]]
}

wine_picture_settled() {
    local now
    now=$(wine_picture "$1")
    [[ $now == "$WINE_PICTURE" ]] && return 0
    WINE_PICTURE=$now
    return 1
}

# Sends KEY to the window WID as wine_keys does, then waits until the window shows something else
# (a page turned, a button enabled, a field changed) and stays the same for one more look: Wine
# draws the controls inside one X window, whose picture is all that the test can see of them.
wine_key_changes() {
    local wid=$1 key=$2 before
    before=$(wine_picture "$wid")
    wine_keys "$wid" "$key"
    wine_poll "$WINE_TIMEOUT" wine_picture_differs "$wid" "$before" ||
        wine_fail "the window $wid did not change after $key"
    WINE_PICTURE=""
    wine_poll "$WINE_TIMEOUT" wine_picture_settled "$wid" || wine_fail "the window $wid did not settle after $key"
}

# Types TEXT into the window WID, which has the focus then.
wine_type() {
    xdotool windowfocus --sync "$1" 2>/dev/null || wine_fail "the window $1 cannot take the focus"
    xdotool type --delay 20 -- "$2"
}

# Waits until the file PATH exists.
wine_wait_file() {
    wine_poll "${2:-$WINE_TIMEOUT}" test -e "$1" || wine_fail "no file $1 after ${2:-$WINE_TIMEOUT} s"
}

# The program's output without Windows' line ends.
wine_output() {
    tr -d '\r' <"$WINE_OUT"
}

# Cross-builds tests/windows/e2e/e2e_helper.c into $WINE_ROOT/e2e_helper.exe (WINE_HELPER).
wine_helper() {
    command -v x86_64-w64-mingw32-gcc >/dev/null || wine_fail "missing tool x86_64-w64-mingw32-gcc (make windows-deps)"
    WINE_HELPER=$WINE_ROOT/e2e_helper.exe
    x86_64-w64-mingw32-gcc -municode -O1 -Wall -Wextra -Werror -o "$WINE_HELPER" \
        "$WINE_SOURCE_DIR/tests/windows/e2e/e2e_helper.c" || wine_fail "cannot build e2e_helper.exe"
}

# The shortcut reader of tests/windows/shell (WINE_READ_SHORTCUT), built there when it is not yet.
wine_shortcut_reader() {
    local build=${FERRULE_BINARY_DIR:-$WINE_SOURCE_DIR/build}/windows-shell
    WINE_READ_SHORTCUT=$build/read_shortcut.exe
    [[ -f $WINE_READ_SHORTCUT ]] && return 0
    cmake -S "$WINE_SOURCE_DIR/tests/windows/shell" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$WINE_SOURCE_DIR/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Debug \
        >"$WINE_ROOT/shell-build.log" 2>&1 &&
        cmake --build "$build" --target read_shortcut -j"${JOBS:-3}" >>"$WINE_ROOT/shell-build.log" 2>&1 ||
        wine_fail "cannot build read_shortcut.exe: $(tail -5 "$WINE_ROOT/shell-build.log")"
}

# The fields of the shortcut FILE (a Unix path), as read_shortcut.exe prints them.
wine_shortcut() {
    wine "$WINE_READ_SHORTCUT" "$(winepath -w "$1" 2>/dev/null)" 2>/dev/null | tr -d '\r'
}

# The texts of the controls of the window titled TITLE, one a line.
wine_window_texts() {
    wine "$WINE_HELPER" texts "$1" 2>/dev/null | tr -d '\r'
}

# The list of installed programs of all users, as `wine reg query` prints it (ASCII parts only:
# it writes in the console's OEM code page).
wine_programs_list() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' || true
}
