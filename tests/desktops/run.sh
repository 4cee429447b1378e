#!/usr/bin/env bash
# `make test-desktops`: the whole road from a made medium (test_desktop_road.sh) in a clean root
# of each Debian release named, one after the other; then, when FERRULE_KIT names the author's kit
# (make dist), the kit from scratch (test_kit_from_scratch.sh) in a clean root of KIT_SUITE
# (default trixie). Prints each test's last line and time (the whole output of a failed one), and
# ends with "N passed, N failed, N skipped".
#
#   run.sh PORTABLE_BUILD SUITE...       e.g. run.sh build/portable bookworm trixie
set -uo pipefail
(($# >= 2)) || { echo "usage: $0 PORTABLE_BUILD SUITE..." >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
portable=$(realpath "$1")
shift
export FERRULE_PORTABLE_DIR=$portable FERRULE_BINARY_DIR=$portable FERRULE_BIN=$portable/ferrule
export E2E_TIMEOUT=${E2E_TIMEOUT:-30}
passed=0 failed=0 skipped=0 started=$SECONDS
runs=()
for suite in "$@"; do runs+=("test_desktop_road.sh $suite"); done
[[ -z ${FERRULE_KIT:-} ]] || runs+=("test_kit_from_scratch.sh ${KIT_SUITE:-trixie}")
for run in "${runs[@]}"; do
    began=$SECONDS
    log=$(mktemp)
    status=0
    bash "$here/${run% *}" "${run#* }" >"$log" 2>&1 || status=$?
    case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)); cat "$log" ;;
    esac
    echo "$(tail -1 "$log") ($((SECONDS - began)) s)"
    rm -f "$log"
done
echo "test-desktops: $((SECONDS - started)) s in all"
echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
