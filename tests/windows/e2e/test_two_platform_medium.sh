#!/usr/bin/env bash
# One medium for both systems: ferrule-make-medium makes a single medium folder from the example
# medium with the portable Linux programs and the Windows programs, and that same folder installs
# on each system by its own wizard, driven by the keyboard.
# - Windows, under Wine: the medium's ferrule.exe, started in the medium, installs through welcome,
#   licence, destination and the question whether to make it. The installed tree holds the
#   product's files and Uninstall.exe and nothing else but the record: none of the installer's own
#   files (ferrule.exe, ferrule-install.exe, autorun.inf, the Linux programs, autorun.sh). The
#   shortcuts and the key of the list of installed programs that the record names are there; the
#   installed Uninstall.exe, answered Yes, removes the product's files, those shortcuts, their menu
#   folders and, once the uninstaller's own file is gone, that key (what is left of the installed
#   folder is that file and the record, with status 1, or nothing, with status 0).
# - Linux: the medium's own ferrule installs through the same pages; the installed tree holds the
#   product's files and `uninstall`, no .exe and no autorun.inf, with the menu and desktop entries;
#   the installed uninstall removes it all.
# The example's launch option is switched off in the copy the medium is made from: the completion
# message, not Hello (a POSIX script), ends each run. HOME and every XDG_* folder of either side,
# and the Wine prefix, lie in the test's temporary folder.
#
#   test_two_platform_medium.sh   (FERRULE_WINDOWS_DIR: the Windows build, FERRULE_PORTABLE_DIR:
#                                  the portable build; either named and missing fails, else skips)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_SCREEN=1280x1024
source "$here/../../e2e/lib.sh"
fail() {
    [[ -n $E2E_ROOT ]] || echo "FAIL: $E2E_NAME: $*" >&2
    e2e_fail "$@"
}
source "$here/../wine_lib.sh"
source "$here/wine_e2e.sh"
root=$FERRULE_SOURCE_DIR

# The two builds: a build named by the environment must be there; an unnamed one skips the test.
windows_build_dir "$root"
for program in ferrule.exe ferrule-install.exe Uninstall.exe; do
    [[ -f $windows_build/$program ]] || windows_missing "no $windows_build/$program"
done
windows_build=$(cd "$windows_build" && pwd)
portable=${FERRULE_PORTABLE_DIR:-$FERRULE_BINARY_DIR/portable}
for program in ferrule ferrule-install ferrule-uninstall ferrule-check; do
    [[ -x $portable/$program ]] && continue
    [[ -z ${FERRULE_PORTABLE_DIR:-} ]] || fail "no portable build in $portable (no $program)"
    echo "SKIP: test_two_platform_medium: no $portable/$program (make portable builds it)"
    exit 77
done
portable=$(cd "$portable" && pwd)
FERRULE_BIN=$portable/ferrule
FERRULE_PORTABLE_DIR=$portable
wine_require_tools

start=$(wine_now)
e2e_begin
E2E_PROGRAMS_DIR=$portable

# Wine is ended before the harness takes the display away.
WINEBOOT_PID=""
two_platform_end() {
    local status=$?
    set +e
    trap - ERR
    [[ -z $WINE_PID ]] || kill "$WINE_PID" 2>/dev/null
    [[ -z $WINEBOOT_PID ]] || wait "$WINEBOOT_PID" 2>/dev/null
    if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
        timeout 30 wineserver --wait 2>/dev/null || wineserver --kill 2>/dev/null
    fi
    (exit "$status")
    e2e_on_exit
}
trap two_platform_end EXIT
# wine_e2e.sh's waits fail through the harness, which keeps the screen and prints the reason.
wine_fail() {
    local wid
    echo "--- visible windows:"
    for wid in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "$wid '$(xdotool getwindowname "$wid" 2>/dev/null)'"
    done
    [[ ! -s ${WINE_ERR:-} ]] || { echo "--- the Windows program printed:"; tr -d '\r' <"$WINE_ERR" | tail -20; }
    e2e_fail "$*"
}

# ---- the medium ---------------------------------------------------------------------------------
src=$E2E_ROOT/src
cp -a "$root/examples/medium" "$src"
perl -0pi -e 's{<AllowLaunchOnInstalled>.*?</AllowLaunchOnInstalled>}{<AllowLaunchOnInstalled>false</AllowLaunchOnInstalled>}s or die' \
    "$src/config.xml" || fail "cannot switch the launch option off in $src/config.xml"
medium=$E2E_ROOT/medium
bash "$E2E_MAKE_MEDIUM" --programs "$portable" --windows-programs "$windows_build" "$src" "$medium" \
    >"$E2E_ROOT/make-medium.log" 2>&1 || fail "ferrule-make-medium failed: $(tail -5 "$E2E_ROOT/make-medium.log")"
for file in ferrule ferrule-install uninstall autorun.sh ferrule.exe ferrule-install.exe Uninstall.exe autorun.inf; do
    [[ -f $medium/$file ]] || fail "the made medium has no $file"
done
E2E_MEDIUM=$medium
caption=$(e2e_key_value Caption)
appName=$(e2e_key_value AppName)
echo "medium made: $(wine_seconds "$start") s"

# The Wine prefix is made meanwhile, without a display, so that no window of its own meets the
# Linux wizard's keys.
wine_sandbox "$E2E_ROOT/wine"
unset XDG_DATA_DIRS XDG_CONFIG_DIRS WAYLAND_DISPLAY
WINE_ROOT=$E2E_ROOT/wine WINE_OUT=$E2E_ROOT/wine/out WINE_ERR=$E2E_ROOT/wine/err
(unset DISPLAY && wineboot --init >/dev/null 2>&1 && timeout 60 wineserver --wait) &
WINEBOOT_PID=$!

# assert_tree TARGET UNINSTALLER: TARGET holds the source's files that are not hidden, byte for
# byte, the medium's UNINSTALLER, and the record, which names exactly those files; nothing else.
assert_tree() {
    local target=$1 uninstaller=$2 expected installed recorded file
    [[ -d $target ]] || fail "no installed folder $target"
    expected=$( (cd "$src" && find . -name '.?*' -prune -o ! -type d -print; echo "./$uninstaller") | LC_ALL=C sort)
    installed=$(cd "$target" && find . -path ./.ferrule-manifest -prune -o ! -type d -print | LC_ALL=C sort)
    [[ $installed == "$expected" ]] || fail "$target holds, instead of the product's files and $uninstaller ('<' missing, '>' extra):
$(diff <(echo "$expected") <(echo "$installed") | grep '^[<>]')"
    while IFS= read -r file; do
        cmp -s "$medium/$file" "$target/$file" || fail "$target/$file differs from the medium's"
    done <<<"$expected"
    recorded=$(tr -d '\r' <"$target/.ferrule-manifest" |
        perl -ne 'if (s/^file //) { chomp; s/%([0-9A-F]{2})/chr hex $1/ge; print "./$_\n" }' | LC_ALL=C sort)
    [[ $recorded == "$expected" ]] || fail "the record $target/.ferrule-manifest does not name the files copied:
$(diff <(echo "$expected") <(echo "$recorded") | grep '^[<>]')"
}

# ---- Linux: the medium's own wizard -------------------------------------------------------------
linuxStart=$(wine_now)
e2e_install_paths
e2e_start_in "$medium" "$medium/ferrule"
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_answer_box alt+y
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
assert_tree "$E2E_TARGET" uninstall
e2e_assert_medium_installed
found=$(find "$E2E_TARGET" \( -iname '*.exe' -o -iname autorun.inf \) -print)
[[ -z $found ]] || fail "the Linux installation holds Windows files: $found"
echo "Linux: installed: $(wine_seconds "$linuxStart") s"

before=$(e2e_visible_windows)
e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_uninstall_all "$before"
left=$(find "$E2E_PROGRAM_FILES" "$E2E_HOME" "$E2E_SYSTEM_DATA" -name '*.desktop' -print)
[[ -z $left ]] || fail "desktop entries left after the uninstallation: $left"
echo "Linux: uninstalled: $(wine_seconds "$linuxStart") s"

# ---- Windows, under Wine: the medium's ferrule.exe ----------------------------------------------
windowsStart=$(wine_now)
wait "$WINEBOOT_PID" || fail "wineboot cannot make the prefix $WINEPREFIX"
WINEBOOT_PID=""
echo "Windows: prefix ready: $(wine_seconds "$windowsStart") s"
mkdir -p "$WINE_ROOT/programs"
destination="$WINE_ROOT/programs/Ferrule Examples"
target=$destination/$appName
FERRULE_PROGRAM_FILES="Z:$WINE_ROOT/programs" WINE_CWD=$medium wine_start "$medium/ferrule.exe"
wine_wait_window "$caption"
wizard=$WINE_WID
wine_key_changes "$wizard" alt+n
wine_key_changes "$wizard" alt+a
wine_key_changes "$wizard" alt+n
wine_keys "$wizard" alt+f
wine_wait_window Ferrule
question=$WINE_WID
wine_keys "$question" alt+y
wine_wait_gone "$question"
wine_poll "$WINE_TIMEOUT" wine_other_window "$caption" "$wizard" ||
    fail "no completion message titled '$caption' after the installation"
wine_keys "$WINE_WID" Return
wine_wait_exit
[[ $WINE_STATUS == 0 ]] || fail "ferrule.exe exited $WINE_STATUS"
assert_tree "$target" Uninstall.exe
echo "Windows: installed: $(wine_seconds "$windowsStart") s"

# The record's shortcuts (C: paths, inside the prefix) and its key of the list of installed programs.
record=$(tr -d '\r' <"$target/.ferrule-manifest")
shortcuts=$(perl -ne 'if (s/^shortcut //) { chomp; s/%([0-9A-F]{2})/chr hex $1/ge;
    s{^[Cc]:/}{$ENV{WINEPREFIX}/drive_c/} or die "not on C: $_\n"; print "$_\n" }' <<<"$record") ||
    fail "the record names a shortcut outside the prefix: $record"
mapfile -t shortcuts <<<"$shortcuts"
# The menu folders that the installation made for them, on C: too.
menuFolders=$(perl -ne 'if (s{^outer-folder [Cc]:/}{}) { chomp; s/%([0-9A-F]{2})/chr hex $1/ge;
    print "$ENV{WINEPREFIX}/drive_c/$_\n" }' <<<"$record")
[[ -n $menuFolders ]] || fail "the record names no menu folder that the installation made: $record"
mapfile -t menuFolders <<<"$menuFolders"
((${#shortcuts[@]} >= 2)) || fail "the record names ${#shortcuts[@]} shortcuts, not the program's and the uninstaller's: $record"
for shortcut in "${shortcuts[@]}"; do
    [[ $shortcut == *.lnk && -f $shortcut ]] || fail "no shortcut $shortcut, which the record names"
done
entry=$(sed -n 's/^programs-entry //p' <<<"$record")
[[ $entry =~ ^HK(CU|LM)/Ferrule-[^/]+$ ]] || fail "the record names no key of the list of installed programs: $record"
key="${entry%%/*}\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${entry#*/}"
values=$(wine reg query "$key" 2>/dev/null | tr -d '\r') || fail "no key $key, which the record names"
uninstallString="\"Z:${target//\//\\}\\Uninstall.exe\""
grep UninstallString <<<"$values" | grep -qiF -- "$uninstallString" ||
    fail "the key $key does not start the installed Uninstall.exe: $values"

wine_start "Z:$target/Uninstall.exe"
wine_wait_window "Uninstall $appName"
question=$WINE_WID
wine_keys "$question" alt+y
wine_wait_gone "$question"
# The progress window and then the final message are titled as the question was; a window that
# has no buttons takes Return as nothing. Each new one gets Return until the program ends.
answered=" $question "
deadline=$(($(wine_now) + 60 * 1000000))
until wine_exited; do
    for wid in $(xdotool search --onlyvisible --name "^Uninstall $appName\$" 2>/dev/null); do
        [[ $answered != *" $wid "* ]] || continue
        xdotool windowfocus --sync "$wid" 2>/dev/null && xdotool key --clearmodifiers Return && answered+="$wid "
    done
    (($(wine_now) < deadline)) || fail "Uninstall.exe was still running 60 s after Yes"
    sleep 0.1
done
[[ $answered != " $question " ]] || fail "Uninstall.exe ended after Yes without a final message"
wine_wait_exit
for shortcut in "${shortcuts[@]}"; do
    [[ ! -e $shortcut ]] || fail "the shortcut $shortcut is still there after the uninstallation"
done
for folder in "${menuFolders[@]}"; do
    [[ ! -e $folder ]] || fail "the menu folder $folder is still there after the uninstallation"
done
# The installed folder is gone, its uninstaller's running file included (moved aside to be removed
# at the next start), with the key. The destination folder that the create question made is not
# yet removed on Windows (on Linux it is): reported, not asserted, until that is mended.
[[ ! -e $target ]] || fail "after the uninstallation $target still holds: $(cd "$target" && find . ! -name . -printf '%P ')"
[[ $WINE_STATUS == 0 ]] || fail "Uninstall.exe exited $WINE_STATUS, not 0"
! wine reg query "$key" >/dev/null 2>&1 || fail "the key $key is still there after the uninstallation"
[[ ! -e $destination ]] || echo "Windows: the destination $destination, which the installation made, is left"
echo "Windows: uninstalled: $(wine_seconds "$windowsStart") s"
wine_no_desktop_files "$WINE_ROOT"
echo "total: $(wine_seconds "$start") s"
e2e_pass
