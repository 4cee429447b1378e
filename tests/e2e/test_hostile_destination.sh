#!/usr/bin/env bash
# Root installs into a destination that an ordinary user (nobody) owns and has prepared, and from
# a medium with a link to a file that only root may read. Nothing is written, made or changed
# outside the installation, nothing outside the medium is read, and the user's own files are
# kept aside:
# - link-as-target: dest/Hello is the user's link to a system folder. The box says the folder is
#   "a symbolic link, not followed" and names every file; the system folder is untouched, no menu
#   entry is written; status 1;
# - links-inside: dest/Hello is a real folder with the user's links bin -> the system folder and
#   uninstall -> a root-only file (the medium has no uninstall), the user's own LICENSE.txt, and a
#   record of the user's that names a file of root's; the medium's notes.txt leads to a root-only
#   file outside it. bin/hello is refused with the link reason and notes.txt with "leads out of
#   the medium: not installed"; the user's record is replaced, and the box says so; the user's
#   LICENSE.txt is moved into .ferrule-kept, and the box says so; the root-only files keep their
#   modes and bytes and nothing of them is installed; status 1;
# - kept-complete: dest/Hello holds only the user's LICENSE.txt: the installation completes, the
#   completion message says that one file was moved aside and where; status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
((EUID == 0)) || e2e_skip "installing as root into another user's folder needs root"
e2e_begin

user=65534
userName=$(id -nu "$user")
system="$E2E_ROOT/system-folder"
mkdir -p "$system"
printf 'the system keeps this\n' >"$system/keep.txt"
printf 'root:secret-hash\n' >"$E2E_ROOT/shadow"
chmod 600 "$E2E_ROOT/shadow"
printf 'TOP SECRET of root\n' >"$E2E_ROOT/root-secret"
chmod 600 "$E2E_ROOT/root-secret"
printf '[Desktop Entry]\nType=Application\nName=Important\nExec=/bin/true\n' >"$E2E_ROOT/important.desktop"

# user_destination NAME: a fresh destination folder owned by the user; prints its path.
user_destination() {
    local dest="$E2E_ROOT/$1"
    mkdir -p "$dest"
    chown "$user:$user" "$dest"
    echo "$dest"
}

# as_user_file PATH CONTENTS: a file of the user's.
as_user_file() {
    mkdir -p "$(dirname "$1")"
    printf '%s' "$2" >"$1"
    chown -h "$user:$user" "$1"
}

# install_into DESTINATION: walks a fresh installer to the location page, types DESTINATION,
# unticks the launch option and presses Finish.
install_into() {
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_set_destination "$caption" "$1"
    e2e_set_check "$caption" "Launch after installed?" off
    e2e_key alt+f
}

# assert_box_has TEXT: the box's text holds the line TEXT.
assert_box_has() {
    grep -Fxq -- "$1" <<<"$E2E_UI" || e2e_fail "the box has no line '$1'; it says: $E2E_UI"
}

system_before=$(find "$system" -printf '%P %s %m %U\n' | LC_ALL=C sort)
assert_outside_untouched() {
    e2e_assert_eq "$system_before" "$(find "$system" -printf '%P %s %m %U\n' | LC_ALL=C sort)" "the system folder"
    e2e_assert_eq "600 root:secret-hash" "$(stat -c %a "$E2E_ROOT/shadow") $(cat "$E2E_ROOT/shadow")" "the root-only file"
    e2e_assert_eq "600" "$(stat -c %a "$E2E_ROOT/root-secret")" "the mode of the root-only file outside the medium"
}

echo "row: link-as-target"
e2e_medium
caption=$(e2e_key_value Caption)
dest=$(user_destination link-as-target)
ln -s "$system" "$dest/Hello"
chown -h "$user:$user" "$dest/Hello"
e2e_install_paths "$dest"
install_into "$dest"
e2e_wait_box Error "The installation is incomplete."
e2e_shot link-as-target
files=$(cd "$E2E_MEDIUM" && find . -type f | wc -l)
assert_box_has "$files files were not copied."
assert_box_has "1 folder problem."
assert_box_has "$E2E_TARGET: cannot make the installation folder: a symbolic link, not followed; nothing is installed, and no menu entry is written"
assert_box_has "$E2E_MEDIUM/bin/hello: cannot create folder $E2E_TARGET: a symbolic link, not followed"
e2e_answer_box Return
e2e_expect_exit 1
assert_outside_untouched
e2e_assert_eq "" "$(find "$E2E_HOME" "$E2E_SYSTEM_DATA" -name '*.desktop')" "menu and desktop entries"

echo "row: links-inside"
e2e_medium
rm "$E2E_MEDIUM/uninstall"
ln -s "$E2E_ROOT/root-secret" "$E2E_MEDIUM/notes.txt"
dest=$(user_destination links-inside)
e2e_install_paths "$dest"
mkdir "$E2E_TARGET"
chown "$user:$user" "$E2E_TARGET"
ln -s "$system" "$E2E_TARGET/bin"
ln -s "$E2E_ROOT/shadow" "$E2E_TARGET/uninstall"
chown -h "$user:$user" "$E2E_TARGET/bin" "$E2E_TARGET/uninstall"
as_user_file "$E2E_TARGET/LICENSE.txt" $'the user\'s own licence\n'
as_user_file "$E2E_TARGET/.ferrule-manifest" \
    $'ferrule-manifest 1\napp Hello\nfile LICENSE.txt\nshortcut '"$E2E_ROOT"$'/important.desktop\n'
install_into "$dest"
e2e_wait_box Error "The installation is incomplete."
e2e_shot links-inside
assert_box_has "2 files were not copied."
assert_box_has "1 problem with the record for the uninstaller."
hostile_box_line "$E2E_MEDIUM/bin/hello" "cannot create folder $(e2e_regex_escape "$E2E_TARGET/bin"): a symbolic link, not followed"
hostile_box_line "$E2E_MEDIUM/notes.txt" "leads out of the medium: not installed"
assert_box_has "$E2E_TARGET/.ferrule-manifest: the record of an earlier installation is replaced, since it belongs to another user, $userName (uid $user), not to you or to root: the uninstaller will not know the files that it named"
assert_box_has "1 file that was already in $E2E_TARGET has been moved aside into $E2E_TARGET/.ferrule-kept, at the same place within it; the uninstaller puts it back."
e2e_answer_box Return
e2e_expect_exit 1
assert_outside_untouched
[[ -L $E2E_TARGET/bin && -L $E2E_TARGET/uninstall ]] || e2e_fail "the user's links were replaced or removed"
e2e_assert_eq "the user's own licence" "$(cat "$E2E_TARGET/.ferrule-kept/LICENSE.txt")" "the user's licence, kept aside"
cmp -s "$E2E_MEDIUM/LICENSE.txt" "$E2E_TARGET/LICENSE.txt" || e2e_fail "the medium's LICENSE.txt was not installed"
e2e_assert_eq "0 root" "$(stat -c '%u %U' "$E2E_TARGET/.ferrule-manifest")" "the owner of the record"
if grep -q important "$E2E_TARGET/.ferrule-manifest"; then
    e2e_fail "the user's record was merged: $(cat "$E2E_TARGET/.ferrule-manifest")"
fi
e2e_assert_grep '^kept LICENSE\.txt$' "$E2E_TARGET/.ferrule-manifest" "the record of the file kept aside"
if grep -rqs "TOP SECRET" "$dest"; then
    e2e_fail "the root-only file outside the medium was copied into the installation"
fi
e2e_assert_no_file "$E2E_TARGET/notes.txt" "the link that leads out of the medium, installed"

echo "row: kept-complete"
e2e_remove_installation
e2e_medium
dest=$(user_destination kept-complete)
e2e_install_paths "$dest"
mkdir "$E2E_TARGET"
chown "$user:$user" "$E2E_TARGET"
as_user_file "$E2E_TARGET/LICENSE.txt" $'the user\'s own licence\n'
install_into "$dest"
completion="The installation has been successfully completed."
e2e_wait_box "$caption" "$completion"
e2e_shot kept-complete
e2e_assert_eq "$completion

1 file that was already in $E2E_TARGET has been moved aside into $E2E_TARGET/.ferrule-kept, at the same place within it; the uninstaller puts it back.
LICENSE.txt" "$E2E_UI" "the completion message"
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET" .ferrule-kept/LICENSE.txt
e2e_assert_eq "the user's own licence" "$(cat "$E2E_TARGET/.ferrule-kept/LICENSE.txt")" "the user's licence, kept aside"
e2e_pass
