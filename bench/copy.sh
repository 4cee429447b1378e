#!/usr/bin/env bash
# Times the tree copy against `cp -r` on two media: (a) 20,000 files of 4 KiB in 200 folders and
# (b) 4 files of 256 MiB. Each round runs `cp -r`, our copy without a window and our copy with the
# progress dialog (under Xvfb), in a rotating order; it prints the median of each and the ratios.
# Usage: bench/copy.sh [BUILD_DIR] (default build); ROUNDS=N (default 5); MEDIA=a, b or ab
# (default ab); BENCH_TMP=DIR for the media (default: the build folder, so that source and target
# share one file system).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-5}
tool=$build/bench/ferrule_copy_tool
[[ -x $tool ]] || { echo "missing $tool: build the project first" >&2; exit 2; }

if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cost of starting a process and waiting for it, taken off the timings of `cp -r` (our tool
# times itself from inside, after its start-up).
spawn_overhead() {
    local samples=() start end
    for _ in 1 2 3 4 5 6 7 8 9; do
        start=${EPOCHREALTIME/[.,]/}
        /bin/true
        end=${EPOCHREALTIME/[.,]/}
        samples+=($((end - start)))
    done
    printf '%s\n' "${samples[@]}" | sort -n | sed -n 5p
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run METHOD SOURCE TARGET: prints the seconds that one copy took.
run() {
    local method=$1 source=$2 target=$3 start end out
    rm -rf "$target"
    sync
    case $method in
    cp)
        start=${EPOCHREALTIME/[.,]/}
        cp -r "$source" "$target"
        end=${EPOCHREALTIME/[.,]/}
        awk -v us=$((end - start - overhead)) 'BEGIN { printf "%.4f\n", us / 1e6 }'
        ;;
    plain | dialog)
        local flag=()
        [[ $method == dialog ]] && flag=(--dialog)
        out=$("$tool" copy "${flag[@]}" "$source" "$target")
        echo "$out" | sed -n 's/^seconds=\([0-9.]*\).*/\1/p'
        ;;
    esac
}

bench_medium() {
    local label=$1 source=$2 methods=(cp plain dialog) round i method
    declare -A times=([cp]="" [plain]="" [dialog]="")
    for ((round = 0; round < rounds; round++)); do
        for ((i = 0; i < 3; i++)); do
            method=${methods[(round + i) % 3]}
            times[$method]+="$(run "$method" "$source" "$work/target") "
        done
    done
    rm -rf "$work/target"
    local cp_median plain_median dialog_median
    cp_median=$(tr ' ' '\n' <<<"${times[cp]}" | grep . | median)
    plain_median=$(tr ' ' '\n' <<<"${times[plain]}" | grep . | median)
    dialog_median=$(tr ' ' '\n' <<<"${times[dialog]}" | grep . | median)
    echo "$label: medians of $rounds rounds"
    echo "  cp -r:                 ${cp_median} s   (${times[cp]% })"
    echo "  ours, no dialog:       ${plain_median} s   (${times[plain]% })"
    echo "  ours, with dialog:     ${dialog_median} s   (${times[dialog]% })"
    awk -v c="$cp_median" -v p="$plain_median" -v d="$dialog_median" 'BEGIN {
        printf "  ratio without dialog: %.3f (target <= 1.05)\n", p / c
        printf "  ratio with dialog:    %.3f (target <= 1.15)\n", d / c }'
}

media=${MEDIA:-ab}
overhead=$(spawn_overhead)
echo "process start-up taken off cp -r: ${overhead} us; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $media == *a* ]]; then
    "$tool" make-small "$work/small"
    bench_medium "(a) 20,000 files of 4 KiB in 200 folders" "$work/small"
    rm -rf "$work/small"
fi
if [[ $media == *b* ]]; then
    "$tool" make-large "$work/large"
    bench_medium "(b) 4 files of 256 MiB" "$work/large"
fi
