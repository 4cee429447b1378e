#!/usr/bin/env bash
# The autorun.sh that `make medium` writes changes into its own folder exactly, whatever the path
# it is started by: a medium mounted at a path that ends in a newline, beside a look-alike folder
# of the same name without it; a relative path, also when CDPATH names a folder that holds a
# look-alike; a folder whose name begins with '-'; no folder at all (`sh autorun.sh` in the
# medium). In each case the medium's own ferrule runs, with the arguments given, and autorun.sh
# ends with its exit status; no look-alike runs. The medium's ferrule is a probe here: autorun.sh
# only finds and starts it.
source "$(dirname "$0")/lib.sh"
e2e_begin --no-display
e2e_medium
rm -f "$E2E_MEDIUM/uninstall" # the example has none of its own: make medium adds Ferrule's
made="$E2E_ROOT/made"
e2e_make_medium "$E2E_MEDIUM" "$made"

# A probe `ferrule` that logs who it is, where it runs (a newline at the end of the folder kept)
# and its arguments, and ends with status 7.
addProbe() {
    local folder=$1 who=$2
    mkdir -p "$folder"
    cat >"$folder/ferrule" <<PROBE
#!/bin/sh
printf '%s|%s|%s\n' $who "\$(pwd -P; echo x)" "\$*" >>'$E2E_ROOT/ran.log'
exit 7
PROBE
    chmod 755 "$folder/ferrule"
}

media="$E2E_ROOT/media"
medium="$media/HELLO"$'\n'
dashed="$media/-HELLO"
plain="$media/plain"
mkdir -p "$media"
for copy in "$medium" "$dashed" "$plain"; do
    cp -a "$made" "$copy"
    addProbe "$copy" medium
done
addProbe "$media/HELLO" look-alike
addProbe "$E2E_ROOT/elsewhere/plain" look-alike-on-cdpath

# run CASE FROM SCRIPT CDPATH MEDIUM: starts `sh -- SCRIPT one 'two words'` in the folder FROM, with
# CDPATH set when given, and checks that the probe of MEDIUM ran there with those arguments.
run() {
    local name=$1 from=$2 script=$3 cdpath=$4 expected=$5 status=0
    echo "case: $name"
    rm -f "$E2E_ROOT/ran.log"
    (cd "$from" && exec "${E2E_ENV[@]}" ${cdpath:+"CDPATH=$cdpath"} sh -- "$script" one 'two words') \
        >"$E2E_OUT" 2>"$E2E_ERR" || status=$?
    e2e_assert_eq 7 "$status" "$name: the exit status of autorun.sh (stderr: $(cat "$E2E_ERR"))"
    e2e_assert_eq "medium|$(cd "$expected" && pwd -P; echo x)|one two words" "$(cat "$E2E_ROOT/ran.log")" \
        "$name: what ran"
}

run "absolute path ending in a newline" / "$medium/autorun.sh" "" "$medium"
run "relative path ending in a newline" "$media" "HELLO"$'\n'"/autorun.sh" "" "$medium"
run "relative path, CDPATH with a look-alike" "$media" "plain/autorun.sh" "$E2E_ROOT/elsewhere" "$plain"
run "folder named with a leading '-'" "$media" "-HELLO/autorun.sh" "" "$dashed"
run "no folder in the path" "$medium" "autorun.sh" "" "$medium"
e2e_pass
