#!/usr/bin/env bash
# A destination whose file system cannot hold the medium is refused before anything is copied.
# The medium (2.4 MB of generated files and the rest) meets a 2 MiB tmpfs mounted by the test
# (root only): typed as a new folder there, the create question is answered Yes and then one box titled
# "Error" names the destination and both sizes; typed as the tmpfs itself, an existing folder, the
# same box comes without a question. Each time the wizard stays on the location page, only the
# folder the user agreed to create exists, and nothing is installed. Pointed at a folder of the
# sandbox's own file system, the same run installs the whole medium and ends with status 0.
source "$(dirname "$0")/lib.sh"
((EUID == 0)) || e2e_skip "mounting a small file system needs root"
e2e_begin
e2e_medium
e2e_medium_add bulk 600
small="$E2E_ROOT/small"
e2e_mount_tmpfs "$small" 2m
caption=$(e2e_key_value Caption)
e2e_install_paths

# formatSize BYTES: the size as the box gives it, decimal megabytes with one decimal.
formatSize() {
    awk -v bytes="$1" 'BEGIN { printf "%.1f MB", bytes / 1e6 }'
}
# What the copy writes: each file that is installed (hidden ones are not) rounded up to whole
# blocks of the small file system; nothing of it exists there yet, so nothing is replaced.
blockSize=$(stat -f -c %S "$small")
neededBytes=$(cd "$E2E_MEDIUM" && find -L . -name '.?*' -prune -o -type f -printf '%s\n' |
    awk -v block="$blockSize" '{ total += int(($1 + block - 1) / block) * block } END { print total }')
((neededBytes > $(stat -f -c '%a * %S' "$small"))) ||
    e2e_fail "the medium ($neededBytes bytes) fits the small file system; the case needs one that does not"

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus
e2e_walk_to_location "$caption"
e2e_set_check "$caption" "Launch after installed?" off

# refuse DESTINATION QUESTION EXPECTED-CONTENTS: Finish on DESTINATION (after the create question
# when QUESTION is "asked") gets the box with both sizes; afterwards the wizard is still on the
# location page with DESTINATION in its field, the small file system holds exactly the paths
# EXPECTED-CONTENTS (one a line, relative), and nothing is installed anywhere.
refuse() {
    local destination=$1 question=$2 expected=$3 freeBytes
    e2e_set_destination "$caption" "$destination"
    e2e_key alt+f
    if [[ $question == asked ]]; then
        e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
        e2e_answer_box alt+y
    fi
    e2e_wait_box Error "Not enough free space in "
    # Measured while the box is up: nothing writes to the small file system in the meantime.
    freeBytes=$(($(stat -f -c '%a * %S' "$small")))
    e2e_assert_eq "Not enough free space in $destination: $(formatSize "$neededBytes") needed, $(formatSize "$freeBytes") free." \
        "$E2E_UI" "the box for $destination"
    e2e_shot "refused-${destination##*/}"
    e2e_answer_box Return
    e2e_wait_page location
    e2e_ui_wait --window "$caption" --role text --text "$destination" --print text
    e2e_assert_eq "$expected" "$(cd "$small" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)" \
        "what the small file system holds after the refusal of $destination"
    e2e_assert_nothing_installed
}
refuse "$small/Ferrule Examples" asked "Ferrule Examples"
refuse "$small" "not asked" "Ferrule Examples"

e2e_set_destination "$caption" "$E2E_DESTINATION"
e2e_key alt+f
e2e_wait_box Ferrule "Directory does not exist. Would you like to create it?"
e2e_answer_box alt+y
e2e_wait_box "$caption" "The installation has been successfully completed."
e2e_answer_box Return
e2e_expect_exit 0
e2e_assert_installed "$E2E_MEDIUM" "$E2E_TARGET"
e2e_assert_eq "Ferrule Examples" "$(cd "$small" && find . -mindepth 1 -printf '%P\n')" \
    "the small file system after the installation elsewhere"
e2e_pass
