#!/usr/bin/env bash
# The ISO 9660 image that `make medium ISO=FILE` (ferrule-make-medium --iso) writes, used as a disc
# is: mounted with fuseiso (this kernel has no iso9660 driver; root only, for /dev/fuse), read
# through its Rock Ridge entries. Its volume label comes from AppName in the format's characters,
# and it holds a Joliet tree too. Mounted, it holds the made medium's files byte for byte, the
# installer, ferrule-install, the uninstaller, autorun.sh and bin/hello with their execute bits
# and the other files without. ferrule-install, started from the mounted image with no display,
# installs it (the record names the version that wrote it), and the wizard, started from it with
# `sh autorun.sh` from another folder as a desktop does, walks the whole road to the completion
# message and installs it again.
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "fuseiso needs /dev/fuse, which only root may open here"
for tool in xorriso:xorriso fuseiso:fuseiso fusermount:fuse blkid:util-linux; do
    command -v "${tool%%:*}" >/dev/null || e2e_fail "missing tools; install: apt-get install ${tool#*:}"
done
[[ -c /dev/fuse ]] || e2e_skip "no /dev/fuse on this machine"
e2e_begin
e2e_require_portable
e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none of its own: make medium adds Ferrule's
e2e_set_key AppName "Hello World, 2nd Edition"
out="$E2E_ROOT/out"
image="$E2E_ROOT/hello.iso"
e2e_make_medium "$E2E_MEDIUM" "$out" --iso "$image"
cat "$out.log"

# ---- the image ----------------------------------------------------------------------------------
e2e_assert_eq HELLO_WORLD_2ND_EDITION "$(blkid -o value -s LABEL "$image")" "the image's volume label"
grep -q "^iso: $image (volume HELLO_WORLD_2ND_EDITION, " "$out.log" || e2e_fail "make medium does not name the image: $(cat "$out.log")"
# The volume descriptors from sector 16 on: the primary one (type 1), a Joliet one (type 2 with the
# escape sequence of UCS-2 level 3, "%/E"), and the terminator (type 255).
descriptors=""
for ((sector = 16; sector < 32; sector++)); do
    type=$(od -An -tu1 -j$((sector * 2048)) -N1 "$image" | tr -d ' ')
    id=$(dd if="$image" bs=1 skip=$((sector * 2048 + 1)) count=5 status=none)
    [[ $id == CD001 ]] || e2e_fail "sector $sector of $image is no volume descriptor"
    [[ $type != 2 || $(dd if="$image" bs=1 skip=$((sector * 2048 + 88)) count=3 status=none) != '%/E' ]] || type=joliet
    descriptors+="$type "
    [[ $type != 255 ]] || break
done
[[ $descriptors == "1 "*"joliet "*"255 " ]] || e2e_fail "the image's volume descriptors are '$descriptors', not primary, Joliet and end"

mnt="$E2E_ROOT/mnt"
mkdir -p "$mnt"
output=$(fuseiso "$image" "$mnt" 2>&1) || e2e_fail "fuseiso cannot mount $image: $output"
E2E_MOUNTS+=("$mnt")
e2e_wait_for "the image to be mounted" test -f "$mnt/config.xml"
modes=$(cd "$mnt" && find . -printf '%p %m\n' | LC_ALL=C sort)
e2e_assert_eq ". 555
./.ferrule 555
./.ferrule/SHA256SUMS 444
./.ferrule/installer-files 444
./LICENSE.txt 444
./autorun.sh 555
./bin 555
./bin/hello 555
./config.dtd 444
./config.xml 444
./config.xsd 444
./ferrule 555
./ferrule-install 555
./icon.png 444
./installer.jpg 444
./uninstall 555" "$modes" "the modes on the mounted image (Rock Ridge, made plain)"
[[ -x $mnt/ferrule && -x $mnt/bin/hello ]] || e2e_fail "ferrule and bin/hello are not executable on the mounted image"
difference=$(diff <(cd "$out" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) \
    <(cd "$mnt" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)) ||
    e2e_fail "the mounted image does not hold the medium's bytes: $difference"
sums=$(cd "$mnt" && sha256sum --strict -c .ferrule/SHA256SUMS 2>&1) ||
    e2e_fail "sha256sum -c on the mounted image: $sums"

# ---- ferrule-install from the mounted image -----------------------------------------------------
E2E_MEDIUM=$mnt
caption=$(e2e_key_value Caption)
e2e_install_paths
status=0
e2e_as_installer_user "$mnt/ferrule-install" --destination "$E2E_DESTINATION" --desktop-shortcut --accept-license \
    >"$E2E_ROOT/tool.out" 2>&1 || status=$?
e2e_assert_eq 0 "$status" "ferrule-install from the mounted image ($(cat "$E2E_ROOT/tool.out"))"
e2e_assert_medium_installed
version=$("$E2E_PORTABLE_DIR/ferrule-check" --version)
e2e_assert_grep "^written-by ${version#ferrule-check }\$" "$E2E_TARGET/.ferrule-manifest" "the record of ferrule-install"

# ---- the wizard from the mounted image ----------------------------------------------------------
e2e_remove_installation
e2e_start_in "$E2E_ROOT" /bin/sh "$mnt/autorun.sh"
e2e_wait_window "$caption"
e2e_focus
e2e_shot welcome
e2e_walk_to_location "$caption"
e2e_set_check "$caption" "Create desktop shortcut?" on
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_medium_installed
e2e_assert_grep "^written-by ${version#ferrule-check }\$" "$E2E_TARGET/.ferrule-manifest" "the record of the wizard"
e2e_pass
