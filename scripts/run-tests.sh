#!/usr/bin/env bash
# Runs every test layer under one private Xvfb (the end-to-end tests start their own as well).
# The last line printed is ctest's summary.
set -euo pipefail
build=${1:-build}
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir "$build" --output-on-failure -j2 ${CTEST_ARGS:-}
