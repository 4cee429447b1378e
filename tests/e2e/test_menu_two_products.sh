#!/usr/bin/env bash
# Two products with the same ShortcutPath: the example Hello and a second product, Goodbye, each
# installed into a folder of its own. Both show in the submenu "Ferrule Examples" > "Hello", where
# the second's "Uninstall Goodbye" has taken the shared Uninstall.desktop. Uninstalling the first
# leaves every entry of the second in place (naming its uninstall entry as another installation's);
# the second still shows in the submenu, and its uninstall entry, started from the menu, starts
# the second's own uninstaller. Uninstalling the second then empties the menu, and removes the
# folders that the first installation made and could not remove while the second's files were in
# them (the submenu's folders, the applications, menu folder entry and merge folders, for root
# those of all users as well, and the MIME cache that the menu refresh wrote beside them).
source "$(dirname "$0")/lib.sh"
e2e_begin
tool=$FERRULE_BINARY_DIR/ferrule-install
[[ -x $tool ]] || e2e_fail "ferrule-install not built: $tool"
e2e_medium
hello=$E2E_MEDIUM
goodbye="$E2E_ROOT/medium-goodbye"
cp -a "$hello" "$goodbye"
E2E_MEDIUM=$goodbye
e2e_set_key AppName Goodbye
E2E_MEDIUM=$hello
menu="$E2E_DATA_HOME/applications/Ferrule Examples/Hello"

# install MEDIUM DESTINATION
install() {
    local status=0
    "${E2E_ENV[@]}" "$tool" --medium "$1" --destination "$2" --accept-license >"$E2E_ROOT/tool.out" \
        2>"$E2E_ROOT/tool.err" || status=$?
    e2e_assert_eq 0 "$status" "ferrule-install of $1 ($(cat "$E2E_ROOT/tool.err"))"
}
install "$hello" "$E2E_PROGRAM_FILES/first"
install "$goodbye" "$E2E_PROGRAM_FILES/second"

# The entries of the submenu, as gnome-menus shows them to the installing user: "ID<TAB>NAME".
submenu() {
    local listed
    listed=$("${E2E_ENV[@]}" XDG_MENU_PREFIX=gnome- /usr/bin/python3 "$E2E_ENTRY_TOOL" tree --under "$E2E_ROOT" 2>&1) ||
        e2e_fail "gnome-menus cannot read the menu: $listed"
    awk -F '\t' '$1 == "entry" { if ($2 != "Ferrule Examples > Hello") print "outside the submenu: " $0; else print $3 "\t" $4 }' \
        <<<"$listed" | LC_ALL=C sort
}
both=$(printf '%s\n' "Ferrule Examples-Hello-Goodbye.desktop	Goodbye" "Ferrule Examples-Hello-Hello.desktop	Hello" \
    "Ferrule Examples-Hello-Uninstall.desktop	Uninstall Goodbye")
e2e_assert_eq "$both" "$(submenu)" "the submenu with both products"

# The first goes; the second's entries are another installation's, and stay.
e2e_start_in "$E2E_PROGRAM_FILES/first/Hello" "$E2E_PROGRAM_FILES/first/Hello/uninstall"
e2e_wait_box "Uninstall Hello" "Remove Hello and its shortcuts?"
e2e_answer_box alt+y
e2e_wait_box "Uninstall Hello" "Hello has been removed, except for what is listed here."
[[ $E2E_UI == *"$menu/Uninstall.desktop: it starts $E2E_PROGRAM_FILES/second/Goodbye/uninstall, which is not in the installed folder"* ]] ||
    e2e_fail "the final message does not name the second's uninstall entry as left in place: $E2E_UI"
e2e_answer_box Return
e2e_expect_exit 1
second=$(printf '%s\n' "Ferrule Examples-Hello-Goodbye.desktop	Goodbye" \
    "Ferrule Examples-Hello-Uninstall.desktop	Uninstall Goodbye")
e2e_assert_eq "$second" "$(submenu)" "the submenu once the first product is gone"
e2e_assert_eq "$(printf '%s\n' Goodbye.desktop Uninstall.desktop)" "$(cd "$menu" && LC_ALL=C ls)" \
    "the files of the submenu folder"
e2e_assert_file "$E2E_CONFIG_HOME/menus/applications-merged/ferrule-Ferrule_20Examples-Hello-Goodbye.menu" \
    "the second's merge file"
e2e_assert_no_file "$E2E_CONFIG_HOME/menus/applications-merged/ferrule-Ferrule_20Examples-Hello-Hello.menu" \
    "the first's merge file"
for entry in ferrule-Ferrule_20Examples.directory ferrule-Ferrule_20Examples-Hello.directory; do
    e2e_assert_file "$E2E_DATA_HOME/desktop-directories/$entry" "a menu folder entry that the second's merge file names"
done

# The uninstall entry, started from the menu, starts the second's uninstaller.
("${E2E_ENV[@]}" /usr/bin/python3 "$E2E_ENTRY_TOOL" launch "Ferrule Examples-Hello-Uninstall.desktop") \
    >"$E2E_OUT" 2>"$E2E_ERR" &
E2E_PID=$!
e2e_wait_box "Uninstall Goodbye" "Remove Goodbye and its shortcuts?"
e2e_answer_box alt+n
e2e_expect_exit 2
e2e_assert_eq "$second" "$(submenu)" "the submenu after No"

e2e_start_in "$E2E_PROGRAM_FILES/second/Goodbye" "$E2E_PROGRAM_FILES/second/Goodbye/uninstall"
e2e_wait_box "Uninstall Goodbye" "Remove Goodbye and its shortcuts?"
e2e_answer_box alt+y
e2e_wait_box "Uninstall Goodbye" "Goodbye has been removed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_eq "" "$(submenu)" "the submenu once both products are gone"
e2e_assert_eq "" "$(find "$E2E_HOME" "$E2E_SYSTEM_DATA" "$E2E_SYSTEM_CONFIG" \( -name '*.desktop' -o -name '*.menu' \
    -o -name '*.directory' \) -print)" "entries and submenu files once both products are gone"
sandbox=$(printf '%s\n' home/.cache home/.config home/.local home/.local/share home/Desktop system/config system/share)
e2e_assert_eq "$sandbox" "$(cd "$E2E_ROOT" && find home system -mindepth 1 \( -type d -o -name mimeinfo.cache \) -print |
    LC_ALL=C sort)" "the folders left once both products are gone (only the sandbox's own)"
e2e_pass
