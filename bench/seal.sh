#!/usr/bin/env bash
# Times the copy of a sealed medium, where every file is hashed as it is copied, against `cp -r`
# alone and against `cp -r` followed by `sha256sum -c` of the copies (the pair that gives the same
# assurance by reading everything twice), and against our own copy of the same medium without a
# seal. Media: (a) 20,000 files of 4 KiB in 200 folders and (b) 4 files of 256 MiB, sealed with
# coreutils' sha256sum before the rounds. Also prints the hashing speed of the SHA-256 library.
# Usage: bench/seal.sh [BUILD_DIR] (default build); ROUNDS=N (default 5); MEDIA=a, b or ab
# (default ab); BENCH_TMP=DIR for the media (default: the build folder).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-5}
tool=$build/bench/ferrule_copy_tool
[[ -x $tool ]] || { echo "missing $tool: build the project first" >&2; exit 2; }

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%3R %3U %3S'
source "$(dirname "$0")/lib.sh"

# run METHOD SOURCE TARGET: prints "WALL CPU" in seconds for one copy into a fresh TARGET.
run() {
    local method=$1 source=$2 target=$3 real user sys out
    rm -rf "$target"
    sync
    sleep 0.3
    case $method in
    cp | cpsum)
        if [[ $method == cp ]]; then
            { time cp -r "$source" "$target"; } 2>"$work/time"
        else
            { time (cp -r "$source" "$target" && cd "$target" && sha256sum --quiet -c .ferrule/SHA256SUMS); } \
                2>"$work/time"
        fi
        read -r real user sys <"$work/time"
        awk -v r="$real" -v o="$overhead" -v u="$user" -v s="$sys" 'BEGIN { printf "%.4f %.4f\n", r - o, u + s }'
        ;;
    plain | sealed)
        local flag=()
        [[ $method == sealed ]] && flag=(--sealed)
        out=$("$tool" copy "${flag[@]}" "$source" "$target")
        [[ $method == plain ]] || grep -q " failures=0 verified=[1-9]" <<<"$out" ||
            { echo "the sealed copy did not verify: $out" >&2; exit 1; }
        sed -n 's/^seconds=\([0-9.]*\) cpu=\([0-9.]*\).*/\1 \2/p' <<<"$out"
        ;;
    esac
}

bench_medium() {
    local label=$1 source=$2 methods=(cp cpsum plain sealed) round i method
    declare -A samples=([cp]="" [cpsum]="" [plain]="" [sealed]="")
    for ((round = 0; round < rounds; round++)); do
        for ((i = 0; i < 4; i++)); do
            method=${methods[(round + i) % 4]}
            samples[$method]+="$(run "$method" "$source" "$work/target")"$'\n'
        done
    done
    rm -rf "$work/target"
    declare -A wall
    echo "$label: $rounds rounds"
    printf '  %-26s %-22s %-22s %s\n' "" "wall median / min (s)" "cpu median / min (s)" "wall samples"
    for method in cp cpsum plain sealed; do
        local name
        case $method in
        cp) name="cp -r" ;;
        cpsum) name="cp -r, then sha256sum -c" ;;
        plain) name="ours, no seal" ;;
        sealed) name="ours, sealed" ;;
        esac
        wall[$method]=$(grep . <<<"${samples[$method]}" | stats 1)
        printf '  %-26s %-22s %-22s %s\n' "$name" "${wall[$method]/ / / }" \
            "$(grep . <<<"${samples[$method]}" | stats 2 | sed 's| | / |')" \
            "$(awk '{ printf "%s ", $1 }' <<<"${samples[$method]}")"
    done
    awk -v c="${wall[cp]}" -v p="${wall[cpsum]}" -v u="${wall[plain]}" -v s="${wall[sealed]}" 'BEGIN {
        split(c, C, " "); split(p, P, " "); split(u, U, " "); split(s, S, " ")
        printf "  sealed against cp -r: %.3f; against the pair: %.3f (must be below 1); against ours unsealed: %.3f\n",
            S[1] / C[1], S[1] / P[1], S[1] / U[1] }'
}

seal() {
    mkdir -p "$1/.ferrule"
    (cd "$1" && find . -name '.?*' -prune -o -type f -printf '%P\0' | sort -z | xargs -0 sha256sum --) \
        >"$1/.ferrule/SHA256SUMS"
}

media=${MEDIA:-ab}
overhead=$(spawn_overhead)
echo "process start-up taken off cp -r: ${overhead} s; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" hash-speed
if [[ $media == *a* ]]; then
    "$tool" make-small "$work/small"
    seal "$work/small"
    bench_medium "(a) 20,000 files of 4 KiB in 200 folders" "$work/small"
    rm -rf "$work/small"
fi
if [[ $media == *b* ]]; then
    "$tool" make-large "$work/large"
    seal "$work/large"
    bench_medium "(b) 4 files of 256 MiB" "$work/large"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
