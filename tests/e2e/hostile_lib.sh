# shellcheck shell=bash
# Helpers of the end-to-end cases on hostile media and faults, sourced after lib.sh: the hostile
# media of tests/fixtures/hostile_media.sh, tree comparisons that hold for any byte in a name,
# the error box read line by line, desktop entries read key by key, and control of a running
# installer (stopped at a point of the copy, then resumed or killed).

declare -F e2e_begin >/dev/null || { echo "hostile_lib.sh: source lib.sh first" >&2; exit 2; }
HOSTILE_MEDIA="$FERRULE_SOURCE_DIR/tests/fixtures/hostile_media.sh"
# The installation record that the installer writes into the installed folder.
HOSTILE_RECORD=.ferrule-manifest

# Copies the medium, as it is now, to the folder COPY (made), for what an installation must hold.
hostile_copy_medium() {
    [[ -n $E2E_MEDIUM && -d $E2E_MEDIUM && -n $1 ]] || e2e_fail "hostile_copy_medium: no medium, or no folder to copy to"
    mkdir -p "$1"
    cp -a "$E2E_MEDIUM/." "$1"
}

# Adds the hostile entries to the medium, and their correct installation to the folder EXPECTED;
# EXPECTED.failures lists the entries that cannot be installed (see hostile_media.sh).
hostile_add_entries() {
    bash "$HOSTILE_MEDIA" entries "$E2E_MEDIUM" "$1" || e2e_fail "cannot add the hostile entries to $E2E_MEDIUM"
}

# In the running wizard titled CAPTION: walks to the location page, presses Finish, and checks the
# one box "The installation cannot start." with SENTENCE after it (shot as SHOT); then answers it,
# checks that the wizard stays on the location page, and cancels it: the installer ends with 0.
hostile_expect_refusal() {
    local caption=$1 sentence=$2 shot=$3
    e2e_focus
    e2e_walk_to_location "$caption"
    e2e_key alt+f
    e2e_wait_box Error "The installation cannot start."
    e2e_assert_eq "The installation cannot start."$'\n\n'"$sentence" "$E2E_UI" "the box"
    e2e_shot "$shot"
    e2e_answer_box Return
    e2e_wait_page location
    e2e_focus "$(xdotool search --onlyvisible --name "^$(e2e_regex_escape "$caption")\$" | head -1)"
    e2e_key Escape
    e2e_wait_window_gone "$caption"
    e2e_expect_exit 0
}

# Sets the hostile configuration VARIANT of hostile_media.sh on the medium.
hostile_set_config() {
    bash "$HOSTILE_MEDIA" config "$E2E_MEDIUM" "$1" || e2e_fail "cannot set the hostile configuration $1"
}

# Gives the medium terminal controls in its licence, values and names (hostile_media.sh terminal);
# with malformed, also an attribute that the parser refuses and quotes, controls and all.
hostile_add_terminal_controls() {
    bash "$HOSTILE_MEDIA" terminal "$E2E_MEDIUM" "$@" || e2e_fail "cannot add terminal controls to $E2E_MEDIUM"
}

# hostile_assert_tree [--part] EXPECTED TARGET: TARGET holds exactly the files of EXPECTED (with
# --part: only files of EXPECTED, perhaps not all), and perhaps the installation record at its
# top, each a regular file (not a link) with the same bytes, and no temporary file of ours; names
# may hold any byte. One process reads both trees.
hostile_assert_tree() {
    local output part=0
    [[ $1 != --part ]] || { part=1; shift; }
    output=$(/usr/bin/python3 - "$1" "$2" "$HOSTILE_RECORD" "$part" <<'PYTHON' 2>&1
import errno
import os
import stat
import sys

expected, target, record = (os.fsencode(argument) for argument in sys.argv[1:4])
part = sys.argv[4] == "1"


def Entries(root):
    found = set()
    for folder, folders, files in os.walk(root):
        for name in files + [f for f in folders if os.path.islink(os.path.join(folder, f))]:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def DataRanges(fd, size):
    ranges, position = [], 0
    while position < size:
        try:
            start = os.lseek(fd, position, os.SEEK_DATA)
        except OSError as error:
            if error.errno == errno.ENXIO:
                break
            raise
        position = min(os.lseek(fd, start, os.SEEK_HOLE), size)
        ranges.append((start, position))
    return ranges


# Byte for byte, reading only the ranges that hold data in either file: a hole reads as zeros in
# both, and reading 1 GiB of holes through the page cache can take many seconds.
def Same(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        size = os.fstat(first.fileno()).st_size
        if os.fstat(second.fileno()).st_size != size:
            return False
        ranges = sorted(DataRanges(first.fileno(), size) + DataRanges(second.fileno(), size))
        position = 0
        for start, end in ranges:
            start = max(start, position)
            while start < end:
                length = min(end - start, 1 << 22)
                if os.pread(first.fileno(), length, start) != os.pread(second.fileno(), length, start):
                    return False
                start += length
            position = max(position, end)
        return True


wanted, found = Entries(expected), Entries(target) - {record}
problems = [] if part else ["missing: %r" % p for p in sorted(wanted - found)]
problems += ["extra: %r" % p for p in sorted(found - wanted)]
for path in sorted(wanted & found):
    installed = os.path.join(target, path)
    if not stat.S_ISREG(os.lstat(installed).st_mode):
        problems.append("not a regular file: %r" % path)
    elif not Same(os.path.join(expected, path), installed):
        problems.append("other bytes: %r" % path)
print("\n".join(problems[:10]))
sys.exit(1 if problems else 0)
PYTHON
    ) || e2e_fail "$2 does not hold what $1 does: $output"
    hostile_assert_no_temporary_files "$2"
}

# Fails when a temporary file of ours is anywhere below FOLDER.
hostile_assert_no_temporary_files() {
    local left
    left=$(find "$1" -name '.ferrule-tmp-*' -printf '%P\n' | head -5)
    [[ -z $left ]] || e2e_fail "temporary files left below $1: $left"
}

# hostile_box_line PATH REASON: E2E_UI (the text of the error box) has exactly one line that names
# PATH, and that line says "PATH: " followed by a reason that matches REASON (an extended regular
# expression), or is itself such a reason naming PATH.
hostile_box_line() {
    local path=$1 reason=$2 line found=() escaped
    escaped=$(e2e_regex_escape "$path")
    while IFS= read -r line; do
        [[ $line == *"$path"[:\ ]* ]] && found+=("$line")
    done <<<"$E2E_UI"
    ((${#found[@]} == 1)) || e2e_fail "the box names $path ${#found[@]} times, not once: $E2E_UI"
    [[ ${found[0]} =~ ^$escaped:\ ($reason)$ || (${found[0]} =~ ^($reason)$ && ${found[0]} == *"$path"*) ]] ||
        e2e_fail "the box's line for $path gives another reason than /$reason/: ${found[0]}"
}

# hostile_box_counts LINE...: the box's counts (the lines between its first two blank lines) are
# exactly LINE..., in this order.
hostile_box_counts() {
    local counts
    counts=$(awk 'BEGIN { RS = ""; FS = "\n" } NR == 2 { print; exit }' <<<"$E2E_UI")
    e2e_assert_eq "$(printf '%s\n' "$@")" "$counts" "the counts in the box"
}

# hostile_assert_entry FILE PROGRAM FOLDER NAME ICON [COMMENT]: the desktop entry FILE passes
# desktop-file-validate, GIO accepts it as an application, it has exactly the keys that the
# installer writes (a value that smuggled in a line of its own would show as another key), its
# Name is NAME, its Comment COMMENT (without one, it has none), its Icon ICON, its Path is
# FOLDER, its TryExec is PROGRAM, and its Exec, with the
# field codes expanded and split by GLib's shell rules, starts PROGRAM with no argument: alone, or
# through `env PROGRAM` or `sh -c 'exec "$0"' PROGRAM` (the forms for a path that holds '%').
hostile_assert_entry() {
    local output
    [[ -f $1 ]] || e2e_fail "no desktop entry $1"
    output=$(desktop-file-validate "$1" 2>&1) || e2e_fail "desktop-file-validate rejects $1: $output"
    output=$(e2e_as_installer_user /usr/bin/python3 - "$@" <<'PYTHON' 2>&1
import sys
import gi
gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib

path, program, folder, name, icon = sys.argv[1:6]
comment = sys.argv[6] if len(sys.argv) > 6 else None
group = "Desktop Entry"
keys = GLib.KeyFile()
keys.load_from_file(path, GLib.KeyFileFlags.NONE)
problems = []


def Expect(what, wanted, got):
    if wanted != got:
        problems.append("%s: expected %r, got %r" % (what, wanted, got))


groups, _ = keys.get_groups()
Expect("groups", [group], list(groups))
names, _ = keys.get_keys(group)
Expect("keys", ["Version", "Type", "Name"] + (["Comment"] if comment is not None else []) +
       ["Icon", "Exec", "Path", "TryExec", "Terminal"], list(names))
for key, wanted in (("Name", name), ("Comment", comment), ("Icon", icon), ("Path", folder), ("TryExec", program)):
    if wanted is not None:
        Expect(key, wanted, keys.get_string(group, key))
_, argv = GLib.shell_parse_argv(keys.get_string(group, "Exec"))
argv = [argument.replace("%%", "%") for argument in argv]
if argv not in ([program], ["env", program], ["sh", "-c", 'exec "$0"', program]):
    problems.append("Exec starts %r, not %r alone" % (argv, program))
if Gio.DesktopAppInfo.new_from_filename(path) is None:
    problems.append("GIO does not take it for an application")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PYTHON
    ) || e2e_fail "desktop entry $1: $output"
}

# hostile_launch_entry FILE LOG WANTED: starts the desktop entry FILE through GIO, as a menu does,
# as the installer's user, and waits until the file LOG holds the line WANTED.
hostile_launch_entry() {
    local output
    output=$(e2e_as_installer_user /usr/bin/python3 -c '
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None)' "$1" 2>&1) ||
        e2e_fail "GIO cannot start $1: $output"
    e2e_wait_for "the program of $1 to start" hostile_file_has_line "$2" "$3"
}

hostile_file_has_line() {
    [[ -f $1 ]] && grep -qxF -- "$2" "$1"
}

# Prints the number of regular files below FOLDER (0 when it does not exist).
hostile_file_count() {
    [[ -d $1 ]] || { echo 0; return 0; }
    find "$1" -type f ! -name '.ferrule-tmp-*' ! -name "$HOSTILE_RECORD" -printf . 2>/dev/null | wc -c
}

# hostile_stop_when_written PATH: waits until the file PATH exists, then stops the installer
# (SIGSTOP) and waits until it is stopped; fails when the installer ends first or after
# E2E_TIMEOUT seconds. The copy goes in the listing's order, so a file of known place marks how far
# it has come. The poll is a loop of shell builtins without pauses, so that the installer is
# stopped within a file or two of PATH.
hostile_stop_when_written() {
    local path=$1 deadline=$((SECONDS + E2E_TIMEOUT)) state
    until [[ -e $path ]]; do
        state=Z
        { read -r state <"/proc/$E2E_PID/stat"; } 2>/dev/null || true
        [[ ${state##*) } != Z* ]] || e2e_fail "the installer ended before it wrote $path"
        ((SECONDS < deadline)) || e2e_fail "the installer did not write $path within ${E2E_TIMEOUT}s"
    done
    kill -STOP "$E2E_PID"
    e2e_wait_for "the installer to stop" hostile_stopped "$E2E_PID"
}

# True when process PID is stopped.
hostile_stopped() {
    [[ $(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) == T ]]
}
