# shellcheck shell=bash disable=SC2120 # helpers take optional arguments
# Shared harness of the end-to-end tests (and of the demo): a sandbox per run, a private X server
# and session bus, the installer started on a fixture medium, keyboard and mouse driving through
# xdotool, widgets read through AT-SPI, screenshots, and assertions that say what failed.
#
# A test sources this file, calls e2e_begin, drives the installer and ends with e2e_pass:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin
#   e2e_medium
#   e2e_start_installer
#   e2e_wait_window "$(e2e_key_value Caption)"
#   ...
#   e2e_pass
#
# It prints one PASS or FAIL line and exits non-zero on any failure, also when it stops before
# e2e_pass. `e2e_begin --unprivileged` runs the installer, its bus and the widget probe as the
# user nobody (65534), with the sandbox given to that user: CI runs as root, and only an ordinary
# user is refused files and has no all-users menu. The environment may give FERRULE_BIN,
# FERRULE_SOURCE_DIR and FERRULE_BINARY_DIR (ctest does), and FERRULE_PROGRAMS=portable, which
# puts the medium's own programs under test instead of the build's (e2e_select_programs);
# E2E_TIMEOUT (seconds, default 15) bounds every wait, E2E_LANG sets the installer's LANG
# (default C.UTF-8), E2E_SCREEN the size of the X screen (default 1024x768), and E2E_KEEP=1 keeps
# the sandbox for a look afterwards.
# wayland_lib.sh, sourced after this file, runs the programs under test on Wayland instead.

set -Eeuo pipefail

FERRULE_SOURCE_DIR=${FERRULE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
FERRULE_BINARY_DIR=${FERRULE_BINARY_DIR:-$FERRULE_SOURCE_DIR/build}
FERRULE_BIN=${FERRULE_BIN:-$FERRULE_BINARY_DIR/ferrule}
[[ $FERRULE_BINARY_DIR == /* ]] || FERRULE_BINARY_DIR="$PWD/$FERRULE_BINARY_DIR"
[[ $FERRULE_BIN == /* ]] || FERRULE_BIN="$PWD/$FERRULE_BIN"
E2E_TIMEOUT=${E2E_TIMEOUT:-15}
E2E_LANG=${E2E_LANG:-C.UTF-8}
E2E_PROBE="$FERRULE_SOURCE_DIR/tests/e2e/ui_probe.py"
E2E_ENTRY_TOOL="$FERRULE_SOURCE_DIR/tests/e2e/desktop_entry.py"
E2E_ADD_FILES="$FERRULE_SOURCE_DIR/tests/fixtures/add_files.sh"
E2E_EXAMPLE_MEDIUM="$FERRULE_SOURCE_DIR/examples/medium"
E2E_HIDE_TOOL="$FERRULE_SOURCE_DIR/tests/e2e/hide_libraries.sh"
E2E_MAKE_MEDIUM=${E2E_MAKE_MEDIUM:-$FERRULE_SOURCE_DIR/scripts/ferrule-make-medium}
# The portable build (`make portable`), whose installer and uninstaller `make medium` puts on a
# medium; `make test` gives its folder.
E2E_PORTABLE_DIR=${FERRULE_PORTABLE_DIR:-$FERRULE_BINARY_DIR/portable}
# Which programs the test puts under test: "development", the build's installer (FERRULE_BIN) and
# the tools beside it in FERRULE_BINARY_DIR; or "portable", the medium's own programs, those of
# FERRULE_PORTABLE_DIR. E2E_PROGRAMS_DIR is the folder of the tools under test (ferrule-install,
# ferrule-uninstall, ferrule-check); e2e_begin sets both.
E2E_PROGRAMS=${FERRULE_PROGRAMS:-development}
E2E_PROGRAMS_DIR=$FERRULE_BINARY_DIR
# Libraries that a stock desktop need not have, as file name prefixes: wx, Xerces-C, ICU, curl,
# jpeg, tiff and the C++ run time. The medium's installer must start without any of them.
E2E_MEDIUM_FAMILIES=(libwx_ libxerces-c libicu libcurl libjpeg libtiff libstdc++)

E2E_NAME=${E2E_NAME:-$(basename "$0" .sh)${FERRULE_PROGRAMS:+.$FERRULE_PROGRAMS}}
E2E_ROOT=""          # the sandbox: home, XDG folders, install base, medium, logs
E2E_SHOTS=""         # where screenshots go
E2E_MEDIUM=""        # the medium the installer runs on
E2E_PID=""           # the installer's process id while it runs
E2E_STATUS=""        # its exit status, once e2e_wait_exit has seen it end
E2E_OUT=""           # its standard output and error, as files
E2E_ERR=""
E2E_WID=""           # the window found by the last e2e_wait_window
E2E_UI=""            # what the last e2e_ui_wait / e2e_ui_find printed
E2E_XVFB_PID=""
E2E_WESTON_PID=""    # the Wayland compositor, when wayland_lib.sh started one
E2E_BUS_PID=""
E2E_BUS_ADDRESS=""
E2E_FAILURE=""
E2E_PASSED=0
E2E_SKIPPED=""       # why the test was skipped, once e2e_skip has been called
E2E_MOUNTS=()        # file systems the test mounted, unmounted at exit
E2E_WRAP=()          # what starts of the installer go through first; e2e_hide_libraries sets it
E2E_HIDE_PID=""      # the process that holds the namespace of hidden libraries
E2E_HIDDEN=""        # the library files hidden there, one a line
E2E_ENV=()
E2E_DISPLAY_ENV=()   # how the programs under test reach their display; empty: DISPLAY (wayland_lib.sh sets Wayland's)
E2E_EXTRA_ENV=()     # more variables for the programs under test, such as GDK_DPI_SCALE=1.5
E2E_SCREEN=${E2E_SCREEN:-1024x768}  # the size of the X server's screen
E2E_AS=()            # the command prefix that drops to the unprivileged user; empty for root
E2E_UNPRIVILEGED_ID=65534
E2E_TMUX=()          # tmux on the test's own server, once e2e_start_terminal has started it
E2E_TMUX_PID=""      # that server's process id
E2E_TERMINAL_TITLE=""  # the title that tmux gives a pane

# ---- sandbox, display and bus -------------------------------------------------------------------

# Points HOME, the XDG folders and the install base into ROOT (made if missing) and builds E2E_ENV,
# the cleaned environment every program under test starts with. The first XDG_DATA_DIRS entry,
# where a root user's all-users menu goes, lies in the sandbox; /usr/share follows it only so
# that GTK finds its themes, icons and schemas. So does the first XDG_CONFIG_DIRS entry, where a
# root user's all-users menu merge file goes; /etc/xdg follows it so that menu readers find the
# system's applications.menu. The home has a Desktop folder, as a desktop
# session's login makes one (xdg-user-dirs-update); a test that removes it sees the installer
# make it for the desktop entry.
e2e_sandbox() {
    E2E_ROOT=$1
    E2E_HOME="$E2E_ROOT/home"
    E2E_DATA_HOME="$E2E_HOME/.local/share"
    E2E_CONFIG_HOME="$E2E_HOME/.config"
    E2E_CACHE_HOME="$E2E_HOME/.cache"
    E2E_SYSTEM_DATA="$E2E_ROOT/system/share"
    E2E_SYSTEM_CONFIG="$E2E_ROOT/system/config"
    E2E_RUNTIME_DIR="$E2E_ROOT/runtime"
    E2E_PROGRAM_FILES="$E2E_ROOT/programs"
    E2E_DESKTOP="$E2E_HOME/Desktop"
    mkdir -p "$E2E_DATA_HOME" "$E2E_CONFIG_HOME" "$E2E_CACHE_HOME" "$E2E_SYSTEM_DATA" "$E2E_SYSTEM_CONFIG" \
        "$E2E_RUNTIME_DIR" "$E2E_PROGRAM_FILES" "$E2E_DESKTOP"
    chmod 700 "$E2E_RUNTIME_DIR"
    E2E_OUT="$E2E_ROOT/installer.out"
    E2E_ERR="$E2E_ROOT/installer.err"
    e2e_build_env
}

e2e_build_env() {
    E2E_ENV=("${E2E_AS[@]}" env -i PATH=/usr/bin:/bin LANG="$E2E_LANG" HOME="$E2E_HOME"
        XDG_DATA_HOME="$E2E_DATA_HOME" XDG_CONFIG_HOME="$E2E_CONFIG_HOME"
        XDG_CACHE_HOME="$E2E_CACHE_HOME" XDG_DATA_DIRS="$E2E_SYSTEM_DATA:/usr/share"
        XDG_CONFIG_DIRS="$E2E_SYSTEM_CONFIG:/etc/xdg"
        XDG_RUNTIME_DIR="$E2E_RUNTIME_DIR" FERRULE_PROGRAM_FILES="$E2E_PROGRAM_FILES")
    if ((${#E2E_DISPLAY_ENV[@]} > 0)); then
        E2E_ENV+=("${E2E_DISPLAY_ENV[@]}")
    elif [[ -n ${DISPLAY:-} ]]; then
        E2E_ENV+=(DISPLAY="$DISPLAY")
    fi
    E2E_ENV+=("${E2E_EXTRA_ENV[@]}")
    [[ -n ${E2E_BUS_ADDRESS:-} ]] && E2E_ENV+=(DBUS_SESSION_BUS_ADDRESS="$E2E_BUS_ADDRESS")
    return 0
}

# Starts a private Xvfb (no window manager) on a free display, found with -displayfd, and
# exports DISPLAY for xdotool and import.
e2e_start_display() {
    local numberFile="$E2E_ROOT/display"
    : >"$numberFile"
    # -noreset: without it the server resets when its last client leaves, and a program that
    # connects at that moment cannot open the display.
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN}x24" -nolisten tcp -noreset 3>"$numberFile" 2>"$E2E_ROOT/xvfb.log" &
    E2E_XVFB_PID=$!
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [[ -s $numberFile ]] && grep -q '^[0-9][0-9]*$' "$numberFile"; do
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || e2e_fail "Xvfb did not start: $(tail -3 "$E2E_ROOT/xvfb.log")"
        ((SECONDS < deadline)) || e2e_fail "Xvfb gave no display number within ${E2E_TIMEOUT}s"
        sleep 0.02
    done
    DISPLAY=":$(head -1 "$numberFile")"
    export DISPLAY
    unset XAUTHORITY
    e2e_build_env
}

# Starts a private session bus in the cleaned environment, so that the accessibility services it
# starts on demand see the sandbox too, and the installer's widgets can be read by ui_probe.py.
e2e_start_bus() {
    local addressFile="$E2E_ROOT/bus.address"
    : >"$addressFile"
    "${E2E_ENV[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$E2E_RUNTIME_DIR/bus" \
        --print-address=3 3>"$addressFile" >"$E2E_ROOT/bus.log" 2>&1 &
    E2E_BUS_PID=$!
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [[ -s $addressFile ]]; do
        kill -0 "$E2E_BUS_PID" 2>/dev/null || e2e_fail "dbus-daemon did not start: $(tail -3 "$E2E_ROOT/bus.log")"
        ((SECONDS < deadline)) || e2e_fail "dbus-daemon gave no address within ${E2E_TIMEOUT}s"
        sleep 0.02
    done
    E2E_BUS_ADDRESS=$(head -1 "$addressFile")
    e2e_build_env
}

# Ends what this harness started, by process id: the installer, the bus, the compositor, the X
# server.
e2e_stop_processes() {
    local pid
    for pid in "$E2E_PID" "$E2E_HIDE_PID" "$E2E_BUS_PID" "$E2E_WESTON_PID" "$E2E_XVFB_PID" "$E2E_TMUX_PID"; do
        [[ -n $pid ]] || continue
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            e2e_poll 3 e2e_process_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    E2E_PID="" E2E_HIDE_PID="" E2E_BUS_PID="" E2E_WESTON_PID="" E2E_XVFB_PID="" E2E_TMUX_PID=""
    E2E_WRAP=()
}

# Fails, naming the Debian packages, when a tool that the harness uses is missing.
e2e_require_tools() {
    local missing=() tool
    for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick identify:imagemagick xmllint:libxml2-utils \
        dbus-daemon:dbus-daemon perl:perl desktop-file-validate:desktop-file-utils; do
        command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
    done
    /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
        2>/dev/null || missing+=(python3-gi gir1.2-atspi-2.0)
    /usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0"); from gi.repository import Gio, GLib' \
        2>/dev/null || missing+=(python3-gi gir1.2-glib-2.0)
    /usr/bin/python3 -c 'import gi; gi.require_version("GMenu", "3.0"); from gi.repository import GMenu' \
        2>/dev/null || missing+=(gir1.2-gmenu-3.0)
    # The menu layout that gnome-menus reads with the GNOME prefix.
    [[ -f /etc/xdg/menus/gnome-applications.menu ]] || missing+=(gnome-menus)
    [[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi2-core)
    ((${#missing[@]} == 0)) || e2e_fail "missing tools; install: apt-get install ${missing[*]}"
}

# Sets up a test: a temporary sandbox (removed at exit), a screenshot folder under the build
# folder, a private display and bus, and the exit handler that prints PASS or FAIL. With
# --unprivileged, the installer, the bus and the probe run as the user nobody, who owns the sandbox;
# with --no-display, a test that shows no window goes without the display and the bus.
e2e_begin() {
    local unprivileged=0 display=1 option
    for option in "$@"; do
        case $option in
        --unprivileged) unprivileged=1 ;;
        --no-display) display=0 ;;
        *) echo "e2e_begin: unknown option '$option'" >&2; exit 2 ;;
        esac
    done
    E2E_SHOTS="$FERRULE_BINARY_DIR/e2e-shots/$E2E_NAME"
    rm -rf "$E2E_SHOTS"
    mkdir -p "$E2E_SHOTS"
    e2e_sandbox "$(mktemp -d "${TMPDIR:-/tmp}/ferrule-e2e.$E2E_NAME.XXXXXX")"
    trap e2e_on_error ERR
    trap e2e_on_exit EXIT
    trap 'e2e_fail "stopped by a signal"' TERM INT HUP
    e2e_select_programs
    [[ -x $FERRULE_BIN ]] || e2e_fail "installer not built: $FERRULE_BIN"
    e2e_require_tools
    ((unprivileged == 0)) || e2e_drop_privileges
    ((display == 0)) || e2e_start_display
    ((display == 0)) || e2e_start_bus
}

# Points FERRULE_BIN and E2E_PROGRAMS_DIR at the programs that E2E_PROGRAMS names. The medium's
# programs are those of FERRULE_PORTABLE_DIR: when it is set (make test and CI set it) and they
# are missing, the test fails; when it is unset (ctest run by hand), the test is skipped and says
# how to run it.
e2e_select_programs() {
    case $E2E_PROGRAMS in
    development) ;;
    portable)
        [[ -n ${FERRULE_PORTABLE_DIR:-} ]] ||
            e2e_skip "the medium's own programs are under test, and FERRULE_PORTABLE_DIR does not name them: run make test, or make portable and set FERRULE_PORTABLE_DIR=$FERRULE_BINARY_DIR/portable"
        e2e_require_portable
        FERRULE_BIN=$E2E_PORTABLE_DIR/ferrule
        E2E_PROGRAMS_DIR=$E2E_PORTABLE_DIR
        ;;
    *) e2e_fail "FERRULE_PROGRAMS is '$E2E_PROGRAMS', neither development nor portable" ;;
    esac
}

# Makes every program under test run as the user nobody, and gives that user the sandbox. Needs
# root, to change user. When the user cannot reach the checkout or the build (a clone in a folder
# that only root may enter), the installer and the helpers that run as the user are copied into
# the sandbox first; the media are copied there anyway.
e2e_drop_privileges() {
    ((EUID == 0)) || e2e_fail "--unprivileged needs root, to run the installer as another user"
    command -v setpriv >/dev/null || e2e_fail "missing tools; install: apt-get install util-linux"
    local id=$E2E_UNPRIVILEGED_ID
    E2E_AS=(setpriv --reuid="$id" --regid="$id" --clear-groups)
    e2e_tools_for_others
    e2e_give_sandbox
    "${E2E_AS[@]}" test -x "$FERRULE_BIN" ||
        e2e_fail "user $id cannot run $FERRULE_BIN, the copy in the sandbox"
    e2e_build_env
}

# Copies what another user runs (the installer, the uninstaller, the checker, the probe and the
# entry tool) into the sandbox, and points the harness at the copies: the checkout may lie in a
# folder that only its owner can enter (a home folder of mode 0700, a mktemp folder), which that
# user cannot reach. The sandbox itself is opened to others for the same reason.
e2e_tools_for_others() {
    local tools="$E2E_ROOT/tools" tool
    mkdir -p "$tools"
    cp "$FERRULE_BIN" "$tools/ferrule"
    FERRULE_BIN="$tools/ferrule"
    for tool in ferrule-uninstall ferrule-install ferrule-check; do
        [[ ! -e $E2E_PROGRAMS_DIR/$tool ]] || cp "$E2E_PROGRAMS_DIR/$tool" "$tools/$tool"
    done
    FERRULE_BINARY_DIR=$tools
    E2E_PROGRAMS_DIR=$tools
    cp "$E2E_PROBE" "$E2E_ENTRY_TOOL" "$tools/"
    E2E_PROBE="$tools/${E2E_PROBE##*/}"
    E2E_ENTRY_TOOL="$tools/${E2E_ENTRY_TOOL##*/}"
    chmod -R a+rX "$tools"
    chmod 755 "$E2E_ROOT"
}

# Gives the unprivileged user everything in the sandbox, files the test added since included;
# does nothing when the test runs the installer as itself.
e2e_give_sandbox() {
    ((${#E2E_AS[@]} == 0)) || chown -R --no-dereference "$E2E_UNPRIVILEGED_ID:$E2E_UNPRIVILEGED_ID" "$E2E_ROOT"
}

# Runs COMMAND as the user the installer runs as, in the cleaned environment.
e2e_as_installer_user() {
    "${E2E_ENV[@]}" "$@"
}

e2e_on_error() {
    local status=$?
    [[ -n $E2E_FAILURE ]] || E2E_FAILURE="command failed with status $status at ${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}: $BASH_COMMAND"
}

e2e_on_exit() {
    local status=$?
    trap - ERR
    set +e
    if ((status == 0 && E2E_PASSED == 0)); then
        status=1
        E2E_FAILURE=${E2E_FAILURE:-"the test ended before e2e_pass"}
    fi
    if ((status != 0)) && [[ -z $E2E_SKIPPED ]]; then
        [[ -n ${DISPLAY:-} && -n $E2E_XVFB_PID ]] && e2e_shot failure >/dev/null 2>&1
        if [[ -n $E2E_BUS_ADDRESS && -n $E2E_PID ]] && kill -0 "$E2E_PID" 2>/dev/null; then
            echo "--- widgets on screen:"
            "${E2E_ENV[@]}" /usr/bin/python3 "$E2E_PROBE" dump 2>&1 | head -60
        fi
        if [[ -s $E2E_ERR ]]; then
            echo "--- installer stderr (last lines):"
            tail -20 "$E2E_ERR"
        fi
        echo "--- screenshots: $E2E_SHOTS"
    fi
    e2e_stop_processes
    e2e_unmount_all
    if [[ ${E2E_KEEP:-0} == 1 ]]; then
        echo "sandbox kept: $E2E_ROOT"
    else
        # Never into a file system still mounted below the sandbox (a test's root file system
        # binds /dev and /proc), should its unmounting have failed.
        rm -rf --one-file-system "$E2E_ROOT"
    fi
    if [[ -n $E2E_SKIPPED ]]; then
        echo "SKIP: $E2E_NAME: $E2E_SKIPPED"
        exit 77
    elif ((status == 0)); then
        echo "PASS: $E2E_NAME"
    else
        echo "FAIL: $E2E_NAME: ${E2E_FAILURE:-exit status $status}"
    fi
    # 77 means a skip to ctest; a failure must never look like one.
    ((status != 77)) || status=1
    exit "$status"
}

# Ends the test as failed, with MESSAGE as the reason.
e2e_fail() {
    E2E_FAILURE="$*"
    exit 1
}

e2e_pass() {
    E2E_PASSED=1
    exit 0
}

# Ends the test as skipped (status 77, which ctest reports as a skip), with REASON. Only for a
# test that cannot run on this machine at all, e.g. one that needs root; before or after e2e_begin.
e2e_skip() {
    E2E_SKIPPED="$*"
    if [[ -z $E2E_ROOT ]]; then
        echo "SKIP: $E2E_NAME: $E2E_SKIPPED"
    fi
    exit 77
}

# ---- mounts -------------------------------------------------------------------------------------

# Mounts a tmpfs of SIZE (mount's notation: 2m) on DIR (made if missing), to be unmounted when the
# test ends. Needs root.
e2e_mount_tmpfs() {
    local dir=$1 size=$2 output
    ((EUID == 0)) || e2e_fail "mounting a tmpfs needs root"
    mkdir -p "$dir"
    output=$(mount -t tmpfs -o "size=$size,mode=0755" tmpfs "$dir" 2>&1) ||
        e2e_fail "cannot mount a tmpfs of $size on $dir: $output"
    E2E_MOUNTS+=("$dir")
}

# Unmounts what e2e_mount_tmpfs mounted, the last first; lazily when it is still busy, so that
# removing the sandbox never reaches into a mounted file system.
e2e_unmount_all() {
    local index
    for ((index = ${#E2E_MOUNTS[@]} - 1; index >= 0; index--)); do
        umount "${E2E_MOUNTS[index]}" 2>/dev/null || umount -l "${E2E_MOUNTS[index]}" ||
            echo "cannot unmount ${E2E_MOUNTS[index]}" >&2
    done
    E2E_MOUNTS=()
}

# ---- polling ------------------------------------------------------------------------------------

# Runs COMMAND every 20 ms until it succeeds (status 0) or TIMEOUT seconds pass (status 1).
e2e_poll() {
    local timeout=$1
    shift
    local deadline
    deadline=$(($(date +%s%N) + ${timeout%.*} * 1000000000))
    while true; do
        "$@" && return 0
        (($(date +%s%N) < deadline)) || return 1
        sleep 0.02
    done
}

# True when process PID has ended (or is only a zombie waiting to be reaped).
e2e_process_gone() {
    local state
    [[ -r /proc/$1/stat ]] || return 0
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
    [[ -z $state || $state == Z ]]
}

# Waits until COMMAND succeeds, failing the test with DESCRIPTION after E2E_TIMEOUT seconds.
e2e_wait_for() {
    local description=$1
    shift
    e2e_poll "$E2E_TIMEOUT" "$@" || e2e_fail "timed out after ${E2E_TIMEOUT}s waiting for $description"
}

# ---- the medium ---------------------------------------------------------------------------------

# Copies a fixture medium (default: the example medium) to a fresh folder in the sandbox and
# makes it E2E_MEDIUM. A medium without an uninstaller of its own gets the one under test, as
# `uninstall`.
e2e_medium() {
    local source=${1:-$E2E_EXAMPLE_MEDIUM}
    [[ -f $source/config.xml ]] || e2e_fail "no config.xml in medium $source"
    E2E_MEDIUM="$E2E_ROOT/medium"
    rm -rf "$E2E_MEDIUM"
    cp -a "$source" "$E2E_MEDIUM"
    if [[ ! -e $E2E_MEDIUM/uninstall && -x $E2E_PROGRAMS_DIR/ferrule-uninstall ]]; then
        cp "$E2E_PROGRAMS_DIR/ferrule-uninstall" "$E2E_MEDIUM/uninstall"
    fi
}

# Sets the text of the first KEY element of the medium's config.xml to VALUE (XML-escaped here).
# Fails when config.xml has no KEY element, so that a misspelt key cannot go unnoticed.
e2e_set_key() {
    KEY=$1 VALUE=$2 perl -0pi -e '
        my $key = quotemeta $ENV{KEY};
        my $value = $ENV{VALUE};
        $value =~ s/&/&amp;/g; $value =~ s/</&lt;/g; $value =~ s/>/&gt;/g;
        s{<$key\s*/>|<$key>.*?</$key>}{<$ENV{KEY}>$value</$ENV{KEY}>}s
            or die "no element <$ENV{KEY}> in $ARGV\n";' "$E2E_MEDIUM/config.xml" ||
        e2e_fail "cannot set key $1 in $E2E_MEDIUM/config.xml"
}

# Removes the first KEY element from the medium's config.xml.
e2e_remove_key() {
    KEY=$1 perl -0pi -e '
        my $key = quotemeta $ENV{KEY};
        s{[ \t]*(?:<$key\s*/>|<$key>.*?</$key>)\n?}{}s or die "no element <$ENV{KEY}> in $ARGV\n";' \
        "$E2E_MEDIUM/config.xml" || e2e_fail "cannot remove key $1 from $E2E_MEDIUM/config.xml"
}

# Prints what the installer reads for KEY in the medium's config.xml: the first child of the
# first KEY element below the root.
e2e_key_value() {
    xmllint --xpath "string((/*//$1)[1]/node()[1])" "$E2E_MEDIUM/config.xml"
}

# Adds generated files to the medium: `e2e_medium_add varied` or `e2e_medium_add bulk COUNT`
# (see tests/fixtures/add_files.sh).
e2e_medium_add() {
    bash "$E2E_ADD_FILES" "$1" "$E2E_MEDIUM" "${@:2}" || e2e_fail "cannot add $1 files to $E2E_MEDIUM"
}

# Sets where an installation from the medium lands, from its config.xml: E2E_DESTINATION (BASE,
# by default the install base followed by DefaultProgramPath), E2E_TARGET (the destination and
# AppName), E2E_PROGRAM (the target and EXEPath), E2E_UNINSTALLER, and the menu folders
# E2E_USER_MENU and E2E_COMMON_MENU (the first XDG_DATA_DIRS entry's, where only root writes),
# each followed by ShortcutPath. Backslashes in the keys stand for '/'.
# shellcheck disable=SC2034 # the tests that source this file read them
e2e_install_paths() {
    local programPath appName exePath shortcutPath
    programPath=$(e2e_key_value DefaultProgramPath)
    appName=$(e2e_key_value AppName)
    exePath=$(e2e_key_value EXEPath)
    shortcutPath=$(e2e_key_value ShortcutPath)
    E2E_DESTINATION=${1:-$E2E_PROGRAM_FILES/${programPath//\\//}}
    E2E_TARGET=$E2E_DESTINATION/$appName
    E2E_PROGRAM=$E2E_TARGET/${exePath//\\//}
    E2E_UNINSTALLER=$E2E_TARGET/uninstall
    E2E_USER_MENU=$E2E_DATA_HOME/applications/${shortcutPath//\\//}
    E2E_COMMON_MENU=$E2E_SYSTEM_DATA/applications/${shortcutPath//\\//}
}

# Writes $XDG_CONFIG_HOME/user-dirs.dirs naming the desktop folder $HOME/NAME, makes that folder,
# and makes it E2E_DESKTOP.
e2e_user_dirs_desktop() {
    # shellcheck disable=SC2016 # $HOME is the file's own notation, read by the installer
    printf '# written by the test\nXDG_DESKTOP_DIR="$HOME/%s"\n' "$1" >"$E2E_CONFIG_HOME/user-dirs.dirs"
    E2E_DESKTOP=$E2E_HOME/$1
    mkdir -p "$E2E_DESKTOP"
}

# Removes what an installation left in the sandbox (installed files, menu and desktop entries),
# so that the next run of the installer starts afresh.
e2e_remove_installation() {
    find "$E2E_PROGRAM_FILES" -mindepth 1 -delete
    [[ ! -d $E2E_DESKTOP ]] || find "$E2E_DESKTOP" -mindepth 1 -delete
    rm -rf "$E2E_DATA_HOME/applications" "$E2E_SYSTEM_DATA/applications" "$E2E_DATA_HOME/desktop-directories" \
        "$E2E_SYSTEM_DATA/desktop-directories" "$E2E_CONFIG_HOME/menus" "$E2E_SYSTEM_CONFIG/menus"
}

# ---- the installer ------------------------------------------------------------------------------

# Starts the installer in the background, in the medium's folder, with the cleaned environment;
# its output goes to E2E_OUT and E2E_ERR.
e2e_start_installer() {
    [[ -n $E2E_MEDIUM ]] || e2e_fail "e2e_start_installer before e2e_medium"
    e2e_start_in "$E2E_MEDIUM" "$FERRULE_BIN" "$@"
}

# Starts COMMAND in the background in the folder DIR the way e2e_start_installer starts the
# installer, and makes it the process that e2e_wait_exit waits for: for a test that starts the
# installer another way (a medium's autorun.sh), or another program of the installation.
e2e_start_in() {
    local dir=$1
    shift
    E2E_STATUS=""
    e2e_give_sandbox
    (cd "$dir" && exec "${E2E_WRAP[@]}" "${E2E_ENV[@]}" "$@") >"$E2E_OUT" 2>"$E2E_ERR" &
    E2E_PID=$!
}

e2e_installer_running() {
    [[ -n $E2E_PID ]] && ! e2e_process_gone "$E2E_PID"
}

# Waits for the installer to end and sets E2E_STATUS; after TIMEOUT seconds (default E2E_TIMEOUT)
# the test fails.
e2e_wait_exit() {
    local timeout=${1:-$E2E_TIMEOUT}
    e2e_poll "$timeout" e2e_process_gone "$E2E_PID" ||
        e2e_fail "the installer was still running after ${timeout}s"
    E2E_STATUS=0
    wait "$E2E_PID" || E2E_STATUS=$?
    E2E_PID=""
}

# Waits for the installer to end and checks that its exit status is EXPECTED.
e2e_expect_exit() {
    e2e_wait_exit
    [[ $E2E_STATUS == "$1" ]] || e2e_fail "installer exit status: expected $1, got $E2E_STATUS"
}

# ---- a system without the medium's libraries ----------------------------------------------------

# Prints the soname of libgtk-3.so.0 and of every library of its closure, as the installer's
# loader finds them on this machine.
e2e_gtk_closure() {
    local gtk
    gtk=$(ldd "$FERRULE_BIN" | awk '$1 == "libgtk-3.so.0" && $2 == "=>" { print $3 }')
    [[ -f $gtk ]] || e2e_fail "the installer $FERRULE_BIN does not load libgtk-3.so.0"
    echo libgtk-3.so.0
    ldd "$gtk" | awk '$2 == "=>" { print $1 }'
}

# From here on the installer, and whatever e2e_hidden runs, see a system where every system copy of
# the library families FAMILY... (default E2E_MEDIUM_FAMILIES) is hidden (see hide_libraries.sh),
# all in one mount namespace until the test ends; E2E_HIDDEN lists the hidden files. A library of
# those families that GTK itself needs stays visible, and is named on the output: a system
# without it has no GTK, and every desktop has GTK. Needs root.
e2e_hide_libraries() {
    local families=("$@") ready="$E2E_ROOT/hidden-libraries" keep=() soname family
    ((${#families[@]} > 0)) || families=("${E2E_MEDIUM_FAMILIES[@]}")
    for soname in $(e2e_gtk_closure); do
        for family in "${families[@]}"; do
            if [[ $soname == "$family"* ]]; then
                keep+=(--keep "$soname")
                echo "kept visible, since GTK itself needs it: $soname"
            fi
        done
    done
    bash "$E2E_HIDE_TOOL" "${keep[@]}" "${families[@]}" --hold "$ready" >"$E2E_ROOT/hide.log" 2>&1 &
    E2E_HIDE_PID=$!
    e2e_wait_for "the libraries to be hidden" e2e_hiding_ready "$ready"
    # shellcheck disable=SC2034 # the tests that source this file read it
    E2E_HIDDEN=$(cat "$ready")
    E2E_WRAP=(nsenter "--mount=/proc/$E2E_HIDE_PID/ns/mnt" --root=/ --wd=. --)
}

e2e_hiding_ready() {
    [[ ! -s $1 ]] || return 0
    if e2e_process_gone "$E2E_HIDE_PID"; then
        e2e_fail "cannot hide the libraries: $(cat "$E2E_ROOT/hide.log")"
    fi
    return 1
}

# Runs COMMAND where the installer runs: in the namespace of hidden libraries, once there is one.
e2e_hidden() {
    "${E2E_WRAP[@]}" "$@"
}

# Makes a medium as `make medium` does (scripts/ferrule-make-medium) from the folder SOURCE into
# OUT, with the portable programs of E2E_PORTABLE_DIR; more arguments (--iso FILE) are passed on.
# Its output goes to OUT.log. Fails with that output when it fails, and when there is no portable
# build.
e2e_make_medium() {
    local source=$1 out=$2
    shift 2
    e2e_require_portable
    bash "$E2E_MAKE_MEDIUM" --programs "$E2E_PORTABLE_DIR" "$source" "$out" "$@" >"$out.log" 2>&1 ||
        e2e_fail "make medium failed: $(tail -5 "$out.log")"
}

# Cross-builds stand-ins for the Windows programs with mingw-w64 into E2E_WINDOWS_STAND_INS:
# plain.exe (no resources) and iconic.exe (an icon group), each copied as ferrule.exe,
# ferrule-install.exe and Uninstall.exe into the folders plain/ and iconic/, and icon.ico. Skips the
# test when mingw-w64 is not installed (make windows-deps installs it).
e2e_windows_stand_ins() {
    local tool stand kind name
    for tool in x86_64-w64-mingw32-gcc x86_64-w64-mingw32-windres; do
        command -v "$tool" >/dev/null || e2e_skip "no $tool to build stand-in Windows programs (make windows-deps)"
    done
    command -v convert >/dev/null || e2e_fail "missing tools; install: apt-get install imagemagick"
    stand=$E2E_ROOT/stand-in
    # shellcheck disable=SC2034 # the tests that source this file read it
    E2E_WINDOWS_STAND_INS=$stand
    mkdir -p "$stand/plain" "$stand/iconic"
    printf 'int main(void) { return 0; }\n' >"$stand/main.c"
    convert -size 32x32 xc:red "$stand/icon.ico"
    printf '1 ICON "icon.ico"\n' >"$stand/icon.rc"
    (cd "$stand" && x86_64-w64-mingw32-gcc -O2 -s main.c -o plain.exe &&
        x86_64-w64-mingw32-windres icon.rc -O coff -o icon.o && x86_64-w64-mingw32-gcc -O2 -s main.c icon.o -o iconic.exe) \
        >"$E2E_ROOT/stand-in.log" 2>&1 || e2e_fail "cannot build the stand-in programs: $(tail -5 "$E2E_ROOT/stand-in.log")"
    for kind in plain iconic; do
        for name in ferrule.exe ferrule-install.exe Uninstall.exe; do
            cp "$stand/$kind.exe" "$stand/$kind/$name"
        done
    done
}

# Fails unless E2E_PORTABLE_DIR holds the portable installer, ferrule-install, the uninstaller and
# ferrule-check.
e2e_require_portable() {
    local program
    for program in ferrule ferrule-uninstall ferrule-install ferrule-check; do
        [[ -x $E2E_PORTABLE_DIR/$program ]] ||
            e2e_fail "no portable build in $E2E_PORTABLE_DIR (no $program): run make portable (make test does)"
    done
}

# After an installation from a medium that `make medium` made (E2E_MEDIUM, with e2e_install_paths
# set): the installed tree holds the medium's files (e2e_assert_installed) without the installer's
# own (ferrule, ferrule-install, autorun.sh, the Windows programs and autorun.inf), the uninstaller
# is a program (mode 755), and the menu and desktop entries name the installed program and
# uninstaller, each in its folder.
e2e_assert_medium_installed() {
    local appName file entry
    appName=$(e2e_key_value AppName)
    e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
    e2e_assert_mode "$E2E_TARGET/uninstall" 755 "the installed uninstall"
    for file in ferrule ferrule-install autorun.sh ferrule.exe ferrule-install.exe Uninstall.exe autorun.inf; do
        e2e_assert_no_file "$E2E_TARGET/$file" "the installer's own $file in the installed tree"
    done
    for entry in "$E2E_USER_MENU/$appName.desktop" "$E2E_COMMON_MENU/$appName.desktop" "$E2E_DESKTOP/$appName.desktop"; do
        e2e_assert_desktop_entry "$entry" "$E2E_PROGRAM" "$(dirname "$E2E_PROGRAM")" "$appName" ""
    done
    e2e_assert_desktop_entry "$E2E_USER_MENU/Uninstall.desktop" "$E2E_UNINSTALLER" "$E2E_TARGET" "Uninstall $appName" Uninstall edit-delete
}

# Answers the uninstaller that has just been started (the process E2E_PID) Yes, and then its final
# message; it must end with status 0, having removed the installation and its entries. BEFORE
# lists the windows that were up before it started (e2e_visible_windows).
e2e_uninstall_all() {
    local before=$1 appName
    appName=$(e2e_key_value AppName)
    e2e_ui_wait --role label --name "Remove $appName and its shortcuts?" --print name
    e2e_wait_new_window "$before"
    e2e_shot uninstall-question
    e2e_answer_box alt+y
    # The final message: the first message box after the question.
    e2e_ui_wait --role alert
    e2e_wait_new_window "$before"
    e2e_shot uninstall-done
    e2e_answer_box Return
    e2e_expect_exit 0
    e2e_assert_no_file "$E2E_TARGET" "the installed folder after the uninstallation"
    e2e_assert_no_file "$E2E_USER_MENU" "the menu folder after the uninstallation"
    e2e_assert_no_file "$E2E_COMMON_MENU" "the all-users menu folder after the uninstallation"
    e2e_assert_no_file "$E2E_DESKTOP/$appName.desktop" "the desktop entry after the uninstallation"
}

# ---- a terminal ---------------------------------------------------------------------------------

# Starts a private tmux server, without any configuration file, as the terminal that
# e2e_in_terminal runs programs on. Like a terminal emulator it obeys what programs write: OSC 0
# and 2 set a pane's title, and (with set-clipboard on) OSC 52 writes a paste buffer.
e2e_start_terminal() {
    local tool
    for tool in tmux:tmux script:bsdutils; do
        command -v "${tool%%:*}" >/dev/null || e2e_fail "missing tools; install: apt-get install ${tool#*:}"
    done
    E2E_TMUX=(tmux -S "$E2E_ROOT/tmux.socket" -f /dev/null)
    # A session that only waits keeps the server up between the programs' sessions.
    "${E2E_TMUX[@]}" new-session -d -s idle -x 200 -y 50 cat
    E2E_TMUX_PID=$("${E2E_TMUX[@]}" display -p -t idle '#{pid}')
    "${E2E_TMUX[@]}" set -g remain-on-exit on
    "${E2E_TMUX[@]}" set -g set-clipboard on
    E2E_TERMINAL_TITLE=$("${E2E_TMUX[@]}" display -p -t idle '#{pane_title}')
}

# e2e_in_terminal NAME COMMAND...: runs COMMAND in the cleaned environment, in the current folder,
# on a terminal of its own (the 200x50 tmux session NAME: letters, digits and '-'), waits for it to
# end and sets E2E_STATUS. Between the program and the terminal, script(1) keeps every byte the
# program wrote: e2e_assert_terminal_untouched NAME judges them, and the file
# $(e2e_terminal_screen NAME) holds what the terminal then shows, earlier lines included.
e2e_in_terminal() {
    local name=$1 dir="$E2E_ROOT/terminal" command run
    shift
    [[ $name =~ ^[A-Za-z0-9-]+$ ]] || e2e_fail "e2e_in_terminal: not a session name: $name"
    mkdir -p "$dir"
    command="$dir/$name.command" run="$dir/$name.run"
    printf '%q ' "${E2E_ENV[@]}" "$@" >"$command"
    printf 'script -q -e -O %q -c %q\necho $? >%q\nprintf "\\n[ended]\\n"\n' \
        "$dir/$name.log" "bash $(printf '%q' "$command")" "$dir/$name.status" >"$run"
    rm -f "$dir/$name.status"
    "${E2E_TMUX[@]}" new-session -d -s "$name" -x 200 -y 50 -c "$PWD" "bash $(printf '%q' "$run")"
    # The mark comes after the program's last byte, so the terminal has taken all of them.
    e2e_wait_for "$name to end on its terminal" e2e_terminal_ended "$name"
    E2E_STATUS=$(cat "$dir/$name.status")
}

e2e_terminal_ended() {
    "${E2E_TMUX[@]}" capture-pane -p -J -S - -E - -t "$1" >"$E2E_ROOT/terminal/$1.screen" &&
        grep -qx '\[ended\]' "$E2E_ROOT/terminal/$1.screen"
}

# The file that holds what the terminal of e2e_in_terminal NAME showed when it ended.
e2e_terminal_screen() {
    printf '%s\n' "$E2E_ROOT/terminal/$1.screen"
}

# e2e_assert_terminal_untouched NAME [OWN]: what the program of e2e_in_terminal NAME wrote to its
# terminal is UTF-8 text without a control character (C0, DEL, C1) but newline and tab, once the
# carriage return that the terminal puts before each newline and every match of the Python
# regular expression OWN (the program's own controls, such as a progress line) are taken out; and
# the terminal's title and its paste buffers (the clipboard) are as they were.
e2e_assert_terminal_untouched() {
    local name=$1 own=${2:-} found title buffers
    found=$(/usr/bin/python3 - "$E2E_ROOT/terminal/$name.log" "$own" <<'PYTHON' 2>&1
import re
import sys

data = open(sys.argv[1], "rb").read()
# script(1) writes a line of its own before the program's bytes, and one after them.
data = data[data.find(b"\n") + 1 :]
end = data.rfind(b"\nScript done on ")
data = data[:end] if end >= 0 else data
if sys.argv[2]:
    data = re.sub(sys.argv[2].encode(), b"", data)
data = data.replace(b"\r\n", b"\n")
try:
    text = data.decode("utf-8")
except UnicodeDecodeError as error:
    sys.exit("not UTF-8 at byte %d: %r" % (error.start, data[max(0, error.start - 30) : error.start + 30]))
for i, character in enumerate(text):
    code = ord(character)
    if (code < 0x20 and character not in "\n\t") or 0x7F <= code <= 0x9F:
        sys.exit("U+%04X at character %d: %r" % (code, i, text[max(0, i - 40) : i + 40]))
PYTHON
    ) || e2e_fail "$name wrote a control character to the terminal: $found"
    title=$("${E2E_TMUX[@]}" display -p -t "$name" '#{pane_title}')
    e2e_assert_eq "$E2E_TERMINAL_TITLE" "$title" "the terminal's title after $name"
    buffers=$("${E2E_TMUX[@]}" list-buffers -F '#{buffer_name}: #{buffer_sample}')
    e2e_assert_eq "" "$buffers" "the clipboard (tmux's paste buffers) after $name"
}

# ---- windows, keys and screenshots --------------------------------------------------------------

e2e_regex_escape() {
    # shellcheck disable=SC2016 # the $ is a character to escape
    printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g'
}

e2e_find_window() {
    local title=$1 wid
    for wid in $(xdotool search --onlyvisible --name "^$(e2e_regex_escape "$title")\$" 2>/dev/null); do
        # xdotool matches without regard to case; the title must be exact.
        if [[ $(xdotool getwindowname "$wid" 2>/dev/null) == "$title" ]]; then
            E2E_WID=$wid
            return 0
        fi
    done
    return 1
}

# Waits until a visible window titled exactly TITLE exists and sets E2E_WID. Fails at once when the
# installer ends first, and after E2E_TIMEOUT seconds.
e2e_wait_window() {
    local title=$1
    local deadline=$((SECONDS + E2E_TIMEOUT))
    E2E_WID=""
    until e2e_find_window "$title"; do
        if [[ -n $E2E_PID ]] && e2e_process_gone "$E2E_PID"; then
            e2e_wait_exit 1
            e2e_fail "the installer ended (status $E2E_STATUS) before a window '$title' appeared"
        fi
        ((SECONDS < deadline)) || e2e_fail "no window '$title' within ${E2E_TIMEOUT}s"
        sleep 0.02
    done
}

e2e_window_gone() {
    ! e2e_find_window "$1"
}

# Waits until no visible window is titled TITLE.
e2e_wait_window_gone() {
    e2e_wait_for "window '$1' to close" e2e_window_gone "$1"
}

# Gives WINDOW (default E2E_WID) the keyboard focus; without a window manager nobody else does.
e2e_focus() {
    xdotool windowfocus --sync "${1:-$E2E_WID}"
}

# Sends key presses in xdotool's notation, one after the other: e2e_key alt+n Escape.
e2e_key() {
    xdotool key --delay 40 "$@"
}

# Types TEXT into the focused widget.
e2e_type() {
    xdotool type --delay 20 -- "$1"
}

# Saves a screenshot of the whole screen as E2E_SHOTS/NN-NAME.png, after a short settle so that
# the last change is painted, and prints its path.
e2e_shot() {
    # Numbered by the screenshots already there, so that a call inside $(...) counts too.
    local taken file
    taken=$(find "$E2E_SHOTS" -maxdepth 1 -name '[0-9][0-9]-*.png' | wc -l)
    file=$(printf '%s/%02d-%s.png' "$E2E_SHOTS" $((taken + 1)) "$1")
    sleep 0.15
    import -window root "$file"
    echo "$file"
}

# ---- widgets, through AT-SPI --------------------------------------------------------------------

e2e_probe() {
    "${E2E_ENV[@]}" /usr/bin/python3 "$E2E_PROBE" "$@"
}

# Waits for a widget that matches ui_probe.py's arguments (--role, --name, --text, --state,
# --not-state, --window, --print) and sets E2E_UI to what it prints; fails the test on timeout,
# printing the widgets that were on screen.
e2e_ui_wait() {
    local probeErr="$E2E_ROOT/probe.err"
    E2E_UI=$(e2e_probe wait --timeout "$E2E_TIMEOUT" "$@" 2>"$probeErr") || {
        cat "$probeErr" >&2
        e2e_fail "no widget matched: $*"
    }
}

# Looks once for such a widget: status 0 and E2E_UI set when one matches, 1 when none does.
e2e_ui_find() {
    E2E_UI=$(e2e_probe find "$@" 2>/dev/null)
}

e2e_ui_absent() {
    ! e2e_ui_find "$@"
}

# Waits until no widget matches the arguments any more.
e2e_ui_wait_gone() {
    e2e_wait_for "no widget to match: $*" e2e_ui_absent "$@"
}

# Clicks, with a real pointer event, the centre of the widget that matches the arguments.
e2e_click() {
    e2e_ui_wait "$@" --print centre
    # No --sync: it can wait many seconds when the pointer is already there. The X server applies
    # the move before the click anyway.
    # shellcheck disable=SC2086 # E2E_UI is "X Y"
    xdotool mousemove $E2E_UI click 1
}

# Waits until the wizard shows PAGE (welcome, license or location), told apart by the texts that
# the medium's config.xml gives each page.
e2e_wait_page() {
    case $1 in
    welcome) e2e_ui_wait --role label --name "$(e2e_key_value WelcomeText)" --print name ;;
    license) e2e_ui_wait --role text --text "$(e2e_key_value LicenseText)" --print name ;;
    location) e2e_ui_wait --role label --name "$(e2e_key_value LocationText)" --print name ;;
    *) e2e_fail "e2e_wait_page: unknown page '$1'" ;;
    esac
}

# Prints where the widget that has the keyboard focus in the window TITLE lies, or nothing.
e2e_focused_extents() {
    e2e_probe find --window "$1" --state focused --print extents 2>/dev/null || true
}

# True when the focus in the window TITLE is no longer at EXTENTS; sets E2E_FOCUSED to where it is.
e2e_focus_moved() {
    E2E_FOCUSED=$(e2e_focused_extents "$1")
    [[ $E2E_FOCUSED != "$2" ]]
}

# Presses Tab in the window TITLE until the widget that matches the rest of the arguments
# (ui_probe.py's) has the focus; each press waits until the focus has moved. The widget is known
# by where it lies, so that one look tells after each press whether it is reached. Fails after a
# round of twelve presses.
e2e_tab_to() {
    local title=$1 target focused presses
    shift
    e2e_ui_wait --window "$title" "$@" --print extents
    target=$E2E_UI
    focused=$(e2e_focused_extents "$title")
    for ((presses = 0; presses < 12; presses++)); do
        [[ $focused != "$target" ]] || break
        e2e_key Tab
        e2e_wait_for "the focus to move on Tab" e2e_focus_moved "$title" "$focused"
        focused=$E2E_FOCUSED
    done
    [[ $focused == "$target" ]] || e2e_fail "Tab never reached the widget: $*"
}

# Sets the check box labelled LABEL in the window TITLE to on or off, by the keyboard (Tab to it,
# then Space when it must change), and waits until it shows that state.
e2e_set_check() {
    local title=$1 label=$2 want=$3
    e2e_tab_to "$title" --role "check box" --label "$label"
    if [[ $want == on ]]; then
        e2e_ui_find --window "$title" --role "check box" --label "$label" --not-state checked && e2e_key space
        e2e_ui_wait --window "$title" --role "check box" --label "$label" --state checked
    else
        e2e_ui_find --window "$title" --role "check box" --label "$label" --state checked && e2e_key space
        e2e_ui_wait --window "$title" --role "check box" --label "$label" --not-state checked
    fi
}

# Replaces the text of the location page's destination field in the window TITLE with TEXT, typed
# in, and waits until the field holds exactly that.
e2e_set_destination() {
    local title=$1 text=$2
    e2e_tab_to "$title" --role text
    e2e_key ctrl+a
    e2e_type "$text"
    e2e_ui_wait --window "$title" --role text --text "$text" --print text
}

# On the location page of the wizard TITLE: unticks "Launch after installed?", presses Finish and
# answers Yes to the question whether to create the destination, which does not exist yet.
e2e_finish_into_new_folder() {
    local title=$1
    e2e_set_check "$title" "Launch after installed?" off
    e2e_key alt+f
    e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
    e2e_answer_box alt+y
}

# Walks the wizard in the window TITLE from the welcome page to the location page: Next, Agree,
# Next. With SHOTS=shots, takes a screenshot of each page on the way.
e2e_walk_to_location() {
    local title=$1 shots=${2:-}
    e2e_wait_page welcome
    [[ -z $shots ]] || e2e_shot welcome
    e2e_key alt+n
    e2e_wait_page license
    [[ -z $shots ]] || e2e_shot license
    e2e_key alt+a
    e2e_ui_wait --window "$title" --role "push button" --name "Next >" --state sensitive
    [[ -z $shots ]] || e2e_shot license-agreed
    e2e_key alt+n
    e2e_wait_page location
    [[ -z $shots ]] || e2e_shot location
    return 0
}

# Waits for a message box titled TITLE whose text starts with TEXT, sets E2E_WID to the box's
# window and E2E_UI to its whole text. The box is found on the accessibility bus by its text and
# on the X server by its title.
e2e_wait_box() {
    local title=$1 text=$2
    e2e_ui_wait --role label --name-contains "$text" --print name
    [[ $E2E_UI == "$text"* ]] || e2e_fail "the box's text does not start with '$text': '$E2E_UI'"
    local boxText=$E2E_UI
    e2e_wait_window "$title"
    E2E_UI=$boxText
}

# Answers the message box E2E_WID with KEY (e.g. Return, alt+y): gives the box the focus, since a
# box shown after the wizard has closed does not get it otherwise, and waits until it is gone.
e2e_answer_box() {
    local box=$E2E_WID
    e2e_focus "$box"
    e2e_key "$1"
    e2e_wait_for "the box to close after $1" e2e_window_unmapped "$box"
}

e2e_window_unmapped() {
    ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"
}

# Prints the ids of the visible windows, named or not, one a line.
e2e_visible_windows() {
    xdotool search --onlyvisible --name '' 2>/dev/null | LC_ALL=C sort || true
}

# Waits until a visible window exists that is not among the ids KNOWN (e2e_visible_windows's
# output, taken before) and sets E2E_WID to it: for a program whose window titles the test does
# not know.
e2e_wait_new_window() {
    e2e_wait_for "a new window" e2e_find_new_window "$1"
}

e2e_find_new_window() {
    E2E_WID=$(comm -13 <(echo "$1") <(e2e_visible_windows) | tail -1)
    [[ -n $E2E_WID ]]
}

# ---- assertions ---------------------------------------------------------------------------------

# e2e_assert_eq EXPECTED ACTUAL WHAT
e2e_assert_eq() {
    [[ $2 == "$1" ]] || e2e_fail "$3: expected '$1', got '$2'"
}

# e2e_assert_match REGEX ACTUAL WHAT (extended regular expression, bash =~)
e2e_assert_match() {
    [[ $2 =~ $1 ]] || e2e_fail "$3: '$2' does not match /$1/"
}

# e2e_assert_file PATH WHAT
e2e_assert_file() {
    [[ -e $1 ]] || e2e_fail "$2: $1 does not exist"
}

# e2e_assert_no_file PATH WHAT
e2e_assert_no_file() {
    [[ ! -e $1 ]] || e2e_fail "$2: $1 exists"
}

# e2e_assert_grep REGEX FILE WHAT: some line of FILE matches the extended regular expression.
e2e_assert_grep() {
    grep -Eq -- "$1" "$2" || e2e_fail "$3: no line of $2 matches /$1/; it holds: $(head -c 600 "$2")"
}

# e2e_assert_same_tree SOURCE TARGET [EXTRA...]: TARGET holds exactly the files of SOURCE that are
# not hidden (no hidden file, nor anything in a hidden folder), each with the same bytes, and
# besides them only the files EXTRA (paths relative to TARGET).
e2e_assert_same_tree() {
    local source=$1 target=$2 expected actual difference relative
    shift 2
    expected=$({
        e2e_installed_files "$source" | tr '\0' '\n'
        for relative in "$@"; do echo "./$relative"; done
    } | LC_ALL=C sort)
    actual=$(cd "$target" && find . -mindepth 1 ! -type d -print | LC_ALL=C sort)
    difference=$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | head -20) || true
    [[ -z $difference ]] || e2e_fail "$target does not hold the files of $source ('<' missing, '>' extra): $difference"
    # The bytes, compared by digest: one process for each side rather than one for each file.
    difference=$(diff <(e2e_digests "$source" "$source") <(e2e_digests "$source" "$target") | grep '^>' | head -1) ||
        true
    [[ -z $difference ]] || e2e_fail "installed $target/${difference#*  ./} differs from the medium's file in $source"
}

# Prints the SHA-256 digest of every file of the medium SOURCE that an installation holds
# (e2e_installed_files) as it is found below FOLDER, one "DIGEST  ./PATH" a line.
e2e_digests() {
    e2e_installed_files "$1" | (cd "$2" && xargs -0 -r sha256sum --)
}

# Prints, each ended by a NUL, "./PATH" of every file of the medium SOURCE that an installation
# holds: those that are not hidden, but the installer's own that its .ferrule/installer-files names
# (the uninstaller, which an installation keeps, aside).
e2e_installed_files() {
    local source=$1 name
    local -A own=()
    if [[ -f $source/.ferrule/installer-files ]]; then
        while IFS= read -r name; do
            [[ -z $name || $name == "#"* || $name == uninstall ]] || own["./$name"]=1
        done <"$source/.ferrule/installer-files"
    fi
    while IFS= read -r -d '' name; do
        [[ -n ${own[$name]:-} ]] || printf '%s\0' "$name"
    done < <(cd "$source" && find . -name '.?*' -prune -o ! -type d -print0)
}

# e2e_assert_installed SOURCE TARGET [EXTRA...]: TARGET is an installation of the medium SOURCE:
# it holds exactly SOURCE's files that are not hidden (e2e_assert_same_tree), the installation's
# record .ferrule-manifest and the files EXTRA that the test knows of; and the record names as
# copied exactly SOURCE's files ("file PATH" lines, PATH with %XX escapes).
e2e_assert_installed() {
    local source=$1 target=$2 recorded expected difference
    shift 2
    e2e_assert_same_tree "$source" "$target" .ferrule-manifest "$@"
    [[ $(head -1 "$target/.ferrule-manifest") == "ferrule-manifest "* ]] ||
        e2e_fail "$target/.ferrule-manifest does not start as a record: $(head -c 200 "$target/.ferrule-manifest")"
    recorded=$(perl -ne 'if (s/^file //) { chomp; s/%([0-9A-F]{2})/chr hex $1/ge; print "./$_\n" }' \
        "$target/.ferrule-manifest" | LC_ALL=C sort)
    expected=$(e2e_installed_files "$source" | tr '\0' '\n' | LC_ALL=C sort)
    difference=$(diff <(echo "$expected") <(echo "$recorded") | grep '^[<>]' | head -20) || true
    [[ -z $difference ]] ||
        e2e_fail "the record $target/.ferrule-manifest does not name the files copied ('<' missing, '>' extra): $difference"
}

# e2e_assert_mode PATH MODE WHAT: PATH is a regular file with the permission bits MODE (octal).
e2e_assert_mode() {
    [[ -f $1 ]] || e2e_fail "$3: $1 is not a regular file"
    e2e_assert_eq "$2" "$(stat -c %a "$1")" "$3: mode of $1"
}

# e2e_assert_desktop_entry FILE PROGRAM FOLDER NAME COMMENT [ICON]: FILE passes desktop-file-validate
# without a word (no error, warning or hint), and read through GLib its Exec line splits into
# PROGRAM alone, its Path is FOLDER, and its Name, Comment (an empty COMMENT: none) and Icon (when
# given) are the ones given; GIO accepts it as an application.
e2e_assert_desktop_entry() {
    local file=$1 output
    [[ -f $file ]] || e2e_fail "no desktop entry $file"
    e2e_assert_validates "$file"
    output=$(e2e_as_installer_user /usr/bin/python3 "$E2E_ENTRY_TOOL" check "$file" --exec "$2" --path "$3" \
        --name "$4" --comment "$5" ${6:+--icon "$6"} 2>&1) || e2e_fail "desktop entry read through GLib: $output"
}

# e2e_assert_validates FILE...: desktop-file-validate says nothing at all of each FILE (a desktop
# entry or a menu folder entry): no error, no warning, not even a hint.
e2e_assert_validates() {
    local file output
    for file in "$@"; do
        output=$(desktop-file-validate "$file" 2>&1) || e2e_fail "desktop-file-validate rejects $file: $output"
        [[ -z $output ]] || e2e_fail "desktop-file-validate has something to say about $file: $output"
    done
}

# Checks that nothing was installed: the install base is empty and no menu or desktop entry, merge
# file or menu folder entry was written anywhere in the sandbox.
e2e_assert_nothing_installed() {
    local installed entries
    installed=$(find "$E2E_PROGRAM_FILES" -mindepth 1 | head -5)
    [[ -z $installed ]] || e2e_fail "files were installed: $installed"
    entries=$(find "$E2E_HOME" "$E2E_SYSTEM_DATA" "$E2E_SYSTEM_CONFIG" \( -name '*.desktop' -o -name '*.menu' \
        -o -name '*.directory' \) | head -5)
    [[ -z $entries ]] || e2e_fail "shortcuts were written: $entries"
}
