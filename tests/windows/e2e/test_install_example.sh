#!/usr/bin/env bash
# The wizard on Windows, under Wine, driven by the keyboard, in one prefix. Rows:
#   offered:  the whole road (welcome, licence Agree, the destination offered by the page under the
#             install base of FERRULE_PROGRAM_FILES, Finish, Yes to making it); the program is
#             started at the end in its folder; the five shortcuts read back by read_shortcut.exe;
#             the entry of the list of installed programs read by `wine reg query`.
#   typed:    a destination typed with '/' between its names, the launch option off: the completion
#             message ends the run.
#   locked:   a file of the medium held open by another process that shares nothing: one box titled
#             "Error" names it, no completion message follows, the status is 1, the rest is
#             installed.
#   run-from-cd: the welcome page's button starts the configured batch file from the medium, in
#             the medium's folder, and the wizard ends with nothing installed.
# The medium's files are installed byte for byte (hidden ones left out) beside the record, which
# names them. Each step waits on a window, a file or the wizard's picture changing.
#
#   test_install_example.sh     (FERRULE_WINDOWS_DIR: the Windows build, default build/windows;
#                                WINE_ROWS: a regular expression of the rows to run, default all)
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e.sh"
root=$WINE_SOURCE_DIR
wine_programs ferrule.exe Uninstall.exe
ferrule=$WINE_PROGRAMS/ferrule.exe

wine_begin
wine_helper
wine_shortcut_reader
medium=$WINE_ROOT/medium
caption="Hello Setup"
appName=Hello
started=$WINE_ROOT/started.txt
export FERRULE_E2E_STARTED=Z:${started//\//\\}
locked=docs/locked.txt

# Each row: its name, the destination typed (empty: the one offered), whether the program is
# launched at the end, what the run ends in (started: the program; message: the completion
# message; error: the error box; run-from-cd: the program started from the medium).
rows=(
    "offered||yes|started"
    "typed|Z:$WINE_ROOT/typed/Example Programs|no|message"
    "locked||no|error"
    "run-from-cd||no|run-from-cd"
)

# The medium's files but LEFT, hidden ones left out, byte for byte in $target; nothing else but the
# record, which names them.
assert_installed() {
    local left=${1:-}
    [[ -d $target ]] || wine_fail "$name: no installed folder $target"
    expected=$(cd "$medium" && find . -name '.?*' -prune -o ! -type d -print | grep -vxF "./$left" | LC_ALL=C sort)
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

# The five shortcuts (the program and the uninstaller in the Programs menus of the user and of all
# users, the program on the desktop of all users: Wine runs elevated), each starting its target in
# the target's folder.
assert_shortcuts() {
    local t w link fields expected
    t=$(winepath -w "$target" 2>/dev/null | tr -d '\r')
    local user="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ferrule Examples/Hello"
    local common="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ferrule Examples/Hello"
    local program="target=$t\\bin\\hello.exe"$'\n'"working-folder=$t\\bin"$'\n'"description=$appName"$'\nicon='
    local uninstaller="target=$t\\Uninstall.exe"$'\n'"working-folder=$t"$'\n'"description=Uninstall"$'\nicon='
    for link in "$user/$appName.lnk" "$common/$appName.lnk" "$WINEPREFIX/drive_c/users/Public/Desktop/$appName.lnk" \
        "$user/Uninstall.lnk" "$common/Uninstall.lnk"; do
        [[ -f $link ]] || wine_fail "$name: no shortcut ${link#$WINEPREFIX/}"
        fields=$(wine_shortcut "$link")
        case $link in */Uninstall.lnk) expected=$uninstaller ;; *) expected=$program ;; esac
        [[ $fields == "$expected" ]] || wine_fail "$name: the shortcut ${link#$WINEPREFIX/} reads:
$fields
instead of:
$expected"
    done
    w=$(find "$WINEPREFIX/drive_c" -name '*.lnk' \( -path '*/Ferrule Examples/*' -o -path '*/Desktop/*' \) | wc -l)
    ((w == 5)) || wine_fail "$name: $w shortcuts, not five"
}

# The entry of the list of installed programs: named after the product, leading to the installed
# folder and its uninstaller, named in the record.
assert_entry() {
    local list key entry t value
    t=$(winepath -w "$target" 2>/dev/null | tr -d '\r')
    list=$(wine_programs_list)
    key=$(grep -a -o 'Uninstall\\Ferrule-Hello-.*$' <<<"$list" | head -1)
    [[ -n $key ]] || wine_fail "$name: no Ferrule-Hello- key in the list of installed programs: $list"
    entry=$(KEY=$key awk 'index($0, ENVIRON["KEY"]) { on = 1; next } /^HKEY_/ { on = 0 } on' <<<"$list")
    for value in "DisplayName    REG_SZ    $appName" "InstallLocation    REG_SZ    $t" \
        "UninstallString    REG_SZ    \"$t\\Uninstall.exe\"" "NoModify    REG_DWORD    0x1"; do
        grep -a -q -F -- "$value" <<<"$entry" || wine_fail "$name: the entry $key lacks '$value': $entry"
    done
    grep -a -q -F "programs-entry HKLM/${key#Uninstall\\}" <<<"$(sed 's/%20/ /g' "$target/.ferrule-manifest")" ||
        wine_fail "$name: the record does not name the entry $key"
}

wine_completion_or_error() {
    if wine_find_window Error; then
        return 0
    fi
    wine_other_window "$@"
}

hold_pid=""
for row in "${rows[@]}"; do
    IFS='|' read -r name typed launch ending <<<"$row"
    [[ $name =~ ^(${WINE_ROWS:-.*})$ ]] || continue
    echo "row: $name"
    rm -rf "$medium" "$WINE_ROOT/programs" "$WINE_ROOT/typed" "$started"
    cp -a "$root/examples/medium" "$medium"
    # The program of the medium: the helper, which writes where it was started.
    rm "$medium/bin/hello"
    cp "$WINE_HELPER" "$medium/bin/hello.exe"
    cp "$WINE_PROGRAMS/Uninstall.exe" "$medium/Uninstall.exe"
    mkdir -p "$medium/docs"
    echo "a file held open" >"$medium/$locked"
    printf '@echo off\r\ncd > "%%FERRULE_E2E_STARTED%%"\r\n' >"$medium/run.bat"
    perl -0pi -e 's{<EXEPath>.*?</EXEPath>}{<EXEPath>bin\\hello.exe</EXEPath>}s or die;
        s{<LaunchScript>.*?</LaunchScript>}{<LaunchScript>run.bat</LaunchScript>}s or die' "$medium/config.xml" ||
        wine_fail "cannot set the program in $medium/config.xml"
    if [[ $launch == no ]]; then
        perl -0pi -e 's{<AllowLaunchOnInstalled>.*?</AllowLaunchOnInstalled>}{<AllowLaunchOnInstalled>false</AllowLaunchOnInstalled>}s or die' \
            "$medium/config.xml" || wine_fail "cannot switch the launch option off in $medium/config.xml"
    fi
    if [[ -z $typed ]]; then
        destination="$WINE_ROOT/programs/Ferrule Examples"
    else
        destination=${typed#Z:}
    fi
    target=$destination/$appName
    # The install base is there, as %LOCALAPPDATA%\Programs is; the destination below it is not.
    mkdir -p "$WINE_ROOT/programs" "$(dirname "$destination")"
    if [[ $ending == error ]]; then
        rm -f "$WINE_ROOT/held" "$WINE_ROOT/release"
        wine "$WINE_HELPER" hold "Z:${medium//\//\\}\\${locked//\//\\}" "Z:${WINE_ROOT//\//\\}\\held" \
            "Z:${WINE_ROOT//\//\\}\\release" &
        hold_pid=$!
        wine_wait_file "$WINE_ROOT/held"
    fi

    start=$(wine_now)
    FERRULE_PROGRAM_FILES="Z:$WINE_ROOT/programs" WINE_CWD=$medium wine_start "$ferrule"
    wine_wait_window "$caption"
    wizard=$WINE_WID
    echo "  wizard shown: $(wine_seconds "$start") s"
    if [[ $ending == run-from-cd ]]; then
        # The button is the welcome page's first control: it has the focus.
        wine_keys "$wizard" space
        wine_wait_file "$started"
        wine_wait_exit
        echo "  ended: $(wine_seconds "$start") s"
        [[ $WINE_STATUS == 0 ]] || wine_fail "$name: the wizard exited $WINE_STATUS"
        [[ $(tr -d '\r' <"$started") == "$(winepath -w "$medium" 2>/dev/null | tr -d '\r')" ]] ||
            wine_fail "$name: run.bat ran in $(cat "$started"), not in the medium's folder"
        [[ ! -e $destination ]] || wine_fail "$name: the destination $destination was made"
        continue
    fi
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
    [[ ! -e $destination ]] || wine_fail "$name: the destination $destination was made before the question"
    wine_keys "$question" alt+y
    wine_wait_gone "$question"
    case $ending in
    started)
        wine_wait_file "$started"
        wine_wait_exit
        echo "  installed and started: $(wine_seconds "$start") s"
        [[ $(tr -d '\r' <"$started") == "$(winepath -w "$target/bin" 2>/dev/null | tr -d '\r')" ]] ||
            wine_fail "$name: the program ran in $(cat "$started"), not in its folder"
        ! wine_find_window "$caption" || wine_fail "$name: a message followed the start of the program"
        ;;
    message | error)
        wine_poll "$WINE_TIMEOUT" wine_completion_or_error "$caption" "$wizard" ||
            wine_fail "$name: no completion message titled '$caption' and no error box after the installation"
        box=$(xdotool getwindowname "$WINE_WID")
        echo "  installed: $(wine_seconds "$start") s, box '$box'"
        if [[ $ending == error ]]; then
            [[ $box == Error ]] || wine_fail "$name: the box '$box' instead of the error box"
            texts=$(wine_window_texts Error)
            grep -q -F "The installation is incomplete." <<<"$texts" || wine_fail "$name: the error box reads: $texts"
            # The file as the program shows paths to people (with backslashes), once, with the
            # reason of the sharing violation.
            shown="Z:${medium//\//\\}\\${locked//\//\\}"
            (($(grep -o -F -- "$shown" <<<"$texts" | wc -l) == 1)) ||
                wine_fail "$name: the error box does not name $shown once: $texts"
            grep -q -x -F -- "cannot open $shown: Permission denied" <<<"$texts" ||
                wine_fail "$name: the error box gives no reason for $shown: $texts"
            grep -q -x -F "1 file was not copied." <<<"$texts" || wine_fail "$name: the count in the error box: $texts"
            touch "$WINE_ROOT/release"
            wait "$hold_pid" || true
            hold_pid=""
        else
            [[ $box == "$caption" ]] || wine_fail "$name: the box '$box' instead of the completion message"
            texts=$(wine_window_texts "$caption")
            grep -q -F "The installation has been successfully completed." <<<"$texts" ||
                wine_fail "$name: the completion message reads: $texts"
        fi
        wine_keys "$WINE_WID" Return
        wine_wait_exit
        ! wine_find_window "$caption" || wine_fail "$name: a completion message followed the error box"
        ;;
    esac
    echo "  ended: $(wine_seconds "$start") s"
    case $ending in
    error)
        [[ $WINE_STATUS == 1 ]] || wine_fail "$name: the wizard exited $WINE_STATUS, not 1"
        assert_installed "$locked"
        [[ ! -e $target/$locked ]] || wine_fail "$name: the held file $locked is in the installed tree"
        ;;
    *)
        [[ $WINE_STATUS == 0 ]] || wine_fail "$name: the wizard exited $WINE_STATUS: $(tr -d '\r' <"$WINE_ERR" | tail -5)"
        assert_installed
        ;;
    esac
    if [[ $name == offered ]]; then
        assert_shortcuts
        assert_entry
        echo "  five shortcuts, the entry of the list of installed programs"
    fi
    # The next row starts from nothing installed: the quiet uninstaller takes the shortcuts and
    # the entry away with the files.
    wine_start "Z:$target/Uninstall.exe" --quiet
    wine_wait_exit 60
done
wine_pass
