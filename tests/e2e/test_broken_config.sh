#!/usr/bin/env bash
# A config.xml that cannot be loaded shows the "Error" box before any wizard, prints
# config.xml:LINE:COLUMN: with the line of the fault to stderr, and dismissing the box ends the
# installer with status 255; so does one past the loader's limits (elements 300 deep, entities
# that expand to more than 4 MiB), at once. ferrule-check prints the installer's line, as an error, and exits 2.
# Started from a folder that holds neither config.xml nor installer.jpg (a user typing the
# medium's path from the home folder), the installer shows the Error box alone: the missing side
# image is not reported on top of it.
source "$(dirname "$0")/lib.sh"
e2e_begin

# Each case: name, the perl edit that breaks the example's config.xml, a regular expression for
# the line that holds the fault after the edit, the key that dismisses the box, and what the line
# on stderr must say after its place (any fault when empty).
cases=(
    "not-well-formed|s{</Caption>}{</Captio>}|</Captio>|Return"
    "unknown-key|s{(\n *<AppName>)}{\n  <Colour>blue</Colour>\$1}|<Colour>|Escape"
    "no-grammar|s{<!DOCTYPE[^>]*>\n}{}|^<config>|Return"
    "too-deep|s{<Caption>Hello Setup</Caption>}{'<Caption>' x 300 . '</Caption>' x 300}e|<Caption><Caption>|Return|elements are nested deeper than the limit of 256 levels"
    "entity-text|s{(<!DOCTYPE config SYSTEM \"config.dtd\")>}{\$1 . ' [<!ENTITY big \"' . ('x' x 65536) . '\">]>'}e && s{<LicenseText>}{'<LicenseText>' . ('&big;' x 65)}e|<LicenseText>&big;|Return|entities expand to more than the limit of 4 MiB of text in all"
)
e2e_medium
caption=$(e2e_key_value Caption)
message=$'Problem encountered loading config.xml\nApplication will now exit.'

for entry in "${cases[@]}"; do
    IFS='|' read -r name edit faultLine key reason <<<"$entry"
    echo "case: $name"
    e2e_medium
    perl -0pi -e "$edit or die 'edit did not apply'" "$E2E_MEDIUM/config.xml"
    line=$(grep -n -E -m1 -- "$faultLine" "$E2E_MEDIUM/config.xml" | cut -d: -f1)
    [[ -n $line ]] || e2e_fail "$name: the broken config.xml has no line matching /$faultLine/"

    e2e_start_installer
    e2e_wait_window Error
    e2e_focus
    e2e_ui_wait --window Error --role label --name "$message" --print name
    e2e_window_gone "$caption" || e2e_fail "$name: the wizard opened beside the Error box"
    e2e_shot "$name-error-box"
    e2e_key "$key"
    e2e_expect_exit 255
    e2e_assert_grep "^config\.xml:$line:[0-9]+: .*$reason" "$E2E_ERR" "$name: stderr names the fault's line"
    reported=$(grep -m1 '^config\.xml:' "$E2E_ERR")
    status=0
    checked=$(cd "$E2E_MEDIUM" && "$E2E_PROGRAMS_DIR/ferrule-check") || status=$?
    e2e_assert_eq 2 "$status" "$name: ferrule-check's exit status"
    grep -qxF -- "${reported/: /: error: }" <<<"$checked" ||
        e2e_fail "$name: ferrule-check does not print '${reported/: /: error: }': $checked"
    e2e_assert_nothing_installed
done

# A window titled other than "Error", shown by the installer.
otherWindow() {
    local wid
    for wid in $(e2e_visible_windows); do
        [[ $(xdotool getwindowname "$wid" 2>/dev/null) =~ ^(Error)?$ ]] || return 0
    done
    return 1
}
echo "case: no config.xml and no installer.jpg"
e2e_medium
E2E_MEDIUM="$E2E_ROOT/not-the-medium"
mkdir -p "$E2E_MEDIUM"
e2e_start_installer
e2e_wait_window Error
e2e_ui_wait --window Error --role label --name "$message" --print name
# The image's report came within the same pass of the event loop as the box; a second is ample.
if e2e_poll 1 otherWindow; then
    e2e_shot two-boxes
    e2e_fail "a second window beside the Error box: $(for w in $(e2e_visible_windows); do xdotool getwindowname "$w"; done)"
fi
e2e_focus
e2e_key Return
e2e_expect_exit 255
e2e_assert_grep "^config\.xml: cannot be read: No such file or directory$" "$E2E_ERR" \
    "stderr names the missing config.xml"
e2e_pass
