#!/usr/bin/env bash
# The author's kit from scratch: in a clean root of a Debian release (make-root.sh; Debian 13,
# trixie, by default) that holds GTK 3 and xorriso and nothing else of ours (no compiler, no
# binutils, no git, no source tree), the kit of `make dist` is unpacked, and with nothing but the
# kit its ferrule-make-medium makes a sealed medium and its ISO image of the kit's example (the
# root's sha256sum -c accepts the seal); the medium's
# ferrule-install installs it there with no display, and the kit's ferrule-check finds nothing
# wrong with the medium (status 0). The medium made in the root is the one that the same kit makes
# on this machine, file for file with the same bytes, modes and times.
#
#   test_kit_from_scratch.sh [SUITE]     (root only; FERRULE_KIT names the kit's archive)
# shellcheck disable=SC2034 # read by lib.sh
E2E_NAME="test_kit_from_scratch.${1:-trixie}"
source "$(dirname "$0")/../e2e/lib.sh"
suite=${1:-trixie}
((EUID == 0)) || e2e_skip "a root file system with mounts needs root"
e2e_begin --no-display
kitArchive=${FERRULE_KIT:-}
[[ -f $kitArchive ]] || e2e_fail "no kit at '$kitArchive': make dist makes it, and FERRULE_KIT names it"
source "$FERRULE_SOURCE_DIR/tests/desktops/root_lib.sh"
desktop_root "$suite" xorriso

# Nothing to build with, and nothing of Ferrule's.
for tool in cc gcc g++ c++ make cmake ld readelf strip objdump git; do
    ! inRoot sh -c "command -v $tool" >/dev/null || e2e_fail "the $suite root has $tool, which the kit must not need"
done
inRoot sh -c 'command -v xorriso' >/dev/null || e2e_fail "the $suite root has no xorriso"
found=$(inRoot find / -xdev -path "$E2E_ROOT" -prune -o \( -name 'libwx_*' -o -name 'libxerces-c*' -o -name 'ferrule*' \) \
    -print 2>/dev/null | head -5)
[[ -z $found ]] || e2e_fail "the $suite root holds what the kit brings: $found"

# ---- the kit, unpacked in the root --------------------------------------------------------------
work="$E2E_ROOT/author"
mkdir -p "$work"
cp "$kitArchive" "$work/"
inRoot tar -xzf "$work/${kitArchive##*/}" -C "$work" || e2e_fail "tar cannot unpack the kit in the $suite root"
kit="$work/$(basename "$kitArchive" .tar.gz)"
[[ -x $kit/bin/ferrule-make-medium ]] || e2e_fail "the kit has no bin/ferrule-make-medium: $(find "$work" -maxdepth 3 | head -20)"
version=$(inRoot "${E2E_ENV[@]}" "$kit/bin/ferrule-make-medium" --version 2>&1) ||
    e2e_fail "ferrule-make-medium --version in the root: $version"
[[ $(basename "$kitArchive") == "ferrule-kit-${version#ferrule-make-medium }-"* ]] ||
    e2e_fail "ferrule-make-medium names the version '$version', the kit is $(basename "$kitArchive")"

# ---- a medium, with the kit alone ---------------------------------------------------------------
out="$work/out/medium"
image="$work/out/medium.iso"
status=0
inRoot "${E2E_ENV[@]}" "$kit/bin/ferrule-make-medium" "$kit/examples/medium" "$out" --iso "$image" \
    >"$work/make.log" 2>&1 || status=$?
cat "$work/make.log"
e2e_assert_eq 0 "$status" "the exit status of the kit's ferrule-make-medium in the root"
e2e_assert_grep "libraries of the programs: not checked again: readelf \(binutils\) is not installed" "$work/make.log" \
    "what ferrule-make-medium says without binutils"
e2e_assert_grep "^iso: $image \(volume HELLO, " "$work/make.log" "the image"
e2e_assert_same_tree "$kit/examples/medium" "$out" ferrule ferrule-install uninstall autorun.sh .ferrule/SHA256SUMS \
    .ferrule/installer-files
# The seal, checked by the root's own coreutils.
inRoot env -C "$out" sha256sum --strict --quiet -c .ferrule/SHA256SUMS >"$work/seal.log" 2>&1 ||
    e2e_fail "the root's sha256sum -c refuses the medium's seal: $(head -5 "$work/seal.log")"

# The same medium as the kit makes here, where binutils strip the programs again.
here="$E2E_ROOT/here/medium"
SOURCE_DATE_EPOCH="" bash "$kit/bin/ferrule-make-medium" "$kit/examples/medium" "$here" >"$E2E_ROOT/here.log" 2>&1 ||
    e2e_fail "the kit's ferrule-make-medium on this machine: $(cat "$E2E_ROOT/here.log")"
listing() { (cd "$1" && find . -printf '%p %y %m %T@ %s\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }
difference=$(diff <(listing "$here") <(listing "$out")) ||
    e2e_fail "the medium made in the root is not the one made here: $difference"

# ---- installed there, and checked ---------------------------------------------------------------
E2E_MEDIUM=$out
e2e_install_paths
status=0
inRoot "${E2E_ENV[@]}" "$out/ferrule-install" --destination "$E2E_DESTINATION" --desktop-shortcut --accept-license \
    >"$work/install.log" 2>&1 || status=$?
cat "$work/install.log"
e2e_assert_eq 0 "$status" "the exit status of the medium's ferrule-install in the root"
e2e_assert_medium_installed
e2e_assert_grep "^written-by ${version#ferrule-make-medium }\$" "$E2E_TARGET/.ferrule-manifest" "the record"
status=0
inRoot "${E2E_ENV[@]}" "$kit/bin/ferrule-check" "$out" >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
e2e_assert_eq 0 "$status" "the exit status of the kit's ferrule-check on the medium in the root"
e2e_pass
