#!/usr/bin/env bash
# Builds the loader's fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for SECONDS
# (default 60) on a copy of the seed corpus. Prints libFuzzer's summary; fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-$root/build/fuzz}
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
corpus="$build/corpus"
rm -rf "$corpus" && mkdir -p "$corpus" && cp "$root"/tests/fuzz/corpus/* "$corpus"/
cd "$build"
# The timed run looks for crashes, hangs, memory blow-ups and undefined behaviour; leak checks slow
# every input tenfold, so they come after it, once over every input the run kept.
ASAN_OPTIONS=detect_leaks=0 "$build/config_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -dict="$root/tests/fuzz/config.dict" "$corpus" >"$build/fuzz.log" 2>&1 || {
    tail -n 40 "$build/fuzz.log"
    echo "fuzz: FINDING after a run of at most ${seconds}s (input saved in $build)"
    exit 1
}
grep -E '^Done|^#[0-9]+.*DONE' "$build/fuzz.log" | tail -n 2
# Xerces-C keeps a small allocation of its DTD scanner per document; the slow unwinder lets the
# suppression see the frames inside the library.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" \
    "$build/config_fuzzer" -runs=1 "$corpus"/* >"$build/leaks.log" 2>&1 || {
    tail -n 40 "$build/leaks.log"
    echo "fuzz: LEAK in the corpus"
    exit 1
}
echo "fuzz: ran ${seconds}s, no finding; corpus of $(find "$corpus" -type f | wc -l) inputs replayed with leak checks"
