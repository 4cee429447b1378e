#!/usr/bin/env bash
# Proves the Windows libraries usable: cross-builds tests/windows/smoke.cpp with
# cmake/mingw-w64-x86_64.cmake against the libraries of scripts/windows-libs.sh (built first if the
# cache lacks them), checks that the program imports system DLLs alone, and runs it under Wine on a
# private Xvfb, in a fresh Wine prefix, asserting its exit status and what it printed.
#
#   test_smoke.sh [BUILD-FOLDER]      (default build/windows-smoke)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

source "$here/wine_lib.sh"

# Inside the private display: a fresh prefix, then the program, each timed; the prefix's
# wineserver is waited for, so that nothing of Wine outlives the display.
if [[ ${1:-} == --under-display ]]; then
    exe=$2 out=$3 status=$4
    wine_make_prefix
    start=${EPOCHREALTIME/[.,]/}
    rc=0
    timeout 120 wine "$exe" >"$out" 2>"$out.err" || rc=$?
    echo "$rc" >"$status"
    echo "program ran in $(seconds "$start") s"
    wine_end
    exit 0
fi

build=${1:-$root/build/windows-smoke}
wine_require_tools xvfb-run:xvfb cmake:cmake

libs=$(bash "$root/scripts/windows-libs.sh") || fail "scripts/windows-libs.sh failed"
mkdir -p "$build"
log=$build/smoke-build.log
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DFERRULE_WINDOWS_LIBS="$libs" -DCMAKE_BUILD_TYPE=MinSizeRel >"$log" 2>&1 ||
    fail "the smoke program's configuration failed: $(tail -5 "$log")"
cmake --build "$build" -j"${JOBS:-3}" >>"$log" 2>&1 ||
    fail "the smoke program's build failed: $(grep -m5 -E 'error|undefined' "$log")"
exe=$build/smoke.exe
[[ -f $exe ]] || fail "no $exe after the build"
echo "smoke.exe: $(stat -c %s "$exe") bytes"

# The import table: system DLLs alone.
check_imports "$exe"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wine_sandbox "$tmp"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    bash "${BASH_SOURCE[0]}" --under-display "$exe" "$tmp/out" "$tmp/status" ||
    fail "the run under Wine failed"
status=$(cat "$tmp/status")
tr -d '\r' <"$tmp/out" >"$tmp/printed"
cat "$tmp/printed"
((status == 0)) || fail "smoke.exe exited $status under Wine: $(head -c 2000 "$tmp/out.err")"
expected=$'xml: setup title=Caf\xc3\xa9 \xe2\x82\xac steps=2\njpeg: 48x32 red|blue\nwizard: page shown, bitmap 48x32\nwizard: finished'
[[ $(cat "$tmp/printed") == "$expected" ]] || fail "smoke.exe printed, instead of:
$expected"
# Nothing of Wine's desktop integration leaked out of the temporary folder.
wine_no_desktop_files "$tmp"
echo "PASS: the Windows libraries build a program that runs under Wine"
