#!/usr/bin/env bash
# The Windows programs go on a medium alone: each of ferrule.exe, ferrule-install.exe,
# ferrule-check.exe and Uninstall.exe, and the test programs beside them, is a 64-bit PE program
# whose import table names system DLLs alone. The wizard and the uninstaller are programs of the GUI
# subsystem (no console opens with them), ferrule-install and ferrule-check console programs. The build is the one of FERRULE_WINDOWS_DIR,
# FERRULE_BINARY_DIR/windows or build/windows; a program missing there fails the test when
# FERRULE_WINDOWS_DIR named it, and skips it otherwise.
#
#   test_imports.sh [WINDOWS-BUILD-FOLDER]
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
[[ -d $build ]] || windows_missing "no Windows build in $build"
command -v x86_64-w64-mingw32-objdump >/dev/null ||
    fail "missing tool x86_64-w64-mingw32-objdump; install: apt-get install binutils-mingw-w64-x86-64 (or make windows-deps)"

programs=()
missing=()
for name in ferrule ferrule-install ferrule-check Uninstall windows_unit_tests; do
    if [[ -f $build/$name.exe ]]; then programs+=("$build/$name.exe"); else missing+=("$name.exe"); fi
done
((${#missing[@]} == 0)) || windows_missing "the Windows build in $build lacks ${missing[*]}"
check_imports "${programs[@]}"
for exe in "${programs[@]}"; do
    headers=$(x86_64-w64-mingw32-objdump -p "$exe") || fail "objdump cannot read $exe"
    subsystem=$(awk '/^Subsystem/ { print $2 }' <<<"$headers")
    case ${exe##*/} in
        ferrule.exe | Uninstall.exe) expected=00000002 ;; # the GUI subsystem
        *) expected=00000003 ;;                           # the console
    esac
    [[ $subsystem == "$expected" ]] ||
        fail "${exe##*/} is of the subsystem $subsystem, not $expected (2: GUI, 3: console)"
    echo "${exe##*/}: $(stat -c %s "$exe") bytes, subsystem $subsystem"
done
echo "PASS: ${#programs[@]} Windows programs import system DLLs alone"
