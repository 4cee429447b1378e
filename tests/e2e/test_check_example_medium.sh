#!/usr/bin/env bash
# The example medium passes ferrule-check: the medium that `make medium` builds from it with exit
# status 0 and no finding at all, and the example folder with Ferrule's
# uninstaller added too; the example folder as it is in the source tree, without an uninstaller,
# draws exactly that one error (an installation of it would have no uninstaller) and exit status 2.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
check=$FERRULE_BINARY_DIR/ferrule-check
[[ -x $check ]] || e2e_fail "no ferrule-check at $check"

# run_check MEDIUM: sets `out` and `status`.
run_check() {
    status=0
    out=$("$check" "$1") || status=$?
}

burnable=$E2E_ROOT/burnable
e2e_make_medium "$E2E_EXAMPLE_MEDIUM" "$burnable"
run_check "$burnable"
e2e_assert_eq 0 "$status" "ferrule-check on the made medium: $out"
findings=$(grep -v '^ferrule-check: ' <<<"$out" || true)
e2e_assert_eq "" "$findings" "the made medium's findings"
e2e_assert_match '^ferrule-check: [0-9]+ files, .* to install; 0 errors, 0 warnings$' "$(tail -1 <<<"$out")" \
    "the summary"

e2e_medium
run_check "$E2E_MEDIUM"
e2e_assert_eq 0 "$status" "ferrule-check on the example with an uninstaller: $out"
e2e_assert_eq 1 "$(wc -l <<<"$out")" "only the summary line for the example with an uninstaller: $out"

run_check "$E2E_EXAMPLE_MEDIUM"
e2e_assert_eq 2 "$status" "ferrule-check on the example folder as it stands: $out"
e2e_assert_eq "${E2E_EXAMPLE_MEDIUM%/}/uninstall: error: missing: an installation from this medium has no uninstaller and no Uninstall menu entry (ferrule-make-medium adds Ferrule's uninstaller)" \
    "$(grep -v '^ferrule-check: ' <<<"$out")" "the example folder's one finding"
e2e_pass
