#!/usr/bin/env bash
# Times the tree copy against `cp -r` on two media: (a) 20,000 files of 4 KiB in 200 folders and
# (b) 4 files of 256 MiB. Each round runs `cp -r`, our copy without a window and our copy with the
# progress dialog (under Xvfb), in a rotating order; it prints the median of each and the ratios,
# for the wall-clock time (the measure that counts) and, as a steadier second view on a busy
# machine, the minimum and the CPU time.
# Usage: bench/copy.sh [BUILD_DIR] (default build); ROUNDS=N (default 9); MEDIA=a, b or ab
# (default ab); BENCH_TMP=DIR for the media (default: the build folder, so that source and target
# share one file system).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-9}
tool=$build/bench/ferrule_copy_tool
[[ -x $tool ]] || { echo "missing $tool: build the project first" >&2; exit 2; }

if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%3R %3U %3S'
source "$(dirname "$0")/lib.sh"


# run METHOD SOURCE TARGET: prints "WALL CPU" in seconds for one copy into a fresh TARGET.
run() {
    local method=$1 source=$2 target=$3 real user sys out
    rm -rf "$target"
    sync
    sleep 0.3 # let the journal and the discards of the removal settle
    case $method in
    cp)
        { time cp -r "$source" "$target"; } 2>"$work/time"
        read -r real user sys <"$work/time"
        awk -v r="$real" -v o="$overhead" -v u="$user" -v s="$sys" 'BEGIN { printf "%.4f %.4f\n", r - o, u + s }'
        ;;
    plain | dialog)
        local flag=()
        [[ $method == dialog ]] && flag=(--dialog)
        out=$("$tool" copy "${flag[@]}" "$source" "$target")
        sed -n 's/^seconds=\([0-9.]*\) cpu=\([0-9.]*\).*/\1 \2/p' <<<"$out"
        ;;
    esac
}


# bench_medium LABEL SOURCE FRESH: times the three copies of SOURCE. With FRESH=1 every copy goes to
# a target of its own and all are removed at the end: a removal of 20,000 files just before a copy
# leaves ext4 with as many recently freed inodes, which it skips when it allocates, and that made
# single samples of every method up to 50 % slower at random. The large medium takes too much space
# for that, and its four files do not notice, so FRESH=0 reuses one target.
bench_medium() {
    local label=$1 source=$2 fresh=$3 methods=(cp plain dialog) round i method target
    declare -A samples=([cp]="" [plain]="" [dialog]="")
    for ((round = 0; round < rounds; round++)); do
        for ((i = 0; i < 3; i++)); do
            method=${methods[(round + i) % 3]}
            target=$work/target
            ((fresh)) && target=$work/target-$round-$method
            samples[$method]+="$(run "$method" "$source" "$target")"$'\n'
        done
    done
    rm -rf "$work"/target*

    declare -A wall cpu
    for method in cp plain dialog; do
        wall[$method]=$(grep . <<<"${samples[$method]}" | stats 1)
        cpu[$method]=$(grep . <<<"${samples[$method]}" | stats 2)
    done
    echo "$label: $rounds rounds"
    printf '  %-18s %-22s %-22s %s\n' "" "wall median / min (s)" "cpu median / min (s)" "wall samples"
    for method in cp plain dialog; do
        local name
        case $method in
        cp) name="cp -r" ;;
        plain) name="ours, no dialog" ;;
        dialog) name="ours, with dialog" ;;
        esac
        printf '  %-18s %-22s %-22s %s\n' "$name" "${wall[$method]/ / / }" "${cpu[$method]/ / / }" \
            "$(awk '{ printf "%s ", $1 }' <<<"${samples[$method]}")"
    done
    awk -v c="${wall[cp]}" -v p="${wall[plain]}" -v d="${wall[dialog]}" 'BEGIN {
        split(c, C, " "); split(p, P, " "); split(d, D, " ")
        printf "  ratio without dialog: %.3f (target <= 1.05); of the minimums %.3f\n", P[1] / C[1], P[2] / C[2]
        printf "  ratio with dialog:    %.3f (target <= 1.15); of the minimums %.3f\n", D[1] / C[1], D[2] / C[2] }'
    awk -v c="${cpu[cp]}" -v p="${cpu[plain]}" 'BEGIN {
        split(c, C, " "); split(p, P, " ")
        printf "  cpu ratio without dialog: %.3f (medians)\n", P[1] / C[1] }'
}

media=${MEDIA:-ab}
overhead=$(spawn_overhead)
echo "process start-up taken off cp -r: ${overhead} s; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $media == *a* ]]; then
    "$tool" make-small "$work/small"
    bench_medium "(a) 20,000 files of 4 KiB in 200 folders" "$work/small" 1
    rm -rf "$work/small"
fi
if [[ $media == *b* ]]; then
    "$tool" make-large "$work/large"
    bench_medium "(b) 4 files of 256 MiB" "$work/large" 0
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
