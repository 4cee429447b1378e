#!/usr/bin/env bash
# The wizard on Windows, under Wine, driven by the keyboard: the example medium installed through
# welcome, licence (Agree), destination and the question whether to make it (Yes), to the
# completion message. The medium's files are installed byte for byte (hidden ones left out) beside
# the record, which names them. Rows: the destination as the page offers it (the install base of
# FERRULE_PROGRAM_FILES, a folder of the temporary one, shown with backslashes), and one typed
# with '/' between its names. Each step waits on a window or on the wizard's picture changing.
#
#   test_install_example.sh     (FERRULE_WINDOWS_DIR: the Windows build, default build/windows)
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e.sh"
root=$WINE_SOURCE_DIR
wine_programs ferrule.exe
ferrule=$WINE_PROGRAMS/ferrule.exe

wine_begin
medium=$WINE_ROOT/medium
caption="Hello Setup"
appName=Hello

# Each row: its name, and the destination typed into the field (empty: the one offered).
rows=(
    "offered|"
    "typed-with-slashes|Z:$WINE_ROOT/typed/Example Programs"
)
# The medium's files, hidden ones left out, byte for byte in $target; nothing else but the record,
# which names them.
assert_installed() {
    [[ -d $target ]] || wine_fail "$name: no installed folder $target"
    expected=$(cd "$medium" && find . -name '.?*' -prune -o ! -type d -print | LC_ALL=C sort)
    installed=$(cd "$target" && find . -path ./.ferrule-manifest -prune -o ! -type d -print | LC_ALL=C sort)
    [[ $installed == "$expected" ]] || wine_fail "$name: $target holds, instead of the medium's files:
$(diff <(echo "$expected") <(echo "$installed") | grep '^[<>]')"
    while IFS= read -r file; do
        cmp -s "$medium/$file" "$target/$file" || wine_fail "$name: $target/$file differs from the medium's"
    done <<<"$expected"
    [[ $(head -1 "$target/.ferrule-manifest" | tr -d '\r') == "ferrule-manifest "* ]] ||
        wine_fail "$name: $target/.ferrule-manifest does not start as a record"
    recorded=$(tr -d '\r' <"$target/.ferrule-manifest" |
        perl -ne 'if (s/^file //) { chomp; s/%([0-9A-F]{2})/chr hex $1/ge; print "./$_\n" }' | LC_ALL=C sort)
    [[ $recorded == "$expected" ]] || wine_fail "$name: the record does not name the files copied:
$(diff <(echo "$expected") <(echo "$recorded") | grep '^[<>]')"
}

wine_completion_or_error() {
    if wine_find_window Error; then
        WINE_WID=error
        return 0
    fi
    wine_other_window "$@"
}

for row in "${rows[@]}"; do
    IFS='|' read -r name typed <<<"$row"
    echo "row: $name"
    rm -rf "$medium" "$WINE_ROOT/programs" "$WINE_ROOT/typed"
    cp -a "$root/examples/medium" "$medium"
    # The completion message, not the program (a POSIX script on this medium), ends the run.
    perl -0pi -e 's{<AllowLaunchOnInstalled>.*?</AllowLaunchOnInstalled>}{<AllowLaunchOnInstalled>false</AllowLaunchOnInstalled>}s or die' \
        "$medium/config.xml" || wine_fail "cannot switch the launch option off in $medium/config.xml"
    if [[ -z $typed ]]; then
        destination="$WINE_ROOT/programs/Ferrule Examples"
    else
        destination=${typed#Z:}
    fi
    target=$destination/$appName
    # The install base is there, as %LOCALAPPDATA%\Programs is; the destination below it is not.
    mkdir -p "$WINE_ROOT/programs" "$(dirname "$destination")"

    start=$(wine_now)
    FERRULE_PROGRAM_FILES="Z:$WINE_ROOT/programs" WINE_CWD=$medium wine_start "$ferrule"
    wine_wait_window "$caption"
    wizard=$WINE_WID
    echo "  wizard shown: $(wine_seconds "$start") s"
    wine_key_changes "$wizard" alt+n
    wine_key_changes "$wizard" alt+a
    wine_key_changes "$wizard" alt+n
    echo "  destination page: $(wine_seconds "$start") s"
    if [[ -n $typed ]]; then
        wine_key_changes "$wizard" ctrl+a
        wine_type "$wizard" "$typed"
    fi
    wine_keys "$wizard" alt+f
    wine_wait_window Ferrule
    question=$WINE_WID
    [[ ! -e $destination ]] || wine_fail "the destination $destination was made before the question"
    wine_keys "$question" alt+y
    wine_wait_gone "$question"
    # The completion message, or the error box of an incomplete installation.
    wine_poll "$WINE_TIMEOUT" wine_completion_or_error "$caption" "$wizard" ||
        wine_fail "no completion message titled '$caption' after the installation"
    incomplete=""
    if [[ $WINE_WID == error ]]; then
        # Its text cannot be read here: the screen at this moment goes to incomplete.png.
        import -window root "$WINE_ROOT/incomplete.png" 2>/dev/null || true
        incomplete=yes
        wine_find_window Error
    fi
    echo "  installed: $(wine_seconds "$start") s"
    wine_keys "$WINE_WID" Return
    wine_wait_exit
    echo "  ended: $(wine_seconds "$start") s"
    assert_installed
    [[ -z $incomplete ]] || wine_fail "$name: the installation reported problems in an error box (its screen: incomplete.png; the files were installed)"
    [[ $WINE_STATUS == 0 ]] || wine_fail "$name: the wizard exited $WINE_STATUS: $(tr -d '\r' <"$WINE_ERR" | tail -5)"
done
wine_pass
