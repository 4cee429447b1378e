#!/usr/bin/env bash
# A config.xml whose AppName is ".." or holds a '/', or whose EXEPath holds a ".." level, would
# install outside the destination or touch a file there: Finish shows one box titled "Error" that
# starts "The installation cannot start." and names the value, before the create question, and
# the wizard stays on the location page. Cancelled then, the installer ends with status 0, the
# destination has not been made and nothing is installed anywhere; the file that the EXEPath
# points at keeps its mode.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
e2e_begin

# Each row: the variant of hostile_media.sh, and the sentence of the box after its first line.
rows=(
    'app-parent|The application name ".." is not a plain folder name: it must not be "." or ".." nor hold "/".'
    'app-slash|The application name "Hello/../../escaped" is not a plain folder name: it must not be "." or ".." nor hold "/".'
    'exe-parent|The program path "..\..\..\etc\passwd" leads out of the installation folder: it must not hold a ".." level.'
)
passwdMode=$(stat -c %a /etc/passwd)
for row in "${rows[@]}"; do
    IFS='|' read -r variant sentence <<<"$row"
    echo "row: $variant"
    e2e_medium
    hostile_set_config "$variant"
    caption=$(e2e_key_value Caption)
    e2e_install_paths

    e2e_start_installer
    e2e_wait_window "$caption"
    hostile_expect_refusal "$caption" "$sentence" "refused-$variant"
    e2e_assert_no_file "$E2E_DESTINATION" "the destination, after the refusal"
    e2e_assert_nothing_installed
done
e2e_assert_eq "$passwdMode" "$(stat -c %a /etc/passwd)" "the mode of /etc/passwd"
e2e_pass
