#!/usr/bin/env bash
# Runs every test layer under one private Xvfb (the end-to-end tests start their own as well).
# The last line printed is ctest's summary.
set -euo pipefail
build=${1:-build}
# -noreset: by default Xvfb resets whenever its last client leaves, and a test process that
# connects during the reset cannot open the display.
# The tests start with descriptors 0 to 2 alone, as they do under CI: a descriptor inherited from
# the caller's shell leaves a gap that hides a test's too tight descriptor limit.
for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    ctest --test-dir "$build" --output-on-failure -j2 ${CTEST_ARGS:-} 2>&1 | tee "$log" || status=$?
# ctest lists the skipped and the failed tests after its summary; the summary is printed once more so
# that it stays the last line.
grep -E '^[0-9]+% tests passed' "$log" | tail -1
exit "$status"

