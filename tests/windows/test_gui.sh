#!/usr/bin/env bash
# The Windows forms of the window files, under Wine: cross-builds tests/windows/gui (every such file
# compiled, and gui_probe.exe), reads the manifest back from the probe and from the programs of a
# Windows build, and runs the probe in a fresh prefix on a private Xvfb: the wrapped label's
# heights against the control's own drawing, the accessible names (where the runtime takes
# them), the manifest as the system applies it, and the uninstaller's dialogs answered by the
# keyboard.
#
#   test_gui.sh [PROBE-BUILD-FOLDER [WINDOWS-BUILD-FOLDER]]
#       (default build/windows-gui; the programs of FERRULE_WINDOWS_DIR or build/windows, without
#       which the test is skipped)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/e2e/wine_e2e.sh"
root=$WINE_SOURCE_DIR

build=${1:-$root/build/windows-gui}
programs=${2:-}
# The programs of the Windows build under test (FERRULE_WINDOWS_DIR or build/windows): without
# them the test is skipped, or fails when FERRULE_WINDOWS_DIR named them.
if [[ -z $programs ]]; then
    wine_programs ferrule.exe ferrule-install.exe Uninstall.exe ferrule-check.exe
    programs=$WINE_PROGRAMS
fi
libs=$(bash "$root/scripts/windows-libs.sh") || wine_fail "scripts/windows-libs.sh failed"
mkdir -p "$build"
# The programs run from the temporary folder: the paths must not be relative.
build=$(cd "$build" && pwd)
[[ -z $programs ]] || programs=$(cd "$programs" && pwd) || wine_fail "no folder $2"
log=$build/gui-build.log
cmake -S "$here/gui" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DFERRULE_WINDOWS_LIBS="$libs" -DCMAKE_BUILD_TYPE=MinSizeRel >"$log" 2>&1 ||
    wine_fail "the probe's configuration failed: $(tail -5 "$log")"
cmake --build "$build" -j"${JOBS:-3}" >>"$log" 2>&1 ||
    wine_fail "the probe's build failed: $(grep -m5 -E 'error|undefined' "$log")"
probe=$build/gui_probe.exe
[[ -f $probe ]] || wine_fail "no $probe after the build"

# The manifest in every program: the bytes of platform/win/ferrule.manifest, with the settings
# that the system reads.
expected="requestedExecutionLevel=asInvoker uiAccess=false
supportedOS={8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
dpiAware=true/pm
dpiAwareness=PerMonitorV2, PerMonitor
activeCodePage=UTF-8
dependency=Microsoft.Windows.Common-Controls 6.0.0.0 6595b64144ccf1df"
exes=("$probe")
for name in ferrule ferrule-install Uninstall ferrule-check; do
    [[ -f $programs/$name.exe ]] || wine_fail "no $programs/$name.exe"
    exes+=("$programs/$name.exe")
done
for exe in "${exes[@]}"; do
    found=$(python3 "$here/pe_manifest.py" --settings "$exe") || wine_fail "no manifest read from $exe"
    [[ $found == "$expected" ]] || wine_fail "the manifest of $exe says:
$found
instead of:
$expected"
    python3 "$here/pe_manifest.py" "$exe" | cmp -s - "$root/platform/win/ferrule.manifest" ||
        wine_fail "the manifest of $exe is not platform/win/ferrule.manifest"
    echo "manifest: $(basename "$exe")"
done

wine_begin

# Each part prints its checks, and exits 0 when all held (77: could not be checked here).
for part in wrap names manifest; do
    start=$(wine_now)
    arguments=("$part")
    [[ $part != manifest ]] || arguments+=("Z:$WINE_ROOT/manifest.xml")
    wine_start "$probe" "${arguments[@]}"
    wine_wait_exit
    echo "$part: $(wine_seconds "$start") s"
    wine_output | sed 's/^/  /'
    if [[ $part == names && $WINE_STATUS == 77 ]]; then
        echo "  (not checked: this system's accessibility runtime takes no annotations)"
        continue
    fi
    [[ $WINE_STATUS == 0 ]] || wine_fail "gui_probe.exe $part exited $WINE_STATUS"
    ! wine_output | grep -q '^FAILED' || wine_fail "gui_probe.exe $part exited 0 after a failed check"
done
cmp -s "$WINE_ROOT/manifest.xml" "$root/platform/win/ferrule.manifest" ||
    wine_fail "the manifest that the program found in itself is not platform/win/ferrule.manifest"

# The uninstaller's dialogs: the question answered by each row's key, the progress window, the
# final message closed by Return.
rows=("Return|yes" "alt+n|no" "alt+y|yes")
for row in "${rows[@]}"; do
    IFS='|' read -r key answer <<<"$row"
    start=$(wine_now)
    wine_start "$probe" uninstall
    wine_wait_window Ferrule
    question=$WINE_WID
    wine_keys "$question" "$key"
    wine_wait_gone "$question"
    wine_poll "$WINE_TIMEOUT" grep -q "^message\|^ok: the progress window is gone" "$WINE_OUT" ||
        wine_fail "the progress window did not come and go after the answer $key"
    wine_wait_window Ferrule
    wine_keys "$WINE_WID" Return
    wine_wait_exit
    echo "uninstall dialogs, $key: $(wine_seconds "$start") s"
    printed=$(wine_output)
    wanted="answer: $answer
ok: the progress window is shown
ok: the progress window is gone"
    [[ $WINE_STATUS == 0 && $printed == "$wanted"$'\nmessage closed' ]] ||
        wine_fail "after $key, the uninstaller's dialogs exited $WINE_STATUS and printed:
$printed"
done
wine_pass
