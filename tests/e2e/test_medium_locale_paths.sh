#!/usr/bin/env bash
# A medium made by `make medium` that is mounted at a path outside ASCII (a disc labelled
# "Médium ü") opens its wizard in the C locale as in a UTF-8 one: the portable installer's parser
# opens config.xml and its grammar by their UTF-8 names whatever the locale's character set.
# Escape then ends it with status 0.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
rm -f "$E2E_MEDIUM/uninstall"
out="$E2E_ROOT/Médium ü"
e2e_make_medium "$E2E_MEDIUM" "$out"
E2E_MEDIUM=$out
caption=$(e2e_key_value Caption)
for lang in C C.UTF-8 POSIX; do
    echo "case: LANG=$lang"
    E2E_LANG=$lang
    e2e_build_env
    e2e_start_in "$E2E_ROOT" /bin/sh "$out/autorun.sh"
    e2e_wait_window "$caption"
    e2e_focus
    e2e_wait_page welcome
    e2e_key Escape
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
    [[ ! -s $E2E_ERR ]] || ! grep -q 'config.xml' "$E2E_ERR" || e2e_fail "LANG=$lang: the installer said: $(cat "$E2E_ERR")"
done
e2e_pass
