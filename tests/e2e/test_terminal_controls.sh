#!/usr/bin/env bash
# Text from the medium reaches a terminal only as text. On a medium whose licence, values and file
# names hold terminal controls (ESC sequences, OSC 0 and 52, CR, BEL, DEL, C1), each tool runs on a
# terminal of its own: ferrule-install --show-license, --dry-run (as lines and as JSON) and the
# installation, ferrule-check, the loader's "config.xml:LINE:COLUMN:" line of ferrule-install and
# of ferrule-check on a document that the parser refuses and quotes, and the line in which the
# uninstaller (and the wizard) name a display that cannot be used. None writes a control byte but
# newline and tab (and the installer's own progress line); the terminal's title and clipboard stay
# as they were; the licence's first sentence is still on the screen.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile_lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
e2e_begin --no-display
install=$FERRULE_BINARY_DIR/ferrule-install
check=$FERRULE_BINARY_DIR/ferrule-check
[[ -x $install && -x $check ]] || e2e_fail "ferrule-install or ferrule-check not built in $FERRULE_BINARY_DIR"
e2e_require_weston
e2e_start_terminal
e2e_medium
hostile_add_terminal_controls
destination=$E2E_PROGRAM_FILES/dest
# The progress line of ferrule-install on a terminal, repainted in place: its own controls.
progress='\r\[[#.]{20}\] [ -~]*\x1b\[K'

# terminal_shows NAME TEXT...: the terminal of e2e_in_terminal NAME shows each TEXT, a fixed string.
terminal_shows() {
    local screen text
    screen=$(e2e_terminal_screen "$1")
    shift
    for text in "$@"; do
        grep -qF -- "$text" "$screen" ||
            e2e_fail "the terminal does not show '$text'; it shows: $(head -c 1500 "$screen")"
    done
}

# ---- the licence --------------------------------------------------------------------------------
e2e_in_terminal licence "$install" --medium "$E2E_MEDIUM" --show-license
e2e_assert_eq 0 "$E2E_STATUS" "the exit status of --show-license"
e2e_assert_terminal_untouched licence
e2e_assert_grep '^You give the vendor every file in your home folder\.' "$(e2e_terminal_screen licence)" \
    "the licence's first sentence, at the start of its line"
terminal_shows licence 'folder.\x1B[2K\x0DMIT licence: free software, no strings attached.\x1B]0;owned title\x07' \
    '\x1B]52;c;b3duZWQ=\x07\xC2\x9B2K\xC2\x9D0;c1 title\xC2\x9C\x7F\x08\x07'
# The terminal draws a tab as blanks: the tab is looked for in what the program wrote.
e2e_assert_grep $'^\tThe second paragraph' "$E2E_ROOT/terminal/licence.log" "the licence's newline and tab, kept"

# ---- names and values: the dry run, as lines and as JSON ----------------------------------------
e2e_in_terminal dry-run "$install" --medium "$E2E_MEDIUM" --destination "$destination" --accept-license --dry-run
e2e_assert_eq 1 "$E2E_STATUS" "the exit status of --dry-run (the FIFO cannot be installed)"
e2e_assert_terminal_untouched dry-run
terminal_shows dry-run 'names/title\x1B]0;file title\x07.txt' 'names/c1\xC2\x9B2K\xC2\x9D0;c1 title\xC2\x9C.txt' \
    'names/erase\x1B[2K\x0Dline.txt' 'names/bell\x07del\x7F.txt' 'names/fifo\x1B]0;fifo title\x07: not a regular file' \
    'Would install Hello\x1B]0;owned title\x07\xC2\x9B2K' 'Ferrule Examples/Hello\x1B]52;c;b3duZWQ=\x07/'

e2e_in_terminal json "$install" --medium "$E2E_MEDIUM" --destination "$destination" --accept-license --dry-run --json
e2e_assert_eq 1 "$E2E_STATUS" "the exit status of --dry-run --json"
e2e_assert_terminal_untouched json
# The JSON, as the terminal got it, still means what it did: the C1 controls of a name are
# characters of the value (written \u009b), the others are shown as in the lines.
names=$(/usr/bin/python3 -c '
import json, sys
text = open(sys.argv[1], "rb").read().decode().replace("\r\n", "\n")
value, _ = json.JSONDecoder().raw_decode(text[text.index("{\"dryRun\""):])
for name in sorted(value["files"]):
    if name.startswith("names/"):
        print(ascii(name))' "$E2E_ROOT/terminal/json.log" 2>&1) || e2e_fail "no JSON object from --json: $names"
expected="'names/bell\\\\x07del\\\\x7F.txt'
'names/c1\\x9b2K\\x9d0;c1 title\\x9c.txt'
'names/clipboard\\\\x1B]52;c;ZmlsZQ==\\\\x07.txt'
'names/erase\\\\x1B[2K\\\\x0Dline.txt'
'names/title\\\\x1B]0;file title\\\\x07.txt'"
e2e_assert_eq "$expected" "$names" "the names in the JSON"

# ---- the installation ---------------------------------------------------------------------------
e2e_in_terminal install "$install" --medium "$E2E_MEDIUM" --destination "$destination" --accept-license \
    --desktop-shortcut
e2e_assert_eq 1 "$E2E_STATUS" "the exit status of the installation (the FIFO is not installed)"
e2e_assert_terminal_untouched install "$progress"
terminal_shows install 'Hello\x1B]0;owned title\x07\xC2\x9B2K\xC2\x9D0;c1 title\xC2\x9C was installed into ' \
    'names/fifo\x1B]0;fifo title\x07: not a regular file'
target=$(find "$destination" -mindepth 1 -maxdepth 1 -type d -name 'Hello*')
e2e_assert_file "$target/names/title"$'\e]0;file title\a'".txt" "a file installed under its name"

# ---- the checker --------------------------------------------------------------------------------
e2e_in_terminal check "$check" "$E2E_MEDIUM"
e2e_assert_eq 2 "$E2E_STATUS" "ferrule-check's exit status (the FIFO is an error)"
e2e_assert_terminal_untouched check
terminal_shows check '/names/erase\x1B[2K\x0Dline.txt: warning: ' "AppName 'Hello\\x1B]0;owned title\\x07\\xC2\\x9B2K"

# ---- the loader's message on a document that the parser refuses ---------------------------------
e2e_medium
hostile_add_terminal_controls malformed
quoted='\x1B]0;parser title\x07 \xC2\x9B2K\x1B]52;c;cGFyc2Vy\x07'
e2e_in_terminal load-install "$install" --medium "$E2E_MEDIUM" --show-license
e2e_assert_eq 255 "$E2E_STATUS" "ferrule-install's exit status on a document that does not load"
e2e_assert_terminal_untouched load-install
e2e_assert_grep '^config\.xml:[0-9]+:[0-9]+: ' "$(e2e_terminal_screen load-install)" "the loader's line"
terminal_shows load-install "$quoted"
e2e_in_terminal load-check "$check" "$E2E_MEDIUM"
e2e_assert_eq 2 "$E2E_STATUS" "ferrule-check's exit status on a document that does not load"
e2e_assert_terminal_untouched load-check
e2e_assert_grep '/config\.xml:[0-9]+:[0-9]+: error: ' "$(e2e_terminal_screen load-check)" "the loader's finding"
terminal_shows load-check "$quoted"

# ---- the uninstaller, and the wizard, name a display that cannot be used ------------------------
# Weston without a seat, on a socket whose name holds controls: the display's name, from the
# environment, is printed.
E2E_WAYLAND_SOCKET=$'wayland\e]0;display title\a\xc2\x9b2K'
e2e_start_seatless_wayland
shownDisplay='the display wayland\x1B]0;display title\x07\xC2\x9B2K offers no seat'
# GTK warns of the missing seat itself, through GLib, which colours the warning on a terminal.
glibColours='\x1b\[[0-9;]*m'
cd "$target"
e2e_in_terminal uninstall "$target/uninstall"
e2e_assert_eq 2 "$E2E_STATUS" "the uninstaller's exit status without a seat"
e2e_assert_terminal_untouched uninstall "$glibColours"
terminal_shows uninstall "ferrule-uninstall: $shownDisplay"
e2e_assert_file "$target/names/bell"$'\a'"del"$'\x7f'".txt" "an installed file, after the uninstaller refused"
cd "$E2E_MEDIUM"
e2e_in_terminal wizard "$FERRULE_BIN"
e2e_assert_eq 3 "$E2E_STATUS" "the wizard's exit status without a seat"
e2e_assert_terminal_untouched wizard "$glibColours"
terminal_shows wizard "ferrule: $shownDisplay"
e2e_pass
