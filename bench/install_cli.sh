#!/usr/bin/env bash
# ferrule-install on a medium of 20,000 files of 4 KiB in 200 folders (the example medium with
# tests/fixtures/add_files.sh bulk 20000) against `cp -r` of the same tree, and what its progress
# output costs: each round runs `cp -r`, ferrule-install with --quiet (no progress), with its
# progress lines (standard output no terminal) and with its one-line progress bar (standard output
# a terminal, through script(1)), in a rotating order, each into a new target; it prints the
# median wall time of each and the ratios.
# Usage: bench/install_cli.sh [BUILD_DIR] (default build); ROUNDS=N (default 7); BENCH_TMP=DIR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${ROUNDS:-7}
tool=$build/ferrule-install
[[ -x $tool ]] || { echo "missing $tool: build the project first" >&2; exit 2; }
command -v script >/dev/null || { echo "missing script(1); install: apt-get install bsdutils" >&2; exit 2; }

work=$(mktemp -d "${BENCH_TMP:-$build}/ferrule-bench-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
medium=$work/medium
cp -a "$here/examples/medium" "$medium"
bash "$here/tests/fixtures/add_files.sh" bulk "$medium" 20000
mkdir -p "$work/home" "$work/system" "$work/config"
environment=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_DIRS="$work/system" XDG_CONFIG_DIRS="$work/config")
TIMEFORMAT='%3R'

# run METHOD ROUND: prints the wall time in seconds of one installation (or copy) into a new target.
run() {
    local method=$1 target=$work/target-$1-$2 seconds
    mkdir -p "$target"
    sync
    sleep 0.3
    case $method in
    cp) { time cp -r "$medium" "$target/Hello"; } 2>"$work/time" ;;
    quiet) { time "${environment[@]}" "$tool" --medium "$medium" --destination "$target" --accept-license --quiet; } 2>"$work/time" ;;
    lines) { time "${environment[@]}" "$tool" --medium "$medium" --destination "$target" --accept-license >"$work/lines.out"; } 2>"$work/time" ;;
    terminal)
        { time script -qec "$(printf '%q ' "${environment[@]}" "$tool" --medium "$medium" --destination "$target" --accept-license)" /dev/null >"$work/terminal.out"; } 2>"$work/time"
        ;;
    esac
    tail -1 "$work/time"
}

methods=(cp quiet lines terminal)
declare -A samples=()
for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#methods[@]}; i++)); do
        method=${methods[(i + round) % ${#methods[@]}]}
        samples[$method]+="$(run "$method" "$round") "
    done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "20,000 files of 4 KiB, $rounds rounds, medians (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
base=$(median "${samples[cp]}")
quiet=$(median "${samples[quiet]}")
for method in "${methods[@]}"; do
    value=$(median "${samples[$method]}")
    awk -v m="$method" -v v="$value" -v b="$base" -v q="$quiet" \
        'BEGIN { printf "  %-9s %7.3f s  %5.3f x cp -r  %6.2f %% over --quiet\n", m, v, v / b, (v / q - 1) * 100 }'
done
echo "  (the progress lines: $(wc -l <"$work/lines.out") lines; the terminal bar: $(tr '\r' '\n' <"$work/terminal.out" | grep -c 'files,') repaints)"
