#!/usr/bin/env bash
# Root run with another user's environment (sudo -E, or a sudo that keeps HOME): the user nobody
# plants, in a home it owns, links to folders that only root may enter where the menu, the merge
# files, the menu folder entries go, names another such folder as its desktop in user-dirs.dirs, and
# names folders of its own as the first XDG_DATA_DIRS and XDG_CONFIG_DIRS entries. Root's
# ferrule-install --desktop-shortcut and then its uninstaller, run with that environment, write and
# remove nothing there: root's files go to root's standard places, which a mount namespace of the
# test puts into the sandbox (root's home of the password database, /usr/local/share, and the menus
# of /etc/xdg). Two rows: the user's HOME with nothing else, and root's own HOME with the user's
# XDG_DATA_HOME and XDG_CONFIG_HOME.
source "$(dirname "$0")/lib.sh"
e2e_begin
((EUID == 0)) || e2e_skip "needs root: the case is root run with another user's environment"
command -v unshare >/dev/null && command -v nsenter >/dev/null && command -v setpriv >/dev/null ||
    e2e_fail "missing tools; install: apt-get install util-linux"
tool=$FERRULE_BINARY_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"
e2e_medium
# The namespace hides root's home, where a clone of the project may lie: the program runs from the
# sandbox.
cp "$tool" "$E2E_ROOT/ferrule-install"
tool=$E2E_ROOT/ferrule-install
appName=$(e2e_key_value AppName)
shortcutPath=$(e2e_key_value ShortcutPath)
shortcutPath=${shortcutPath//\\//}
rootHome=$(getent passwd root | cut -d: -f6)
[[ $rootHome == /* && -d $rootHome && -d /usr/local/share && -d /etc/xdg/menus ]] ||
    e2e_skip "root's home ($rootHome), /usr/local/share or /etc/xdg/menus is missing here"

# Root's standard places, seen by the programs under test only, in the namespace.
standard=$E2E_ROOT/standard
mkdir -p "$standard/root" "$standard/usr-local-share" "$standard/xdg-menus"
ready=$E2E_ROOT/namespace-ready
unshare --mount --propagation private -- bash -c '
    mount --bind "$1/root" "$2" && mount --bind "$1/usr-local-share" /usr/local/share &&
        mount --bind "$1/xdg-menus" /etc/xdg/menus && echo ready >"$3" && exec sleep infinity' \
    _ "$standard" "$rootHome" "$ready" >"$E2E_ROOT/namespace.log" 2>&1 &
E2E_HIDE_PID=$!
e2e_wait_for "the mount namespace" test -s "$ready"
# The namespace's own root, taken from its process: --root=/ would keep the root of the test's own
# mounts, and with them the real folders; no --root at all would leave a chroot that the test runs in.
inNamespace=(nsenter "--target=$E2E_HIDE_PID" --mount --root --wd=/ --)
# Nothing runs unless the namespace shows the sandbox's folders in place of the real ones.
for place in root usr-local-share xdg-menus; do
    touch "$standard/$place/.in-namespace"
done
for place in "$rootHome" /usr/local/share /etc/xdg/menus; do
    "${inNamespace[@]}" test -e "$place/.in-namespace" || e2e_fail "the namespace does not show the sandbox at $place"
done

# What only root may enter, and the user's home, where the user plants its links as itself.
chmod 755 "$E2E_ROOT"
rootOnly=$E2E_ROOT/root-only
mkdir -p "$rootOnly"/{menu,desktop,merge,directories}
chmod -R 700 "$rootOnly"
user=$E2E_ROOT/user
mkdir -p "$user"
chown "$E2E_UNPRIVILEGED_ID:$E2E_UNPRIVILEGED_ID" "$user"
asUser=(setpriv --reuid="$E2E_UNPRIVILEGED_ID" --regid="$E2E_UNPRIVILEGED_ID" --clear-groups)
"${asUser[@]}" bash -c '
    set -e
    mkdir -p "$1/.local/share" "$1/.config/menus" "$1/share" "$1/xdg"
    ln -s "$2/menu" "$1/.local/share/applications"
    ln -s "$2/directories" "$1/.local/share/desktop-directories"
    ln -s "$2/merge" "$1/.config/menus/applications-merged"
    printf "XDG_DESKTOP_DIR=\"%s\"\n" "$2/desktop" >"$1/.config/user-dirs.dirs"' _ "$user" "$rootOnly" ||
    e2e_fail "the user could not plant its links"
listing() { find "$user" "$rootOnly" -printf '%p %y %u %m %l\n' | LC_ALL=C sort; }
before=$(listing)

# run_row ROW HOME ROOTS-HOME [VARIABLE=VALUE...]: installs and uninstalls as root with the user's
# XDG_DATA_DIRS and XDG_CONFIG_DIRS, HOME and the variables given; root's own files must land below
# ROOTS-HOME (as the test sees it, outside the namespace) and in the standard places of all users.
run_row() {
    local row=$1 home=$2 base=$3
    shift 3
    local menu=$base/.local/share/applications desktop=$base/Desktop
    local merge=$base/.config/menus/applications-merged directories=$base/.local/share/desktop-directories
    local environment=(env -i PATH=/usr/bin:/bin LANG="$E2E_LANG" HOME="$home" "$@"
        XDG_DATA_DIRS="$user/share:/usr/share" XDG_CONFIG_DIRS="$user/xdg:/etc/xdg"
        XDG_RUNTIME_DIR="$E2E_RUNTIME_DIR" FERRULE_PROGRAM_FILES="$E2E_PROGRAM_FILES"
        DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$E2E_BUS_ADDRESS")
    local destination=$E2E_PROGRAM_FILES/$row status=0
    mkdir -p "$destination"
    "${inNamespace[@]}" "${environment[@]}" "$tool" --medium "$E2E_MEDIUM" --destination "$destination" \
        --desktop-shortcut --accept-license >"$E2E_ROOT/$row.out" 2>"$E2E_ROOT/$row.err" || status=$?
    e2e_assert_eq 0 "$status" "$row: ferrule-install's exit status ($(cat "$E2E_ROOT/$row.err"))"
    e2e_assert_eq "$before" "$(listing)" "$row: the user's home and the folders only root may enter"
    # It says which folders of the environment it did not take, and why: the first level that fails.
    e2e_assert_grep "^ferrule-install: note: the first folder of \\\$XDG_DATA_DIRS, $user/share is not used, since it is not root's own \\($user: it belongs to uid $E2E_UNPRIVILEGED_ID, not to root\\)$" \
        "$E2E_ROOT/$row.err" "$row: the note on the all-users menu"
    local common=$standard/usr-local-share entry
    for entry in "$menu/$shortcutPath/$appName.desktop" "$menu/$shortcutPath/Uninstall.desktop" \
        "$desktop/$appName.desktop" "$common/applications/$shortcutPath/$appName.desktop" \
        "$merge/ferrule-Ferrule_20Examples-Hello-Hello.menu" "$directories/ferrule-Ferrule_20Examples.directory" \
        "$standard/xdg-menus/applications-merged/ferrule-Ferrule_20Examples-Hello-Hello.menu" \
        "$common/desktop-directories/ferrule-Ferrule_20Examples-Hello.directory"; do
        e2e_assert_file "$entry" "$row: root's file in root's place"
    done
    e2e_assert_mode "$desktop/$appName.desktop" 755 "$row: the desktop entry"

    # The uninstaller, as root with the same environment, removes root's files and nothing of the user's.
    local target=$destination/$appName
    (cd "$target" && exec "${inNamespace[@]}" "${environment[@]}" "$target/uninstall") >"$E2E_OUT" 2>"$E2E_ERR" &
    E2E_PID=$!
    e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
    e2e_answer_box alt+y
    e2e_wait_box "Uninstall $appName" "$appName has been removed."
    e2e_answer_box Return
    e2e_expect_exit 0
    e2e_assert_no_file "$target" "$row: the installed folder after the uninstallation"
    e2e_assert_eq "" "$(find "$standard" "$base" -name '*.desktop' -o -name '*.menu' -o -name '*.directory')" \
        "$row: root's entries after the uninstallation"
    e2e_assert_eq "$before" "$(listing)" "$row: the user's home and the folders only root may enter, after it"
}

# The user's HOME alone: root's home is that of the password database.
run_row home "$user" "$standard/root"
# Root's own HOME, the user's XDG_DATA_HOME and XDG_CONFIG_HOME: the places below root's HOME.
ownHome=$E2E_ROOT/own-home
mkdir -p "$ownHome"
run_row variables "$ownHome" "$ownHome" XDG_DATA_HOME="$user/.local/share" XDG_CONFIG_HOME="$user/.config"
e2e_pass
