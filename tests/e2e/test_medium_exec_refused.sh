#!/usr/bin/env bash
# A medium whose file system says yes to `[ -x ./ferrule ]` and then refuses to execute it: an ISO
# image whose files have no execute bits, mounted with fuseiso, a FUSE mount without
# default_permissions (as test_medium_iso.sh mounts one), where access(X_OK) is granted and execve
# fails with EACCES. `sh autorun.sh`, from another folder, still opens the wizard: the failed
# start is followed by the dynamic loader's, and cancelling the wizard ends autorun.sh with the
# installer's status, 0.
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "fuseiso needs /dev/fuse, which only root may open here"
for tool in xorriso:xorriso fuseiso:fuseiso fusermount:fuse; do
    command -v "${tool%%:*}" >/dev/null || e2e_fail "missing tools; install: apt-get install ${tool#*:}"
done
[[ -c /dev/fuse ]] || e2e_skip "no /dev/fuse on this machine"
e2e_begin
e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none of its own: make medium adds Ferrule's
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
find "$out" -type f -exec chmod a-x {} +
image="$E2E_ROOT/medium.iso"
# -R keeps the modes as they are: no execute bit on any file.
xorriso -no_rc -as mkisofs -o "$image" -R -V HELLO "$out" >"$E2E_ROOT/xorriso.log" 2>&1 ||
    e2e_fail "xorriso cannot write $image: $(tail -5 "$E2E_ROOT/xorriso.log")"
mnt="$E2E_ROOT/mnt"
mkdir -p "$mnt"
output=$(fuseiso "$image" "$mnt" 2>&1) || e2e_fail "fuseiso cannot mount $image: $output"
E2E_MOUNTS+=("$mnt")
e2e_wait_for "the image to be mounted" test -f "$mnt/config.xml"

# The fixture shows the case: no execute bit, `[ -x ]` says yes, and executing fails.
mode=$(stat -c %a "$mnt/ferrule")
((8#$mode & 8#111)) && e2e_fail "ferrule on the mounted image has execute bits: $mode"
sh -c '[ -x "$1" ]' sh "$mnt/ferrule" || e2e_fail "the fixture no longer shows the case: [ -x ] says no on $mnt"
status=0
"$mnt/bin/hello" >/dev/null 2>&1 || status=$?
e2e_assert_eq 126 "$status" "executing bin/hello (mode $(stat -c %a "$mnt/bin/hello")) on the mounted image"

E2E_MEDIUM=$mnt
caption=$(e2e_key_value Caption)
e2e_start_in "$E2E_ROOT" /bin/sh "$mnt/autorun.sh"
e2e_wait_window "$caption"
e2e_focus
e2e_wait_page welcome
e2e_shot welcome
e2e_key Escape
e2e_wait_window_gone "$caption"
e2e_expect_exit 0
e2e_pass
