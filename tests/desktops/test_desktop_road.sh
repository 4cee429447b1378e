#!/usr/bin/env bash
# The whole road from a medium made by `make medium`, in a clean root file system of a Debian
# release that holds GTK 3 and nothing else of ours (make-root.sh; SUITE is bookworm or trixie):
# started with `sh autorun.sh` from another folder, as a desktop does, the wizard opens, the
# keyboard walks it, the installation completes with its message and status 0; the menu and
# desktop entries name the installed program, which starts in the root from its entry; and the
# uninstaller, started in the root from its menu entry, removes the installation and its entries.
#
#   test_desktop_road.sh SUITE       (root only; FERRULE_PORTABLE_DIR names the portable build)
#
# The driver stays outside the root: the X server, the session bus and the widget probe run here,
# and the installer in the root reaches them through the X socket and the sandbox, which are
# bind-mounted into the root at the same paths (root_lib.sh). The root is the lower layer of an
# overlay, so the cached root is never written.
# shellcheck disable=SC2034 # read by lib.sh
E2E_NAME="test_desktop_road.${1:-}"
source "$(dirname "$0")/../e2e/lib.sh"
suite=${1:-}
[[ -n $suite ]] || { echo "usage: $0 SUITE" >&2; exit 2; }
((EUID == 0)) || e2e_skip "a root file system with mounts needs root"
e2e_begin
e2e_require_portable
source "$FERRULE_SOURCE_DIR/tests/desktops/root_lib.sh"
desktop_root "$suite"
for library in libwx_ libxerces-c libstdc++; do
    found=$(inRoot find / -xdev -name "$library*.so*" -print 2>/dev/null | tr '\n' ' ')
    [[ $library == libstdc++ || -z $found ]] || e2e_fail "the $suite root holds $found, which a stock desktop need not have"
    echo "in the root: $library: ${found:-none}"
done
echo "in the root, from GTK's dependencies: $(inRoot find / -xdev \( -name 'libicuuc.so.*' -o -name 'libcurl*.so.*' -o -name 'libjpeg.so.*' \) -printf '%f ' 2>/dev/null)"

# ---- the medium ---------------------------------------------------------------------------------
e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none of its own: make medium adds Ferrule's
out="$E2E_ROOT/out"
e2e_make_medium "$E2E_MEDIUM" "$out"
E2E_MEDIUM=$out
caption=$(e2e_key_value Caption)
e2e_install_paths
# In the root, the installer's own file finds every library it needs.
listing=$(inRoot env -i LC_ALL=C /usr/bin/ldd "$out/ferrule" 2>&1) || e2e_fail "ldd in the $suite root: $listing"
[[ $listing != *"not found"* ]] || e2e_fail "the installer lacks libraries in the $suite root: $listing"

# ---- the road -----------------------------------------------------------------------------------
e2e_start_in / /bin/sh "$out/autorun.sh"
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption" shots
e2e_finish_into_new_folder "$caption"
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_shot completed
e2e_answer_box Return
e2e_expect_exit 0
# The entries name the installed files; each is started in the root as a menu starts it (its
# Exec, which the check has split into exactly the program, in its Path).
e2e_assert_medium_installed
said=$(inRoot /usr/bin/env --chdir="$(dirname "$E2E_PROGRAM")" "${E2E_ENV[@]}" "$E2E_PROGRAM" 2>&1) ||
    e2e_fail "the program from its entry failed in the $suite root: $said"
e2e_assert_eq "hello: argv0=$E2E_PROGRAM args=0 [] cwd=$(dirname "$E2E_PROGRAM")" "$said" "what the program said"
# The program logs each start beside itself; that file is the user's, which the uninstaller keeps.
rm "$(dirname "$E2E_PROGRAM")/hello.log"

before=$(e2e_visible_windows)
e2e_start_in "$E2E_TARGET" "$E2E_UNINSTALLER"
e2e_uninstall_all "$before"
e2e_pass
