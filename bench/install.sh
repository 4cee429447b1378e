#!/usr/bin/env bash
# Times the whole installation against `cp -r` of the same tree, on the example medium with
# 10,000, 50,000 and 100,000 files of 1 KiB in 200 folders added: through ferrule-install (the
# process from start to end, into a missing destination, with its per-phase times from --json) and
# through the wizard (bench/wizard_install.sh: from the Yes of the create question until the
# record exists). Prints, per size, the medians of wall time and peak RSS, the ratios to `cp -r`,
# the phases, and last the slope of each from the smallest size to the largest.
# Usage: bench/install.sh [BUILD_DIR] (default build); ROUNDS=N (default 3); SIZES="10000 100000"
# (default "10000 50000 100000"); WIZARD=0 leaves the wizard out; BENCH_TMP=DIR for the media
# (default: the build folder, so that medium and destinations share one file system; a tmpfs
# such as /dev/shm gives the steadiest times);
# INSTALL_TOOL=FILE times another ferrule-install, such as the medium's (build/portable/ferrule-install);
# FERRULE_COPY_WORKERS=N, when set, is passed on to it (the copy's threads);
# TREE=spread (default: SIZES files of 1 KiB in 200 folders), small (20,000 files of 4 KiB in 200
# folders), large (4 files of 256 MiB) or real (the regular files of /usr/lib/x86_64-linux-gnu,
# /usr/share/locale and /usr/include, without their symbolic links): the last three ignore SIZES;
# SEALED=1 seals each medium first (ferrule-check --write-seal), so that every file is hashed as
# it is copied; PIN=CPUS runs cp -r, ferrule-install and the wizard alike under taskset -c CPUS.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-3}
read -r -a sizes <<<"${SIZES:-10000 50000 100000}"
wizard=${WIZARD:-1}
install_tool=${INSTALL_TOOL:-$build/ferrule-install}
tree=${TREE:-spread}
sealed=${SEALED:-0}
pin=()
[[ -n ${PIN:-} ]] && pin=(taskset -c "$PIN")
case $tree in
spread) ;;
small | large | real) sizes=("$tree") ;;
*) echo "TREE must be spread, small, large or real, not '$tree'" >&2; exit 2 ;;
esac
for tool in "$install_tool" "$build/ferrule" "$build/ferrule-uninstall" "$build/ferrule-check" \
    "$build/bench/ferrule_copy_tool" /usr/bin/time; do
    [[ -x $tool ]] || { echo "missing $tool: build the project first (and apt-get install time)" >&2; exit 2; }
done

work=$(mktemp -d "${BENCH_TMP:-$build}/fib-XXXXXX")
trap 'echo "removing $work" >&2; rm -rf "$work"' EXIT
# In a file system in memory (BENCH_TMP on a tmpfs such as /dev/shm), where the disk's pace
# does not scatter the times, each copy is removed after its round (not timed): removal is quick
# there, and copies kept would make each later round take memory that the machine had not
# touched yet, which in a virtual machine costs more than the copy itself.
in_memory=0
[[ $(stat -f -c %T "$work") == tmpfs ]] && in_memory=1

# The folders a desktop session gives, all inside the work folder: the entries go there.
home=$work/home
mkdir -p "$home/.local/share" "$home/.config" "$home/Desktop" "$work/system/share" "$work/system/config" \
    "$work/runtime"
chmod 700 "$work/runtime"
clean_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" XDG_DATA_HOME="$home/.local/share"
    XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_DIRS="$work/system/share:/usr/share"
    XDG_CONFIG_DIRS="$work/system/config:/etc/xdg" XDG_RUNTIME_DIR="$work/runtime"
    ${FERRULE_COPY_WORKERS:+FERRULE_COPY_WORKERS=$FERRULE_COPY_WORKERS})

now() { date +%s%N; }

# settle: not timed; lets the journal and the discards of earlier writes settle.
settle() {
    sync
    sleep 0.3
}

# run_cp MEDIUM TARGET: prints "WALL RSS_KB".
run_cp() {
    local start end
    settle
    start=$(now)
    "${pin[@]}" /usr/bin/time -f %M -o "$work/rss" cp -r "$1" "$2"
    end=$(now)
    awk -v s="$start" -v e="$end" -v r="$(tail -1 "$work/rss")" 'BEGIN { printf "%.4f %s\n", (e - s) / 1e9, r }'
}

# run_cli MEDIUM DESTINATION: prints "WALL RSS_KB listing estimate copy entries record". The
# destination is missing, as the wizard's is when its create question is answered.
run_cli() {
    local start end status=0
    settle
    start=$(now)
    "${pin[@]}" /usr/bin/time -f %M -o "$work/rss" "${clean_env[@]}" "$install_tool" --medium "$1" --destination "$2" \
        --accept-license --json --quiet >"$work/out.json" 2>"$work/err" || status=$?
    end=$(now)
    ((status == 0)) || { echo "ferrule-install failed with status $status: $(head -3 "$work/err")" >&2; exit 1; }
    local phases
    phases=$(python3 -c '
import json, sys
o = json.load(open(sys.argv[1]))
p = o["phases"]
print(" ".join("%.4f" % p[k] for k in ("listing", "estimate", "copy", "entries", "record")))' "$work/out.json")
    # The entries of this run are removed (they are small) so that the next run writes new ones.
    rm -rf "$home/.local/share/applications" "$work/system/share/applications"
    awk -v s="$start" -v e="$end" -v r="$(tail -1 "$work/rss")" -v p="$phases" \
        'BEGIN { printf "%.4f %s %s\n", (e - s) / 1e9, r, p }'
}

# run_wizard MEDIUM: prints "WALL RSS_KB".
run_wizard() {
    settle
    TMPDIR=$work E2E_KEEP=1 "${pin[@]}" bash "$here/wizard_install.sh" "$build" "$1" >"$work/wizard.out" 2>&1 ||
        { echo "the wizard's round failed:" >&2; tail -20 "$work/wizard.out" >&2; exit 1; }
    grep -E '^[0-9.]+ [0-9]+$' "$work/wizard.out" | tail -1
    if ((in_memory)); then
        local sandbox
        sandbox=$(sed -n 's/^sandbox kept: //p' "$work/wizard.out" | tail -1)
        if [[ -n $sandbox && $sandbox == "$work"/* ]]; then rm -rf "$sandbox"; fi
    fi
}

# median COLUMN < lines
median() {
    awk -v c="$1" '{ print $c }' | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

methods=(cp cli)
((wizard)) && methods+=(wizard)
declare -A result
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds per size; in $(stat -f -c %T "$work");" \
    "tree $tree$( ((sealed)) && echo ", sealed")${PIN:+, pinned to CPUs $PIN}"
for size in "${sizes[@]}"; do
    medium=$work/medium-$size
    cp -a "$source_dir/examples/medium" "$medium"
    [[ -e $medium/uninstall ]] || cp "$build/ferrule-uninstall" "$medium/uninstall"
    case $tree in
    spread) bash "$source_dir/tests/fixtures/add_files.sh" spread "$medium" "$size" ;;
    small) "$build/bench/ferrule_copy_tool" make-small "$medium/data/small" ;;
    large) "$build/bench/ferrule_copy_tool" make-large "$medium/data/large" ;;
    real)
        mkdir -p "$medium/data/real"
        (cd / && find usr/lib/x86_64-linux-gnu usr/share/locale usr/include -type f -readable -print0 |
            tar --null -T - -cf -) | tar -C "$medium/data/real" -xf -
        ;;
    esac
    if ((sealed)); then
        "$build/ferrule-check" --write-seal "$medium" >"$work/seal.out" 2>&1 ||
            { echo "cannot seal $medium: $(tail -3 "$work/seal.out")" >&2; exit 1; }
    fi
    files=$(find "$medium" -type f -not -path '*/.*' | wc -l)
    declare -A samples=([cp]="" [cli]="" [wizard]="")
    for ((round = 0; round < rounds; round++)); do
        for ((i = 0; i < ${#methods[@]}; i++)); do
            method=${methods[(round + i) % ${#methods[@]}]}
            case $method in
            cp) line=$(run_cp "$medium" "$work/cp-$size-$round") ;;
            cli) line=$(run_cli "$medium" "$work/cli-$size-$round/programs") ;;
            wizard) line=$(run_wizard "$medium") ;;
            esac
            samples[$method]+="$line"$'\n'
            ((in_memory)) && rm -rf "$work/cp-$size-$round" "$work/cli-$size-$round"
        done
    done
    # On a disk nothing is removed until the end: a removal of this many files takes longer than
    # the copies (the file system discards what it frees), and would go on under the next copy.

    label="$size files added"
    [[ $tree == spread ]] || label="tree $tree"
    echo "$label ($files files listed on the medium), load average $(cut -d' ' -f1-3 /proc/loadavg):"
    printf '  %-16s %-10s %-10s %s\n' "" "wall (s)" "peak RSS" "wall samples"
    for method in "${methods[@]}"; do
        lines=$(grep . <<<"${samples[$method]}")
        wall=$(median 1 <<<"$lines")
        rss=$(median 2 <<<"$lines")
        result[$method,$size,wall]=$wall
        result[$method,$size,rss]=$rss
        case $method in
        cp) name="cp -r" ;; cli) name="ferrule-install" ;; wizard) name="wizard" ;;
        esac
        printf '  %-16s %-10s %-10s %s\n' "$name" "$wall" "$((rss / 1024)) MiB" "$(awk '{ printf "%s ", $1 }' <<<"$lines")"
    done
    awk -v c="${result[cp,$size,wall]}" -v f="${result[cli,$size,wall]}" 'BEGIN {
        printf "  ferrule-install / cp -r: %.3f\n", f / c }'
    if ((wizard)); then
        awk -v c="${result[cp,$size,wall]}" -v w="${result[wizard,$size,wall]}" -v f="${result[cli,$size,wall]}" 'BEGIN {
            printf "  wizard / cp -r:          %.3f; wizard / ferrule-install: %.3f\n", w / c, w / f }'
    fi
    lines=$(grep . <<<"${samples[cli]}")
    printf '  ferrule-install phases (s, medians):'
    column=3
    for phase in listing estimate copy entries record; do
        value=$(median "$column" <<<"$lines")
        result[phase,$phase,$size]=$value
        printf ' %s %s' "$phase" "$value"
        column=$((column + 1))
    done
    printf '; execute bits: given as each file is created, within the copy\n'
done

first=${sizes[0]}
last=${sizes[-1]}
if ((${#sizes[@]} > 1)); then
    echo "slope from $first to $last files: microseconds per added file, and the cost per file at $last over that at $first (1.00: linear)"
    slope() {
        awk -v a="$2" -v b="$3" -v n="$first" -v m="$last" -v name="$1" 'BEGIN {
            printf "  %-24s %8.2f us/file   per-file ratio %.2f\n", name, (b - a) / (m - n) * 1e6, (b / m) / (a / n) }'
    }
    for method in "${methods[@]}"; do
        slope "$method wall" "${result[$method,$first,wall]}" "${result[$method,$last,wall]}"
    done
    for phase in listing estimate copy entries record; do
        slope "phase $phase" "${result[phase,$phase,$first]}" "${result[phase,$phase,$last]}"
    done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
