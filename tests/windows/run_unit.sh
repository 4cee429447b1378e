#!/usr/bin/env bash
# Runs the Windows build's unit tests (windows_unit_tests.exe, tests/windows/unit) under Wine, in a
# fresh prefix in a temporary folder, without a display (they open no window); GoogleTest's
# summary decides. The build is the one of FERRULE_WINDOWS_DIR, FERRULE_BINARY_DIR/windows or
# build/windows; without its test program the test is skipped (exit 77), or fails when
# FERRULE_WINDOWS_DIR named it.
#
#   run_unit.sh [WINDOWS-BUILD-FOLDER [GTEST-ARGUMENT...]]
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_lib.sh"

windows_build_dir "$root"
build=${1:-$windows_build}
shift || true
exe=$build/windows_unit_tests.exe
[[ -f $exe ]] || windows_missing "no $exe"
wine_require_tools

tmp=$(mktemp -d)
trap 'wine_end >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
wine_sandbox "$tmp"
unset DISPLAY WAYLAND_DISPLAY
wine_make_prefix
# A CD-ROM drive R: of a folder, for the copy's worker count (Wine's own drive types).
mkdir -p "$tmp/cd/setup/files"
ln -s "$tmp/cd" "$WINEPREFIX/dosdevices/r:"
wine reg add 'HKLM\Software\Wine\Drives' /v r: /d cdrom /f >/dev/null 2>&1 ||
    fail "cannot make R: a CD-ROM drive in $WINEPREFIX"
wineserver --wait
export FERRULE_TEST_CD_DRIVE=R:
start=${EPOCHREALTIME/[.,]/}
rc=0
timeout 300 wine "$exe" --gtest_color=no "$@" >"$tmp/out" 2>&1 || rc=$?
tr -d '\r' <"$tmp/out"
echo "tests ran in $(seconds "$start") s"
wine_end
wine_no_desktop_files "$tmp"
((rc == 0)) || fail "windows_unit_tests.exe exited $rc under Wine"
grep -q '^\[  PASSED  \]' "$tmp/out" || fail "GoogleTest printed no summary of passed tests"
