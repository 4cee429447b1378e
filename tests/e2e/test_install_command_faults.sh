#!/usr/bin/env bash
# ferrule-install under faults, as root with no display. A read-only destination: every file is
# named on standard error and the status is 1. SIGTERM in the middle of a large medium copied by
# four workers: the copy stops at a file boundary, the status is 143, no file of the installation is partly written
# (every installed file is the medium's, byte for byte, and no temporary file is left), the record
# names just what was installed, and a second run completes the installation.
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "a read-only file system needs root (a tmpfs mounted read-only)"
e2e_begin --no-display
tool=$FERRULE_BINARY_DIR/ferrule-install
e2e_medium
e2e_medium_add bulk 6000
appName=$(e2e_key_value AppName)
run() { "${E2E_ENV[@]}" "$tool" --medium "$E2E_MEDIUM" --accept-license "$@"; }

# ---- a read-only destination ---------------------------------------------------------------------
readOnly="$E2E_ROOT/read-only"
e2e_mount_tmpfs "$readOnly" 200m
mount -o remount,ro "$readOnly" || e2e_fail "cannot make $readOnly read-only"
status=0
run --destination "$readOnly" --quiet >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
e2e_assert_eq 1 "$status" "the status with a read-only destination ($(head -3 "$E2E_ERR"))"
files=$(cd "$E2E_MEDIUM" && find . -type f -not -path './.*' | wc -l)
named=$(grep -c "^$(e2e_regex_escape "$E2E_MEDIUM")/" "$E2E_ERR") || true
e2e_assert_eq "$files" "$named" "the files named on standard error"
e2e_assert_grep "Read-only file system" "$E2E_ERR" "the reason"
e2e_assert_eq "" "$(cat "$E2E_OUT")" "standard output with --quiet"

# ---- SIGTERM in the middle -----------------------------------------------------------------------
destination="$E2E_ROOT/programs/Stopped"
mkdir -p "$destination"
target="$destination/$appName"
# exec: the signal must reach ferrule-install itself, not a shell around it. Four copy workers,
# whatever the disk: the stop must hold with several files being written at once, each of which
# is left either whole under its name or not there at all.
(exec "${E2E_ENV[@]}" FERRULE_COPY_WORKERS=4 "$tool" --medium "$E2E_MEDIUM" --accept-license --destination "$destination") \
    >"$E2E_OUT" 2>"$E2E_ERR" &
pid=$!
# Standard output is no terminal: a line for each tenth of the copy.
# The first line may be past 10%: a file of the medium (the uninstaller) may hold more than a tenth.
e2e_wait_for "the copy to reach its first tenth line" grep -qE "^ferrule-install: [0-9]+% " "$E2E_OUT"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
e2e_assert_eq 143 "$status" "the status after SIGTERM ($(tail -2 "$E2E_ERR"))"
e2e_assert_grep "the installation was stopped: [0-9]+ files of the medium were not copied" "$E2E_ERR" "the reason"
installed=$(cd "$target" && find . -type f -not -name .ferrule-manifest | wc -l)
((installed > 0 && installed < files)) || e2e_fail "$installed of $files files installed: the copy was not stopped half way"
e2e_assert_eq "" "$(find "$target" -name '.ferrule-tmp*')" "temporary files left"
(cd "$target" && find . -type f -not -name .ferrule-manifest -print0) |
    while IFS= read -r -d '' file; do
        cmp -s "$E2E_MEDIUM/$file" "$target/$file" || e2e_fail "$file is not the medium's"
    done
recorded=$(grep -c '^file ' "$target/.ferrule-manifest")
e2e_assert_eq "$installed" "$recorded" "the files the record names"
e2e_assert_eq "" "$(find "$E2E_DATA_HOME" -name '*.desktop')" "menu entries after the stop"

status=0
run --destination "$destination" --quiet >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
e2e_assert_eq 0 "$status" "the status of the second run ($(head -3 "$E2E_ERR"))"
e2e_assert_installed "$E2E_MEDIUM" "$target"
e2e_pass
