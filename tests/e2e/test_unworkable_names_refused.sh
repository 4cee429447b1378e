#!/usr/bin/env bash
# A config.xml whose AppName or EXEPath would make an installation that does not work (an empty
# AppName or EXEPath, a program that the medium does not hold, an absolute one, the program in
# another case than on the medium) is refused before anything is made: ferrule-install says why
# and ends with status 2; the wizard shows "The installation cannot start." with the reason before
# the create question, and stays on the location page. A DefaultProgramPath with a ".." level is
# not used: the wizard says why on standard error and offers the install base.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
e2e_begin
tool=$FERRULE_BINARY_DIR/ferrule-install

# Each row: the variant of hostile_media.sh, and the reason that follows "the installation cannot start.".
rows=(
    'app-empty|AppName is empty: the files are copied straight into the chosen folder, and the menu entry has no name'
    'exe-empty|EXEPath is empty: the menu entries and "Launch after installed?" have no program to start'
    "exe-absent|EXEPath 'bin\\nothere' is not on the medium: it holds no such file"
    "exe-absolute|EXEPath '/usr/bin/id' is not on the medium: it holds no such file"
    "exe-case|EXEPath 'Bin\\Hello' is not on the medium, which holds bin/hello: names are case-sensitive here, so the letters' case must be the same"
)
for row in "${rows[@]}"; do
    IFS='|' read -r variant reason <<<"$row"
    echo "row: $variant"
    e2e_medium
    hostile_set_config "$variant"
    e2e_install_paths
    for destination in "$E2E_DESTINATION" "$E2E_PROGRAM_FILES"; do
        status=0
        "${E2E_ENV[@]}" "$tool" --medium "$E2E_MEDIUM" --accept-license --destination "$destination" \
            >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
        e2e_assert_eq 2 "$status" "the status of ferrule-install into $destination ($(head -3 "$E2E_ERR"))"
        e2e_assert_eq "ferrule-install: the installation cannot start. $reason" "$(cat "$E2E_ERR")" "standard error"
        e2e_assert_eq "" "$(cat "$E2E_OUT")" "standard output"
        e2e_assert_no_file "$E2E_DESTINATION" "the destination, after the refusal"
        e2e_assert_nothing_installed
    done
done

# The wizard, on a medium whose program is not there and whose DefaultProgramPath climbs out of
# the install base to where an autostart folder would be.
e2e_medium
hostile_set_config exe-absent
e2e_set_key DefaultProgramPath '..\..\.config'
e2e_set_key AppName autostart
caption=$(e2e_key_value Caption)
e2e_install_paths "$E2E_PROGRAM_FILES"
e2e_start_installer
e2e_wait_window "$caption"
e2e_assert_grep 'ferrule: The default destination folder "\.\.\\\.\.\\\.config" leads out of the install base: it must not hold a "\.\." level\. The install base is offered instead\.' \
    "$E2E_ERR" "the wizard's standard error"
hostile_expect_refusal "$caption" "EXEPath 'bin\\nothere' is not on the medium: it holds no such file" refused-exe-absent
e2e_assert_nothing_installed
e2e_assert_no_file "$E2E_CONFIG_HOME/autostart" "an autostart folder"
e2e_pass
