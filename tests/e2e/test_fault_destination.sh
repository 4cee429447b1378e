#!/usr/bin/env bash
# Destinations that fail during the copy (root only: the test mounts file systems). Each row ends
# in one box titled "Error" that starts "The installation is incomplete.", counts the files that
# were not copied and names them with the system's reason, and the installer ends with status 1:
# - full: a tmpfs that an earlier installation nearly fills. The free-space check passes,
#   for the new files replace old ones of the same size, but each replacement needs room for the
#   new file beside the old one: the three big files do not fit and are named ("No space left on
#   device"), their earlier versions are intact, and everything else is installed;
# - read-only: an earlier installation on a tmpfs remounted read-only: every file is named
#   ("Read-only file system") and the earlier installation is left exactly as it was;
# - removed: the destination is removed while the copy runs (the installer is stopped in the
#   middle of a folder of 2000 files, the folder removed, the installer resumed): every file that
#   the copy had not yet written is counted, those shown are named with "No such file or
#   directory", and nothing hangs.
# No row leaves a temporary file of ours behind.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
((EUID == 0)) || e2e_skip "mounting file systems needs root"
e2e_begin

# finish_install DESTINATION: walks the wizard of a fresh installer to the location page, types
# DESTINATION (an existing folder), unchecks the launch option and presses Finish.
finish_install() {
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_set_destination "$caption" "$1"
    e2e_set_check "$caption" "Launch after installed?" off
    e2e_key alt+f
}

# first_count: the first line of the box's counts.
first_count() {
    awk 'BEGIN { RS = ""; FS = "\n" } NR == 2 { print $1; exit }' <<<"$E2E_UI"
}

# every_shown_reason REASON: each line of the box's list of problems that names the medium says
# REASON (an extended regular expression) at its end.
every_shown_reason() {
    local line
    while IFS= read -r line; do
        [[ $line != *"$E2E_MEDIUM/"* || $line =~ ($1)$ ]] || e2e_fail "a line of the box gives another reason than /$1/: $line"
    done < <(awk 'BEGIN { RS = ""; FS = "\n" } NR >= 3' <<<"$E2E_UI")
}

echo "row: full"
e2e_medium
mkdir -p "$E2E_MEDIUM/data"
for i in 1 2 3; do
    head -c 1200k /dev/urandom >"$E2E_MEDIUM/data/big$i.bin"
    head -c 4k /dev/urandom >"$E2E_MEDIUM/data/small$i.bin"
done
caption=$(e2e_key_value Caption)
# Room for the earlier big files, every other file of the medium (rounded to pages, with some
# slack for folders and the installation record) and half a big file more.
otherKiB=$(find -L "$E2E_MEDIUM" -type f ! -name 'big?.bin' -printf '%s\n' |
    awk '{ total += int(($1 + 4095) / 4096) * 4 } END { print total + 64 }')
full="$E2E_ROOT/full"
e2e_mount_tmpfs "$full" "$((otherKiB + 3 * 1200 + 600))k"
e2e_install_paths "$full"
expected="$E2E_ROOT/expected-full"
hostile_copy_medium "$expected"
mkdir -p "$E2E_TARGET/data"
for i in 1 2 3; do
    head -c 1200k /dev/urandom >"$E2E_TARGET/data/big$i.bin"
    cp "$E2E_TARGET/data/big$i.bin" "$expected/data/big$i.bin"
done
freeBytes=$(($(stat -f -c '%a * %S' "$full")))
((freeBytes - (otherKiB - 64) * 1024 < 1200 * 1024)) ||
    e2e_fail "the tmpfs has $freeBytes bytes free; the case needs less than one big file beyond the other files"
finish_install "$full"
e2e_wait_box Error "The installation is incomplete."
e2e_shot full
hostile_box_counts "3 files were not copied."
for i in 1 2 3; do
    hostile_box_line "$E2E_MEDIUM/data/big$i.bin" "cannot (copy to|write) $(e2e_regex_escape "$E2E_TARGET/data/big$i.bin"): No space left on device"
done
e2e_answer_box Return
e2e_expect_exit 1
hostile_assert_tree "$expected" "$E2E_TARGET"
e2e_unmount_all

echo "row: read-only"
e2e_medium
readOnly="$E2E_ROOT/read-only"
e2e_mount_tmpfs "$readOnly" 8m
e2e_install_paths "$readOnly"
mkdir -p "$E2E_TARGET"
cp -a "$E2E_MEDIUM/." "$E2E_TARGET"
expected="$E2E_ROOT/expected-read-only"
hostile_copy_medium "$expected"
files=$(cd "$E2E_MEDIUM" && find . -type f | wc -l)
# The medium's files (but its configuration) change, so that a replacement would show.
find "$E2E_MEDIUM" -type f ! -name 'config.*' -exec sh -c 'echo changed >>"$1"' sh {} \;
mount -o remount,ro "$readOnly"
finish_install "$readOnly"
e2e_wait_box Error "The installation is incomplete."
e2e_shot read-only
e2e_assert_eq "$files files were not copied." "$(first_count)" "the first count in the box"
while IFS= read -r relative; do
    hostile_box_line "$E2E_MEDIUM/$relative" "cannot create a temporary file beside $(e2e_regex_escape "$E2E_TARGET/$relative"): Read-only file system"
done < <(cd "$E2E_MEDIUM" && find . -type f -printf '%P\n')
e2e_answer_box Return
e2e_expect_exit 1
hostile_assert_tree "$expected" "$E2E_TARGET"
e2e_unmount_all

echo "row: removed"
e2e_medium
e2e_medium_add bulk 2000
removed="$E2E_ROOT/removed"
mkdir -p "$removed"
e2e_install_paths "$removed"
finish_install "$removed"
hostile_stop_when_written "$E2E_TARGET/data/bulk/part-001000.bin"
written=$(hostile_file_count "$E2E_TARGET")
inBulk=$(hostile_file_count "$E2E_TARGET/data/bulk")
((inBulk < 2000)) || e2e_fail "the copy had written all 2000 files before it was stopped; the case needs a bigger folder"
rm -rf "$removed"
kill -CONT "$E2E_PID"
e2e_wait_box Error "The installation is incomplete."
e2e_shot removed
e2e_assert_eq "$((2000 - inBulk)) files were not copied." "$(first_count)" \
    "the first count in the box ($written files were written when the destination was removed)"
every_shown_reason "No such file or directory"
e2e_answer_box Return
e2e_expect_exit 1
e2e_assert_no_file "$removed" "the removed destination, made again"
e2e_pass
