#!/usr/bin/env bash
# Times ferrule-check on a medium of 20,000 files of 4 KiB in 200 folders plus the example medium's
# own files: the median and the minimum of ROUNDS runs (default 9) with the file system's caches
# warm, and, when the caches can be dropped (root), of three runs with them cold. Then, warm, the
# seal: `ferrule-check --write-seal`, the check of the sealed medium, `ferrule-check --verify`, and
# `sha256sum -c` of the same seal for comparison.
# Usage: bench/check.sh [BUILD_DIR] (default build); BENCH_TMP=DIR for the medium (default: the
# build folder).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-9}
check=$build/ferrule-check
tool=$build/bench/ferrule_copy_tool
for program in "$check" "$tool" "$build/ferrule-uninstall"; do
    [[ -x $program ]] || { echo "missing $program: build the project first" >&2; exit 2; }
done

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
medium=$work/medium
"$tool" make-small "$medium"
cp -a "$here/examples/medium/." "$medium/"
cp "$build/ferrule-uninstall" "$medium/uninstall"

# One run of the checker with the options ARG...: prints its wall-clock seconds; the checker must
# find the medium clean.
run() {
    local start end status=0
    start=$(date +%s.%N)
    "$check" "$@" "$medium" >"$work/out" || status=$?
    end=$(date +%s.%N)
    ((status == 0)) || { echo "ferrule-check found something (status $status):" >&2; cat "$work/out" >&2; exit 1; }
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# summary LABEL SAMPLES...: median and minimum.
summary() {
    local label=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v label="$label" '
        { v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "  %-12s median %.4f s, minimum %.4f s over %d runs\n", label, m, v[1], NR }'
}

echo "ferrule-check on $(tail -1 "$work/out" 2>/dev/null || true)$(find "$medium" -type f | wc -l) files; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run >/dev/null # fills the caches
tail -1 "$work/out"
warm=()
for ((i = 0; i < rounds; i++)); do warm+=("$(run)"); done
summary "warm caches" "${warm[@]}"
if [[ -w /proc/sys/vm/drop_caches ]]; then
    cold=()
    for _ in 1 2 3; do
        sync
        echo 3 >/proc/sys/vm/drop_caches
        cold+=("$(run)")
    done
    summary "cold caches" "${cold[@]}"
else
    echo "  cold caches: not measured (dropping the caches needs root)"
fi

# timed COMMAND...: runs it in the medium, prints its wall-clock seconds; it must succeed.
timed() {
    local start end
    start=$(date +%s.%N)
    (cd "$medium" && "$@") >"$work/out" 2>&1 || { echo "failed: $*" >&2; cat "$work/out" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
echo "the seal, warm caches:"
for label in write-seal check verify sha256sum; do
    samples=()
    for ((i = 0; i < rounds; i++)); do
        case $label in
        write-seal) samples+=("$(timed "$check" --write-seal)") ;;
        check) samples+=("$(run)") ;;
        verify) samples+=("$(run --verify)") ;;
        sha256sum) samples+=("$(timed sha256sum --quiet --strict -c .ferrule/SHA256SUMS)") ;;
        esac
    done
    summary "$label" "${samples[@]}"
done
