#!/usr/bin/env bash
# Driven by the keyboard, Next cannot leave the licence page before Agree: Alt+N there stays on the
# page, Alt+A enables Next, and then Alt+N reaches the location page. Back from the location page
# keeps the agreement; Back to the welcome page and Next again asks for it anew.
source "$(dirname "$0")/lib.sh"
e2e_begin
e2e_medium
caption=$(e2e_key_value Caption)

e2e_start_installer
e2e_wait_window "$caption"
e2e_focus

# Each step: the keys pressed, the page expected after them, the forward button's label there,
# and whether it is enabled. In "alt+n alt+a", Next is pressed before Agree: once Agree has
# enabled Next, the earlier Alt+N has been handled, so the page seen then is its outcome. A key
# that needs the effect of the one before it gets a step of its own: GTK drops keys that come
# within a few tens of milliseconds after a button was activated by its mnemonic.
steps=(
    "|welcome|Next >|sensitive"
    "alt+n|license|Next >|insensitive"
    "alt+n alt+a|license|Next >|sensitive"
    "alt+n|location|Finish|sensitive"
    "alt+b|license|Next >|sensitive"
    "alt+b|welcome|Next >|sensitive"
    "alt+n|license|Next >|insensitive"
    "alt+n alt+a|license|Next >|sensitive"
    "alt+n|location|Finish|sensitive"
)
for step in "${steps[@]}"; do
    IFS='|' read -r keys page forward state <<<"$step"
    echo "step: ${keys:-start} -> $page, '$forward' $state"
    # shellcheck disable=SC2086 # keys is a list of key names
    [[ -z $keys ]] || e2e_key $keys
    if [[ $state == sensitive ]]; then
        e2e_ui_wait --window "$caption" --role "push button" --name "$forward" --state sensitive
    else
        e2e_ui_wait --window "$caption" --role "push button" --name "$forward" --not-state sensitive
    fi
    e2e_wait_page "$page"
    e2e_shot "$page-after-${keys// /-}"
done

e2e_key Escape
e2e_wait_window_gone "$caption"
e2e_expect_exit 0
e2e_assert_nothing_installed
e2e_pass
