#!/usr/bin/env bash
# The wizard and its "Copying..." dialog keep answering while the medium is slow, and the bar
# measures the bytes. The medium is the example medium served through FUSE (slow_medium.py) with
# two files more: one whose first read stalls for 20 s, as a scratched disc does while the drive
# retries, and a large one served at about 12 MiB/s (the copy reports its bytes at least every
# 4 MiB, so the bar can move about three times a second). During the whole copy a watcher
# (copy_watch.py) sends the desktop's _NET_WM_PING to the wizard's and the dialog's windows every
# half second and hears the progress bar's values as a screen reader does. Then: every ping sent
# during the stall and during the slow file was answered; the bar changed at least once a second
# while the slow file's bytes moved and never went back; the installation completed with its
# message, status 0, and the installed files are the medium's.
source "$(dirname "$0")/lib.sh"
e2e_begin

((EUID == 0)) || e2e_skip "mounting the FUSE medium needs root"
[[ -c /dev/fuse ]] || e2e_skip "no /dev/fuse on this machine"
/usr/bin/python3 -c 'import fuse, Xlib' 2>/dev/null ||
    e2e_fail "missing tools; install: apt-get install python3-fuse python3-xlib"

tools="$FERRULE_SOURCE_DIR/tests/e2e"
completion="The installation has been successfully completed."
stallName="disc-scratch.dat"
slowName="video-large.bin"

# The medium's files, on the test's disk, behind the FUSE mount.
e2e_medium
backing="$E2E_ROOT/backing"
mv "$E2E_MEDIUM" "$backing"
head -c 300000 /dev/urandom >"$backing/$stallName"
# 192 MiB that are not all alike, so that the installed copy is compared for real.
for ((block = 0; block < 192; block++)); do printf '%-1048576s' "block $block"; done >"$backing/$slowName"

mediumLog="$E2E_ROOT/medium.log"
watchLog="$E2E_ROOT/watch.log"
stopFile="$E2E_ROOT/watch.stop"
: >"$mediumLog"
mkdir -p "$E2E_MEDIUM"
/usr/bin/python3 "$tools/slow_medium.py" "$backing" "$E2E_MEDIUM" --log "$mediumLog" \
    --stall "$stallName" --stall-seconds 20 --slow "$slowName" --rate 12582912 \
    >"$E2E_ROOT/medium.out" 2>&1 &
E2E_MOUNTS+=("$E2E_MEDIUM")
mounted() { grep -q '^ready ' "$mediumLog" && [[ -f $E2E_MEDIUM/config.xml ]]; }
e2e_wait_for "the FUSE medium to be mounted ($(tail -2 "$E2E_ROOT/medium.out" 2>/dev/null))" mounted

caption=$(e2e_key_value Caption)
e2e_install_paths
e2e_start_installer
e2e_wait_window "$caption"
wizard=$E2E_WID
e2e_focus
e2e_walk_to_location "$caption"
e2e_set_check "$caption" "Launch after installed?" off

"${E2E_ENV[@]}" /usr/bin/python3 "$tools/copy_watch.py" watch --wizard "$wizard" --title "Copying..." \
    --log "$watchLog" --stop "$stopFile" >"$E2E_ROOT/watch.out" 2>&1 &
watcher=$!
watching() { grep -q '^ready ' "$watchLog" 2>/dev/null; }
e2e_wait_for "the watcher to listen" watching

e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_answer_box alt+y

# The stall, then the slow file: about 45 s in all.
E2E_TIMEOUT=80 e2e_wait_box "$caption" "$completion"
e2e_shot completed
touch "$stopFile"
wait "$watcher" || e2e_fail "the watcher failed: $(tail -5 "$E2E_ROOT/watch.out")"
e2e_answer_box Return
e2e_expect_exit 0

verdict=$(/usr/bin/python3 "$tools/copy_watch.py" judge --log "$watchLog" --medium-log "$mediumLog") || {
    echo "$verdict"
    e2e_fail "the windows did not answer, or the bar did not move, while the medium was slow"
}
echo "$verdict"
e2e_assert_installed "$backing" "$E2E_TARGET"
e2e_pass
