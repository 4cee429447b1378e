#!/usr/bin/env bash
# The uninstaller on Windows, under Wine, driven by the keyboard: the example medium installed by
# ferrule-install.exe with Uninstall.exe on the medium, then Uninstall.exe started from the
# installed folder. Rows: No to the question keeps everything (status 2); Yes removes the
# installed files and the record, after the progress window, with the final message and status 0;
# the quiet command of the list of installed programs removes them too, with no window, and
# writes its message out.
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

    start=$(wine_now)
    if [[ $key == --quiet ]]; then
        wine_start "Z:$target/Uninstall.exe" --quiet
        wine_wait_exit 60
        echo "  ended: $(wine_seconds "$start") s"
        [[ $WINE_STATUS == 0 ]] || wine_fail "Uninstall.exe --quiet exited $WINE_STATUS: $(wine_output | tail -5)"
        wine_output | grep -qx "$title: Hello has been removed." ||
            wine_fail "Uninstall.exe --quiet wrote, instead of its message: $(wine_output | tail -5)"
        [[ ! -e $target/.ferrule-manifest && ! -e $target/bin/hello ]] ||
            wine_fail "after --quiet, $target still holds: $(cd "$target" && find . | head -10)"
        continue
    fi
    wine_start "Z:$target/Uninstall.exe"
    wine_wait_window "$title"
    question=$WINE_WID
    echo "  question: $(wine_seconds "$start") s"
    wine_keys "$question" "$key"
    wine_wait_gone "$question"
    if [[ $files == removed ]]; then
        # The final message, after the progress window, titled as the question was.
        wine_poll "$WINE_TIMEOUT" wine_other_window "$title" "$question" ||
            wine_fail "no final message titled '$title' after Yes"
        wine_keys "$WINE_WID" Return
    fi
    wine_wait_exit 60
    echo "  ended: $(wine_seconds "$start") s"
    [[ $WINE_STATUS == "$status" ]] || wine_fail "after $key, Uninstall.exe exited $WINE_STATUS, not $status: $(tr -d '\r' <"$WINE_ERR" | tail -5)"
    if [[ $files == kept ]]; then
        [[ -f $target/.ferrule-manifest && -f $target/bin/hello ]] || wine_fail "after No, files of $target are gone"
    else
        [[ ! -e $target/.ferrule-manifest && ! -e $target/bin/hello && ! -e $target/LICENSE.txt ]] ||
            wine_fail "after Yes, $target still holds: $(cd "$target" && find . | head -10)"
    fi
done
wine_pass
