#!/usr/bin/env bash
# The installer killed (SIGKILL) about half way through the copy of 3000 small and four 8 MiB
# files: every file that it left under its own name is whole, and no temporary file of ours is
# there. Two temporary files like those a killed run leaves on a file system without unnamed
# files are put in the installed folders; the second run, over the same destination, ends with
# the completion message and status 0, the installed tree is the medium's byte for byte, and the
# leftovers are gone.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
e2e_begin
e2e_medium
e2e_medium_add bulk 3000
mkdir -p "$E2E_MEDIUM/data/big"
for i in 1 2 3 4; do
    head -c 8M /dev/urandom >"$E2E_MEDIUM/data/big/part-$i.bin"
done
caption=$(e2e_key_value Caption)
e2e_install_paths
expected="$E2E_ROOT/expected"
hostile_copy_medium "$expected"
total=$(hostile_file_count "$E2E_MEDIUM")

# install: walks a fresh installer to Finish, with the launch option off.
install() {
    e2e_start_installer
    e2e_wait_window "$caption"
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_set_check "$caption" "Launch after installed?" off
    e2e_key alt+f
}

# The destination exists, so that Finish starts the copy at once and the watch below sees it begin.
mkdir -p "$E2E_DESTINATION"
install
# The bulk files come last, so the middle one of them is about half way.
hostile_stop_when_written "$E2E_TARGET/data/bulk/part-001500.bin"
written=$(hostile_file_count "$E2E_TARGET")
((written < total)) || e2e_fail "the copy had written all $total files before it was stopped; the case needs a bigger medium"
echo "killed with $written of $total files written"
kill -KILL "$E2E_PID"
e2e_expect_exit 137
hostile_assert_tree --part "$expected" "$E2E_TARGET"

# What a killed run leaves where the file system cannot hold unnamed files.
printf 'half a file' >"$E2E_TARGET/.ferrule-tmp-Kil1ed"
printf 'half a file' >"$E2E_TARGET/data/bulk/.ferrule-tmp-Kil2ed"

install
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
hostile_assert_tree "$expected" "$E2E_TARGET"
e2e_pass
