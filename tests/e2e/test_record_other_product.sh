#!/usr/bin/env bash
# Two products of one AppName ("Tools") from two media, one with the menu folder "Vendor A", the
# other "Vendor B", into the same destination. The first installs; the second is refused before
# anything is copied, by ferrule-install (status 2, one line that names the first product) and by
# the wizard (the box "The installation cannot start." naming it, the wizard staying on the
# location page). The first's files, record and menu entries are then byte for byte as they were,
# and its own uninstaller still removes all of it.
source "$(dirname "$0")/lib.sh"
e2e_begin
tool=$FERRULE_BINARY_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"

e2e_medium
e2e_set_key AppName Tools
e2e_set_key ShortcutPath 'Vendor A'
e2e_set_key Caption 'Tools Setup'
echo "A's readme" >"$E2E_MEDIUM/README.txt"
printf '#!/bin/sh\necho a\n' >"$E2E_MEDIUM/bin/a-tool"
first=$E2E_ROOT/medium-a
rm -rf "$first"
mv "$E2E_MEDIUM" "$first"
e2e_medium
e2e_set_key AppName Tools
e2e_set_key ShortcutPath 'Vendor B'
e2e_set_key Caption 'Tools Setup'
echo "B's readme" >"$E2E_MEDIUM/README.txt"
printf '#!/bin/sh\necho b\n' >"$E2E_MEDIUM/bin/b-tool"
second=$E2E_MEDIUM
e2e_install_paths
target=$E2E_TARGET
menuA="$E2E_DATA_HOME/applications/Vendor A"

status=0
"${E2E_ENV[@]}" "$tool" --medium "$first" --destination "$E2E_DESTINATION" --accept-license \
    >"$E2E_ROOT/tool.out" 2>"$E2E_ROOT/tool.err" || status=$?
e2e_assert_eq 0 "$status" "ferrule-install of the first product ($(cat "$E2E_ROOT/tool.err"))"
e2e_assert_eq "A's readme" "$(cat "$target/README.txt")" "the first's README.txt"
e2e_assert_file "$menuA/Tools.desktop" "the first's menu entry"

# Everything below the sandbox but the test's own files: kind, size, time, inode and contents.
state() {
    (cd "$E2E_ROOT" && find home system programs -printf '%p %y %s %T@ %i\n' | LC_ALL=C sort &&
        find home system programs -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum --)
}
before=$(state)
refusal="it holds an installation of another product, \"Tools\" in the menu folder \"Vendor A\" (by its record .ferrule-manifest). \"Tools\" in the menu folder \"Vendor B\" is not installed over it"

status=0
"${E2E_ENV[@]}" "$tool" --medium "$second" --destination "$E2E_DESTINATION" --accept-license \
    >"$E2E_ROOT/tool.out" 2>"$E2E_ROOT/tool.err" || status=$?
e2e_assert_eq 2 "$status" "ferrule-install of the second product"
grep -qxF "ferrule-install: the installation cannot start. $target: $refusal: the two would share one record and one uninstaller, which would remove the other's files and entries. Choose another folder, or uninstall that product first." \
    "$E2E_ROOT/tool.err" || e2e_fail "ferrule-install's refusal does not name the first product: $(cat "$E2E_ROOT/tool.err")"
e2e_assert_eq "$before" "$(state)" "the sandbox after ferrule-install's refusal"

e2e_start_installer
e2e_wait_window "Tools Setup"
e2e_focus
e2e_walk_to_location "Tools Setup"
e2e_key alt+f
e2e_wait_box Error "The installation cannot start."
e2e_assert_eq "The installation cannot start."$'\n\n'"$target: $refusal: the two would share one record and one uninstaller, which would remove the other's files and entries. Choose another folder, or uninstall that product first." \
    "$E2E_UI" "the box"
e2e_shot refused
e2e_answer_box Return
e2e_wait_page location
e2e_focus "$(xdotool search --onlyvisible --name '^Tools Setup$' | head -1)"
e2e_key Escape
e2e_wait_window_gone "Tools Setup"
e2e_expect_exit 0
e2e_assert_eq "$before" "$(state)" "the sandbox after the wizard's refusal"

# The first product's uninstaller removes the first product, its a-tool and menu entry included.
e2e_start_in "$target" "$target/uninstall"
e2e_wait_box "Uninstall Tools" "Remove Tools and its shortcuts?"
e2e_answer_box alt+y
e2e_wait_box "Uninstall Tools" "Tools has been removed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_no_file "$target" "the installed folder after the uninstallation"
e2e_assert_no_file "$menuA/Tools.desktop" "the first's menu entry after the uninstallation"
e2e_pass
