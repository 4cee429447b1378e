#!/usr/bin/env bash
# Cross-builds the file-system seam's Windows tests (tests/windows/fs/CMakeLists.txt) and runs
# them under Wine in a fresh prefix in a temporary folder (HOME and every XDG_* there too), each
# twice: elevated, as Wine starts a program, and unelevated.
#
#   run.sh [BUILD-FOLDER] [GTEST-ARGUMENTS...]      (default build/windows-fs)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build/windows-fs}
shift || true

libs=$(bash "$root/scripts/windows-libs.sh") || fail "scripts/windows-libs.sh failed"
mkdir -p "$build"
log=$build/build.log
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DFERRULE_WINDOWS_LIBS="$libs" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 ||
    fail "configuration failed: $(tail -5 "$log")"
cmake --build "$build" -j"${JOBS:-3}" >>"$log" 2>&1 ||
    fail "build failed: $(grep -m10 -E 'error|undefined' "$log")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/runtime"
chmod 0700 "$tmp/runtime"
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime XDG_DESKTOP_DIR=$tmp/home/Desktop
unset DISPLAY WAYLAND_DISPLAY
wineboot --init >/dev/null 2>&1 || fail "wineboot cannot make the prefix $WINEPREFIX"
wineserver --wait
status=0
for test in "$build"/*_test.exe; do
    echo "== $(basename "$test") (elevated, as Wine starts it)"
    timeout 300 wine "$test" "$@" || status=1
    echo "== $(basename "$test") (unelevated)"
    timeout 300 wine "$build/run_limited.exe" "$(winepath -w "$test")" "$@" || status=1
done
timeout 60 wineserver --wait || wineserver --kill
exit "$status"
