#!/usr/bin/env bash
# The uninstaller that the example medium ships (the build's ferrule-uninstall, which needs no wx,
# Xerces-C or ICU by ldd), started from its menu entry as a desktop starts it: through GIO, by the
# entry's Exec line and Path.
# Road 1: the default destination, made after the create question, and a file of the user's put
# into the installed bin/. After Yes every installed file, shortcut and menu folder is gone, the
# user's file stays with its folders, the final message names the folder that still holds it, and
# the exit status is 1; the uninstaller took the record with it, and a copy put back into the
# installed folder refuses cleanly (status 2, nothing changed).
# Road 2, in a fresh home: install and uninstall leave the sandbox exactly as it was before, by a
# listing of every path with its type and mode (the destination folder exists beforehand: what
# the create question makes is the page's, not the installation's); the final message says
# removed, status 0.
# Road 3: a record that names a desktop entry and an empty folder outside every menu and desktop
# folder is refused before the question (status 2), and nothing is removed, neither those two nor
# anything of the installation.
# Road 4: while the question is open, the install base is renamed and a link to a look-alike copy
# put in its place. After Yes the uninstaller says that the installed folder is no longer the one
# it checked and removes nothing (status 2): both trees and every desktop entry stay.
source "$(dirname "$0")/lib.sh"
e2e_begin

uninstaller=$E2E_PROGRAMS_DIR/ferrule-uninstall
[[ -x $uninstaller ]] || e2e_fail "uninstaller not built: $uninstaller"
libraries=$(ldd "$uninstaller" | awk '{ print $1 }')
foreign=$(grep -E '^lib(wx_|xerces-c|icu)' <<<"$libraries" | tr '\n' ' ') || true
[[ -z $foreign ]] || e2e_fail "the uninstaller needs libraries a desktop may lack: $foreign"
grep -qx 'libgtk-3\.so\.0' <<<"$libraries" || e2e_fail "the uninstaller does not use GTK 3: $libraries"

e2e_medium
cmp -s "$E2E_MEDIUM/uninstall" "$uninstaller" || e2e_fail "the medium's uninstall is not $uninstaller"
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
shortcutPath=$(e2e_key_value ShortcutPath)
e2e_install_paths
uninstallId="${shortcutPath//\\/-}-Uninstall.desktop"
removed="$appName has been removed"

# installByKeyboard: the whole road with the options as offered (desktop entry on), the launch
# option off; the create question is answered Yes when the destination is missing.
installByKeyboard() {
    local create=0
    [[ -d $E2E_DESTINATION ]] || create=1
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_set_check "$caption" "Launch after installed?" off
    e2e_key alt+f
    if ((create)); then
        e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
        e2e_answer_box alt+y
    fi
    e2e_wait_box "$caption" "The installation has been successfully completed."
    e2e_answer_box Return
    e2e_expect_exit 0
}

# uninstallFromMenu SHOT: starts the menu's Uninstall entry as the installing user, answers its
# question Yes and its final message OK; sets `final` to the final message and E2E_STATUS.
uninstallFromMenu() {
    e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "$uninstallId"
    e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
    e2e_assert_eq "Remove $appName and its shortcuts?" "$E2E_UI" "the question"
    e2e_shot "$1-question"
    e2e_answer_box alt+y
    e2e_wait_box "Uninstall $appName" "$removed"
    final=$E2E_UI
    e2e_shot "$1-final"
    e2e_answer_box Return
    e2e_wait_exit
}

# Every path of the sandbox that an installation could touch, with its type and mode.
listing() {
    (cd "$E2E_ROOT" && find home system programs -printf '%p %y %m\n' | LC_ALL=C sort)
}

# ---- road 1: a file of the user's stays -----------------------------------------------------------
installByKeyboard
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
mapfile -t installedFiles < <(cd "$E2E_TARGET" && find . -type f | LC_ALL=C sort)
mapfile -t shortcuts < <(find "$E2E_HOME" "$E2E_SYSTEM_DATA" -name '*.desktop' | LC_ALL=C sort)
e2e_assert_eq 5 "${#shortcuts[@]}" "desktop entries written: ${shortcuts[*]}"
echo "my notes" >"$E2E_TARGET/bin/notes.txt"

uninstallFromMenu user-file
e2e_assert_eq 1 "$E2E_STATUS" "the uninstaller's exit status with a file of the user's left"
e2e_assert_eq "$removed, except for what is listed here.

Still there, with files that the installation did not put there:
$E2E_TARGET/bin still holds notes.txt" "$final" "the final message"
for file in "${installedFiles[@]}"; do
    e2e_assert_no_file "$E2E_TARGET/${file#./}" "an installed file after the uninstallation"
done
for entry in "${shortcuts[@]}"; do e2e_assert_no_file "$entry" "a desktop entry after the uninstallation"; done
e2e_assert_eq "my notes" "$(cat "$E2E_TARGET/bin/notes.txt")" "the user's file"
e2e_assert_eq "$E2E_TARGET $E2E_TARGET/bin $E2E_TARGET/bin/notes.txt" "$(find "$E2E_TARGET" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" \
    "what is left of the installed folder"
# The menu folders were the installation's: none was there before.
e2e_assert_no_file "$E2E_DATA_HOME/applications" "the user's menu folder"
e2e_assert_no_file "$E2E_SYSTEM_DATA/applications" "the all-users menu folder"
e2e_assert_file "$E2E_DESKTOP" "the desktop folder, which was there before"

# The uninstaller removed itself with the record: a copy put back finds nothing to remove.
cp "$uninstaller" "$E2E_TARGET/uninstall"
before=$(listing)
e2e_start_in "$E2E_TARGET" "$E2E_TARGET/uninstall"
e2e_wait_box Uninstall "Cannot uninstall: $E2E_TARGET holds no record of an installation."
e2e_shot second-run
e2e_answer_box Return
e2e_expect_exit 2
e2e_assert_eq "$before" "$(listing)" "the sandbox after the second run"

# ---- road 2: the file system exactly as before ----------------------------------------------------
rm -rf "$E2E_HOME" "$E2E_PROGRAM_FILES" "$E2E_SYSTEM_DATA"
mkdir -p "$E2E_DATA_HOME" "$E2E_CONFIG_HOME" "$E2E_CACHE_HOME" "$E2E_SYSTEM_DATA" "$E2E_DESKTOP" "$E2E_DESTINATION"
before=$(listing)
installByKeyboard
e2e_assert_file "$E2E_TARGET/.ferrule-manifest" "the record"
uninstallFromMenu fresh
e2e_assert_eq 0 "$E2E_STATUS" "the uninstaller's exit status"
e2e_assert_eq "$removed." "$final" "the final message"
difference=$(diff <(echo "$before") <(listing) | grep '^[<>]' | head -20) || true
[[ -z $difference ]] || e2e_fail "the sandbox differs from before the installation ('<' before, '>' after): $difference"

# ---- road 3: a record that leads outside every menu and desktop folder ----------------------------
installByKeyboard
anywhere=$E2E_ROOT/anywhere
mkdir -p "$anywhere/emptydir"
cp "$E2E_USER_MENU/$appName.desktop" "$anywhere/important.desktop"
cp "$E2E_TARGET/.ferrule-manifest" "$E2E_ROOT/record.clean"
printf 'shortcut %s\nouter-folder %s\n' "$anywhere/important.desktop" "$anywhere/emptydir" \
    >>"$E2E_TARGET/.ferrule-manifest"
before=$(listing)
e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "$uninstallId"
e2e_wait_box Uninstall "Cannot uninstall: the record of the installation leads where this uninstaller removes nothing."
e2e_assert_match "shortcut $anywhere/important.desktop: not in a menu or desktop folder of this user" "$E2E_UI" \
    "the refusal"
e2e_assert_match "outer-folder $anywhere/emptydir: neither a folder that holds the installed folder" "$E2E_UI" \
    "the refusal"
e2e_shot refused-record
e2e_answer_box Return
e2e_wait_exit
e2e_assert_eq 2 "$E2E_STATUS" "the uninstaller's exit status for a refused record"
e2e_assert_file "$anywhere/important.desktop" "the desktop entry outside every menu"
e2e_assert_file "$anywhere/emptydir" "the empty folder outside every menu"
e2e_assert_eq "$before" "$(listing)" "the sandbox after the refusal"

# ---- road 4: the installed folder swapped while the question is open ------------------------------
cp "$E2E_ROOT/record.clean" "$E2E_TARGET/.ferrule-manifest"
real=$E2E_ROOT/programs.real
lookalike=$E2E_ROOT/lookalike
e2e_start_in "$E2E_ROOT" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "$uninstallId"
e2e_wait_box "Uninstall $appName" "Remove $appName and its shortcuts?"
mv "$E2E_PROGRAM_FILES" "$real"
cp -a "$real" "$lookalike"
ln -s "$lookalike" "$E2E_PROGRAM_FILES"
before=$(listing; cd "$E2E_ROOT" && find programs.real lookalike -printf '%p %y %m\n' | LC_ALL=C sort)
e2e_answer_box alt+y
e2e_wait_box "Uninstall $appName" "Cannot uninstall: $E2E_TARGET is no longer the folder that was checked"
e2e_assert_match "It was moved or replaced while the question was open." "$E2E_UI" "the refusal after the swap"
e2e_shot swapped-folder
e2e_answer_box Return
e2e_wait_exit
e2e_assert_eq 2 "$E2E_STATUS" "the uninstaller's exit status after the swap"
e2e_assert_eq "$before" "$(listing; cd "$E2E_ROOT" && find programs.real lookalike -printf '%p %y %m\n' | LC_ALL=C sort)" \
    "the sandbox and both trees after the swap"
e2e_assert_installed "$E2E_MEDIUM" "${E2E_TARGET/#$E2E_PROGRAM_FILES/$real}"
e2e_pass
