# Shared by the copy benchmarks; sourced after `work` (a scratch folder) and TIMEFORMAT='%3R %3U %3S'
# are set.

# The wall-clock cost of starting a process and waiting for it, taken off the timings of `cp -r`
# (our tool times the copy itself from inside, after its start-up). The median of nine.
spawn_overhead() {
    local samples=() real user sys
    for _ in 1 2 3 4 5 6 7 8 9; do
        { time /bin/true; } 2>"$work/time"
        read -r real user sys <"$work/time"
        samples+=("$real")
    done
    printf '%s\n' "${samples[@]}" | sort -n | sed -n 5p
}

# stats COLUMN < "WALL CPU" lines: prints "MEDIAN MINIMUM" of that column.
stats() {
    awk -v c="$1" '{ print $c }' | sort -n |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1] }'
}
