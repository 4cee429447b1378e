#!/usr/bin/python3
# Reads the installer's widgets through the accessibility bus (AT-SPI), so that end-to-end tests
# can tell pages apart and see whether a button is enabled. Run it with /usr/bin/python3.
"""Usage:
  ui_probe.py dump
  ui_probe.py wait|find [--timeout S] [--window TITLE] [--role ROLE] [--name NAME]
                        [--name-contains PART] [--label TEXT] [--text TEXT] [--state STATE]...
                        [--not-state STATE]... [--print WHAT]

wait polls every 20 ms until a widget matches (exit 0) or the timeout passes (exit 1, with the
widgets on screen on stderr); find looks once (exit 1 when nothing matches). A widget matches when
its role, name and text content are the ones given (all exact; any may be left out), its name
holds --name-contains, it is labelled --label (its name is TEXT or, when it has no name, a label
beside it in the same container is: wx draws a check box whose label stands on its left as a
label of its own next to a nameless box), it has every --state and none of the --not-state
(AT-SPI state names: showing, sensitive, focused, checked; 'showing' is required unless
--not-state showing is given), and it lies in a top-level window whose accessible name is
--window when that is given (a window's title; a message box is named after its kind, such as
"Question" or "Error"). --print says what to print of the first match: extents (X Y WIDTH HEIGHT
on the screen, the default), centre (X Y), name, text (its text content), states, or window (its
top-level window's name).
"""
import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

POLL_SECONDS = 0.02


def StateNames(accessible):
    states = accessible.get_state_set().get_states()
    return sorted(Atspi.StateType(s).value_nick for s in states)


def Walk(accessible, window, depth, visit):
    """Calls visit(accessible, window, depth) for the accessible and all its descendants."""
    visit(accessible, window, depth)
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            Walk(child, window, depth + 1, visit)


def TopLevels():
    """Yields (top-level window, its name) of every application on the bus, read afresh."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        app.clear_cache()
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None:
                yield top, top.get_name()


def TextOf(accessible):
    text = accessible.get_text_iface()
    return None if text is None else text.get_text(0, text.get_character_count())


def IsLabelled(accessible, label):
    name = accessible.get_name()
    if name:
        return name == label
    parent = accessible.get_parent()
    if parent is None:
        return False
    for i in range(parent.get_child_count()):
        sibling = parent.get_child_at_index(i)
        if sibling is not None and sibling.get_role_name() == "label" and sibling.get_name() == label:
            return True
    return False


def Matches(accessible, window, args):
    if args.window is not None and window != args.window:
        return False
    if args.role is not None and accessible.get_role_name() != args.role:
        return False
    if args.name is not None and accessible.get_name() != args.name:
        return False
    if args.name_contains is not None and args.name_contains not in (accessible.get_name() or ""):
        return False
    if args.label is not None and not IsLabelled(accessible, args.label):
        return False
    if args.text is not None and TextOf(accessible) != args.text:
        return False
    states = set(StateNames(accessible))
    required = set(args.state)
    if "showing" not in args.not_state:
        required.add("showing")
    return required <= states and not (set(args.not_state) & states)


def FindFirst(args):
    found = []

    def Visit(accessible, window, _depth):
        if not found and Matches(accessible, window, args):
            found.append((accessible, window))

    for top, name in TopLevels():
        try:
            Walk(top, name, 0, Visit)
        except gi.repository.GLib.Error:
            continue  # the window went away while it was being read
        if found:
            return found[0]
    return None


def Describe(match, what):
    accessible, window = match
    if what == "window":
        return window
    if what == "name":
        return accessible.get_name()
    if what == "states":
        return " ".join(StateNames(accessible))
    if what == "text":
        return TextOf(accessible) or ""
    box = accessible.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    if what == "centre":
        return "%d %d" % (box.x + box.width // 2, box.y + box.height // 2)
    return "%d %d %d %d" % (box.x, box.y, box.width, box.height)


def Dump(out):
    """Prints every widget on screen, indented by depth, with its role, name and states."""

    def Visit(accessible, _window, depth):
        states = StateNames(accessible)
        if "showing" in states:
            out.write("%s%s %r [%s]\n" % ("  " * depth, accessible.get_role_name(), accessible.get_name(),
                                          " ".join(states)))

    for top, name in TopLevels():
        try:
            Walk(top, name, 0, Visit)
        except gi.repository.GLib.Error as error:
            out.write("(window %r could not be read: %s)\n" % (name, error))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["dump", "wait", "find"])
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--window")
    parser.add_argument("--role")
    parser.add_argument("--name")
    parser.add_argument("--name-contains")
    parser.add_argument("--label")
    parser.add_argument("--text")
    parser.add_argument("--state", action="append", default=[])
    parser.add_argument("--not-state", action="append", default=[])
    parser.add_argument("--print", dest="what", default="extents",
                        choices=["extents", "centre", "name", "text", "states", "window"])
    args = parser.parse_args()

    if args.command == "dump":
        Dump(sys.stdout)
        return 0

    deadline = time.monotonic() + (args.timeout if args.command == "wait" else 0)
    while True:
        match = FindFirst(args)
        if match is not None:
            print(Describe(match, args.what))
            return 0
        if time.monotonic() >= deadline:
            break
        time.sleep(POLL_SECONDS)
    if args.command == "wait":
        sys.stderr.write("ui_probe: no widget matched within %.1f s; on screen:\n" % args.timeout)
        Dump(sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
