#!/usr/bin/env bash
# The Windows shell services under Wine: cross-builds tests/windows/shell (the unit tests of the
# shell folders, shell links and list of installed programs, and the shortcut reader
# read_shortcut.exe) and runs the unit tests in a fresh Wine prefix of a temporary folder.
#
#   test_shell.sh [BUILD-FOLDER]      (default build/windows-shell)
#
# The build under test is the one of FERRULE_WINDOWS_DIR, FERRULE_BINARY_DIR/windows or
# build/windows.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ ${1:-} == --under-display ]]; then
    exe=$2 out=$3 status=$4
    wineboot --init >/dev/null 2>&1 || fail "wineboot cannot make the prefix $WINEPREFIX"
    wineserver --wait
    rc=0
    timeout 300 wine "$exe" --gtest_color=no >"$out" 2>&1 || rc=$?
    echo "$rc" >"$status"
    # What the registry holds after the run, read by Wine's own tool: no key of ours is left.
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' >"$out.hkcu" 2>&1 || true
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' >"$out.hklm" 2>&1 || true
    timeout 60 wineserver --wait || wineserver --kill
    exit 0
fi

# It runs with the Windows build (make windows), whose toolchain and libraries it uses: without
# one it is skipped, or fails when FERRULE_WINDOWS_DIR named it.
source "$here/wine_lib.sh"
windows_build_dir "$root"
[[ -f $windows_build/Uninstall.exe ]] || windows_missing "no $windows_build/Uninstall.exe"
build=${1:-$root/build/windows-shell}
for tool in wine:wine wineboot:wineboot wineserver:wine xvfb-run:xvfb cmake:cmake; do
    command -v "${tool%%:*}" >/dev/null || fail "missing tool ${tool%%:*}; install: apt-get install ${tool#*:}"
done
mkdir -p "$build"
log=$build/shell-build.log
cmake -S "$here/shell" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug >"$log" 2>&1 || fail "configuration failed: $(tail -5 "$log")"
cmake --build "$build" -j"${JOBS:-3}" >>"$log" 2>&1 ||
    fail "build failed: $(grep -m8 -E 'error|undefined' "$log")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/runtime"
chmod 0700 "$tmp/runtime"
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime XDG_DESKTOP_DIR=$tmp/home/Desktop
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    bash "${BASH_SOURCE[0]}" --under-display "$build/shell_unit_tests.exe" "$tmp/out" "$tmp/status" ||
    fail "the run under Wine failed"
tr -d '\r' <"$tmp/out"
status=$(cat "$tmp/status")
((status == 0)) || fail "shell_unit_tests.exe exited $status under Wine"
if grep -qi 'Ferrule-' "$tmp/out.hkcu" "$tmp/out.hklm"; then
    fail "a key of the tests is left in the list of installed programs: $(grep -i Ferrule- "$tmp/out.hkcu" "$tmp/out.hklm")"
fi
! find "$tmp/data" -name '*.desktop' | grep -q . || fail "Wine wrote menu entries in $tmp/data"
echo "PASS: the Windows shell services under Wine"
