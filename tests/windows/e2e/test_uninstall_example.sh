#!/usr/bin/env bash
# The uninstaller on Windows, under Wine, driven by the keyboard: the example medium installed by
# ferrule-install.exe with Uninstall.exe on the medium, then Uninstall.exe started from the
# installed folder. Rows: No to the question keeps everything (status 2); Yes removes the
# installed files and the record, after the progress window, with the final message and status 0;
# the quiet command of the list of installed programs removes them too, with no window, and
# writes its message out. The shortcuts and their menu folders go with the files; the entry of the
# list of installed programs (read by `wine reg query`) goes with the uninstaller, and stays while
# the uninstaller's own file does.
#
#   test_uninstall_example.sh   (FERRULE_WINDOWS_DIR: the programs, default build/windows)
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e.sh"
root=$WINE_SOURCE_DIR
wine_programs ferrule-install.exe Uninstall.exe
programs=$WINE_PROGRAMS

wine_begin
medium=$WINE_ROOT/medium
title="Uninstall Hello"

# Each row: the key that answers the question, the status expected, whether the files are gone.
# "--quiet": the quiet command of the list of installed programs, which shows no window.
rows=("alt+n|2|kept" "alt+y|0|removed" "--quiet|0|removed")

shortcuts() {
    find "$WINEPREFIX/drive_c" \( -name '*.lnk' -o -type d \) -path '*/Ferrule Examples*'
}

# After a removal: no shortcut and no menu folder; the entry is gone when the uninstaller is, and
# is there while it is.
assert_removed() {
    [[ ! -e $target/.ferrule-manifest && ! -e $target/bin/hello && ! -e $target/LICENSE.txt ]] ||
        wine_fail "after $key, $target still holds: $(cd "$target" && find . | head -10)"
    [[ -z $(shortcuts) ]] || wine_fail "after $key, shortcuts or menu folders are left: $(shortcuts)"
    if [[ -e $target/Uninstall.exe ]]; then
        wine_programs_list | grep -a -q 'Uninstall\\Ferrule-Hello-' || wine_fail "after $key, the entry is gone while Uninstall.exe stays"
        echo "  Uninstall.exe stays, and with it its entry"
    else
        ! wine_programs_list | grep -a -q 'Uninstall\\Ferrule-Hello-' || wine_fail "after $key, the entry is left"
        echo "  Uninstall.exe and its entry are gone"
    fi
}
for row in "${rows[@]}"; do
    IFS='|' read -r key status files <<<"$row"
    echo "row: $key"
    rm -rf "$medium" "$WINE_ROOT/programs"
    mkdir -p "$WINE_ROOT/programs"
    cp -a "$root/examples/medium" "$medium"
    cp "$programs/Uninstall.exe" "$medium/Uninstall.exe"
    target="$WINE_ROOT/programs/Ferrule Examples/Hello"
    start=$(wine_now)
    wine_start "$programs/ferrule-install.exe" --medium "Z:$medium" --destination "Z:$WINE_ROOT/programs/Ferrule Examples" \
        --accept-license --quiet
    wine_wait_exit 120
    [[ $WINE_STATUS == 0 ]] || wine_fail "ferrule-install.exe exited $WINE_STATUS: $(tr -d '\r' <"$WINE_ERR" | tail -5)"
    [[ -f $target/.ferrule-manifest ]] || wine_fail "no record $target/.ferrule-manifest after the installation"
    echo "  installed: $(wine_seconds "$start") s"
    [[ -f $target/Uninstall.exe ]] || wine_fail "no uninstaller $target/Uninstall.exe after the installation"
    wine_programs_list | grep -a -q 'Uninstall\\Ferrule-Hello-' || wine_fail "no entry in the list of installed programs"
    [[ -n $(shortcuts) ]] || wine_fail "no shortcut after the installation"

    start=$(wine_now)
    if [[ $key == --quiet ]]; then
        wine_start "Z:$target/Uninstall.exe" --quiet
        wine_wait_exit 60
        echo "  ended: $(wine_seconds "$start") s"
        [[ $WINE_STATUS == 0 ]] || wine_fail "Uninstall.exe --quiet exited $WINE_STATUS: $(wine_output | tail -5)"
        wine_output | grep -qx "$title: Hello has been removed." ||
            wine_fail "Uninstall.exe --quiet wrote, instead of its message: $(wine_output | tail -5)"
        assert_removed
        continue
    fi
    wine_start "Z:$target/Uninstall.exe"
    wine_wait_window "$title"
    question=$WINE_WID
    echo "  question: $(wine_seconds "$start") s"
    wine_keys "$question" "$key"
    wine_wait_gone "$question"
    if [[ $files == removed ]]; then
        # The progress window and then the final message are titled as the question was; the
        # progress window may be the first new one seen, and it takes Return as nothing. Each new
        # window gets Return until the program ends, and there must have been one.
        answered=" $question "
        deadline=$(($(wine_now) + 60 * 1000000))
        until wine_exited; do
            for wid in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
                [[ $answered != *" $wid "* ]] || continue
                xdotool windowfocus --sync "$wid" 2>/dev/null && xdotool key --clearmodifiers Return && answered+="$wid "
            done
            (($(wine_now) < deadline)) || wine_fail "Uninstall.exe was still running 60 s after $key"
            sleep 0.1
        done
        [[ $answered != " $question " ]] || wine_fail "Uninstall.exe ended after $key without a final message"
    fi
    wine_wait_exit 60
    echo "  ended: $(wine_seconds "$start") s"
    [[ $WINE_STATUS == "$status" ]] || wine_fail "after $key, Uninstall.exe exited $WINE_STATUS, not $status: $(tr -d '\r' <"$WINE_ERR" | tail -5)"
    if [[ $files == kept ]]; then
        [[ -f $target/.ferrule-manifest && -f $target/bin/hello ]] || wine_fail "after No, files of $target are gone"
        [[ -n $(shortcuts) ]] || wine_fail "after No, the shortcuts are gone"
        wine_programs_list | grep -a -q 'Uninstall\\Ferrule-Hello-' || wine_fail "after No, the entry is gone"
        # The next row installs into the same folder anew.
        wine_start "Z:$target/Uninstall.exe" --quiet
        wine_wait_exit 60
    else
        assert_removed
    fi
done
wine_pass
