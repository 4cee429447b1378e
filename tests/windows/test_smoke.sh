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

# The seconds since START (microseconds of EPOCHREALTIME), to a tenth.
seconds() {
    local elapsed=$((${EPOCHREALTIME/[.,]/} - $1))
    printf '%d.%d' $((elapsed / 1000000)) $((elapsed / 100000 % 10))
}

# Inside the private display: a fresh prefix, then the program, each timed; the prefix's
# wineserver is waited for, so that nothing of Wine outlives the display.
if [[ ${1:-} == --under-display ]]; then
    exe=$2 out=$3 status=$4
    start=${EPOCHREALTIME/[.,]/}
    wineboot --init >/dev/null 2>&1 || fail "wineboot cannot make the prefix $WINEPREFIX"
    wineserver --wait
    echo "prefix made in $(seconds "$start") s"
    start=${EPOCHREALTIME/[.,]/}
    rc=0
    timeout 120 wine "$exe" >"$out" 2>"$out.err" || rc=$?
    echo "$rc" >"$status"
    echo "program ran in $(seconds "$start") s"
    timeout 60 wineserver --wait || wineserver --kill
    exit 0
fi

build=${1:-$root/build/windows-smoke}
for tool in x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine wineboot:wine \
    wineserver:wine xvfb-run:xvfb cmake:cmake; do
    command -v "${tool%%:*}" >/dev/null || fail "missing tool ${tool%%:*}; install: apt-get install ${tool#*:} (or make windows-deps)"
done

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

# The import table: system DLLs alone (the C runtime's api-ms-win-* sets among them), nothing that
# would have to be shipped beside the program.
headers=$(x86_64-w64-mingw32-objdump -p "$exe") || fail "objdump cannot read $exe"
grep -q 'file format pei-x86-64' <<<"$headers" || fail "$exe is not a 64-bit PE file"
mapfile -t dlls < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")
((${#dlls[@]} > 0)) || fail "no import table in $exe"
system='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|uuid|winspool|winspool\.drv'
system+='|shlwapi|version|uxtheme|ws2_32|rpcrt4|msvcrt|ucrtbase|imm32|oleacc|bcrypt|msimg32|winmm)(\.dll)?$'
system+='|^api-ms-win-[a-z0-9-]+\.dll$'
for dll in "${dlls[@]}"; do
    [[ ${dll,,} =~ $system ]] || fail "$exe imports $dll, which is not a system DLL (imports: ${dlls[*]})"
done
echo "imports: ${dlls[*]}"

# Wine in a temporary folder of its own: the prefix, HOME and every XDG_* folder, and no menu
# entries or file associations written anywhere (winemenubuilder off); no Mono or Gecko prompt.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/runtime"
chmod 0700 "$tmp/runtime"
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime XDG_DESKTOP_DIR=$tmp/home/Desktop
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
! find "$tmp/data" -name '*.desktop' | grep -q . || fail "Wine wrote menu entries in $tmp/data"
echo "PASS: the Windows libraries build a program that runs under Wine"
