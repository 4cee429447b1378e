# shellcheck shell=bash
# The clean Debian root of a desktop test, sourced after tests/e2e/lib.sh and e2e_begin: the cached
# root that make-root.sh made, mounted as the lower layer of an overlay (so that the cache is never
# written), with /proc, /dev, the X socket and the sandbox bound into it at the same paths, so that
# the driver outside and the programs inside see the same files. Root only.
#
#   desktop_root SUITE [PACKAGE...]    mounts the root of SUITE that holds GTK 3 and PACKAGEs; sets
#                                      DESKTOP_ROOT, and e2e_start_in then starts in the root

DESKTOP_ROOT=""

desktop_root() {
    local suite=$1 lower layers output release
    shift
    lower=$(bash "$FERRULE_SOURCE_DIR/tests/desktops/make-root.sh" "$suite" "$@") || e2e_fail "no $suite root"
    layers="$E2E_ROOT/root-layers"
    DESKTOP_ROOT="$layers/merged"
    mkdir -p "$layers/upper" "$layers/work" "$DESKTOP_ROOT"
    output=$(mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layers/upper,workdir=$layers/work" \
        "$DESKTOP_ROOT" 2>&1) || e2e_fail "cannot mount the $suite root as an overlay: $output"
    E2E_MOUNTS+=("$DESKTOP_ROOT")
    desktop_bind /proc proc
    desktop_bind /dev
    desktop_bind /tmp/.X11-unix
    desktop_bind "$E2E_ROOT"
    # shellcheck disable=SC2016 # expanded by the root's shell
    release=$(inRoot sh -c '. /etc/os-release && echo "$PRETTY_NAME"')
    echo "root: $release ($lower)"
}

# desktop_bind SOURCE [TYPE]: SOURCE at the same path inside the root.
desktop_bind() {
    mkdir -p "$DESKTOP_ROOT$1"
    if [[ ${2:-} == proc ]]; then
        mount -t proc proc "$DESKTOP_ROOT$1"
    else
        mount --bind "$1" "$DESKTOP_ROOT$1"
    fi
    E2E_MOUNTS+=("$DESKTOP_ROOT$1")
}

# Runs COMMAND in the root.
inRoot() {
    chroot "$DESKTOP_ROOT" "$@"
}

# What the test starts runs in the root, in the working directory it is given; lib.sh's own
# e2e_start_in, replaced here, would start it outside.
# shellcheck disable=SC2034 # E2E_STATUS and E2E_PID are lib.sh's
e2e_start_in() {
    local dir=$1
    shift
    E2E_STATUS=""
    (exec chroot "$DESKTOP_ROOT" /usr/bin/env --chdir="$dir" "${E2E_ENV[@]}" "$@") >"$E2E_OUT" 2>"$E2E_ERR" &
    E2E_PID=$!
}
