#!/usr/bin/python3
# Reads the installer's widgets through the accessibility bus (AT-SPI), so that end-to-end tests
# can tell pages apart and see whether a button is enabled. Run it with /usr/bin/python3.
"""Usage:
  ui_probe.py dump
  ui_probe.py wait|find [--timeout S] [--window TITLE] [--title TITLE] [--window-id ID]
                        [--role ROLE] [--name NAME]
                        [--name-contains PART] [--label TEXT] [--text TEXT] [--state STATE]...
                        [--not-state STATE]... [--print WHAT]
  ui_probe.py walk [--window TITLE] [--title TITLE]
  ui_probe.py values [--timeout S] [--count N] [--role ROLE] [--ready FILE]

wait polls every 20 ms until a widget matches (exit 0) or the timeout passes (exit 1, with the
widgets on screen on stderr); find looks once (exit 1 when nothing matches). A widget matches when
its role, name and text content are the ones given (all exact; any may be left out), its name
holds --name-contains, it is labelled --label (its name is TEXT or, when it has no name, a label
beside it in the same container is: wx draws a check box whose label stands on its left as a
label of its own next to a nameless box), it has every --state and none of the --not-state
(AT-SPI state names: showing, sensitive, focused, checked; 'showing' is required unless
--not-state showing is given), and it lies in a top-level window whose accessible name is
--window when that is given (a window's title; a message box is named after its kind, such as
"Question" or "Error"). --title matches a top-level window by the title it shows: its name, or the
first label of its title bar, where GTK draws the title itself (on Wayland, and in a message box
there). --window-id matches the one top-level window whose id (--print id) is ID. --print says what to print of the first match: extents (X Y WIDTH HEIGHT on the screen,
the default), centre (X Y), name, text (its text content), states, window (its top-level window's
name), title (the title that window shows), id (that window's process id and object path, which
tell it from every other while it lives) or value (its current value, such as a progress bar's).

walk reads every showing top-level window (or the one given) as a screen reader does and prints a
line for each of them: its role, its name, the names of the named panels in it (a wizard's page)
and how many widgets take the focus. It then checks that every focusable widget has a non-empty
name and a role that a person can act on, and that no label is cut off: the last character of its
text lies inside the label, and the label inside the panel that holds it. Each fault is printed
as a line that starts with "FAULT:"; the exit status is 1 when there is any.

values listens, as a screen reader does, for the value changes that the application announces of
widgets of the role ROLE (default: progress bar), and prints each new value on a line of its own,
until COUNT different values (default 2) have been heard (exit 0) or the timeout passes (exit 1).
It hears only what changes after it has started listening, which it says by writing the file
--ready FILE.
"""
import argparse
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface getters that this script uses are deprecated in newer AT-SPI, not gone.
warnings.filterwarnings("ignore", category=DeprecationWarning)

POLL_SECONDS = 0.02


def StateNames(accessible):
    states = accessible.get_state_set().get_states()
    return sorted(Atspi.StateType(s).value_nick for s in states)


def Walk(accessible, window, depth, visit):
    """Calls visit(accessible, window, depth) for the accessible and all its descendants, until a
    call returns True; returns True when one did."""
    if visit(accessible, window, depth):
        return True
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None and Walk(child, window, depth + 1, visit):
            return True
    return False


def TopLevels():
    """Yields (top-level window, its name) of every application on the bus, read afresh. A window
    or an application that goes away while it is being read is left out."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            app.clear_cache()
            windows = []
            for j in range(app.get_child_count()):
                top = app.get_child_at_index(j)
                if top is not None:
                    windows.append((top, top.get_name()))
        except GLib.Error:
            continue
        yield from windows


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


def FirstLabel(accessible):
    """The name of the first label below the accessible, depth first, or None."""
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role_name() == "label":
            return child.get_name()
        found = FirstLabel(child)
        if found is not None:
            return found
    return None


def TitleOf(top):
    """The title that a top-level window shows: with client-side decorations, the label of its title
    bar (the first child that holds a close button); otherwise, and for a frame, its name."""
    if top.get_role_name() in ("frame", "dialog", "window"):
        return top.get_name()
    if top.get_child_count() > 0:
        bar = top.get_child_at_index(0)
        if bar is not None and bar.get_child_count() > 0:
            label = FirstLabel(bar)
            if label is not None:
                return label
    return top.get_name()


def WindowId(top):
    """What tells a top-level window apart from every other while it lives: its process and its
    object path on the accessibility bus."""
    return "%d%s" % (top.get_process_id(), top.path)


def Matches(accessible, window, args, top=None):
    if args.window is not None and window != args.window:
        return False
    if getattr(args, "title", None) is not None and (top is None or TitleOf(top) != args.title):
        return False
    if getattr(args, "window_id", None) is not None and (top is None or WindowId(top) != args.window_id):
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

    for top, name in TopLevels():

        def Visit(accessible, window, _depth, top=top):
            # The rest of the window need not be read once a widget matches: an application busy
            # with a copy answers each question slowly.
            if not found and Matches(accessible, window, args, top):
                found.append((accessible, window, top))
            return bool(found)

        try:
            # Windows that the filters leave out are not read at all.
            if ((args.window is not None and name != args.window)
                    or (args.window_id is not None and WindowId(top) != args.window_id)
                    or (args.title is not None and TitleOf(top) != args.title)):
                continue
            Walk(top, name, 0, Visit)
        except GLib.Error:
            found.clear()
            continue  # the window went away while it was being read
        if found:
            return found[0]
    return None


def ValueOf(accessible):
    if "Value" not in accessible.get_interfaces():
        return None
    return Atspi.Value.get_current_value(accessible)


def Describe(match, what):
    accessible, window, top = match
    if what == "window":
        return window
    if what == "title":
        return TitleOf(top)
    if what == "id":
        return WindowId(top)
    if what == "value":
        value = ValueOf(accessible)
        return "" if value is None else "%g" % value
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


# Roles of widgets that take the focus and that a person can act on or read.
FOCUSABLE_ROLES = {"push button", "toggle button", "check box", "radio button", "text", "entry",
                   "password text", "combo box", "spin button", "slider", "list", "list item", "table",
                   "tree table", "menu item", "page tab", "label", "link", "scroll bar"}


def Inside(inner, outer):
    return (inner.x >= outer.x and inner.y >= outer.y and inner.x + inner.width <= outer.x + outer.width
            and inner.y + inner.height <= outer.y + outer.height)


def Box(box):
    return "%dx%d at %d,%d" % (box.width, box.height, box.x, box.y)


def LabelFault(accessible):
    """Why the label is cut off, or None. Coordinates are the window's, which Wayland gives too."""
    text = accessible.get_text_iface()
    component = accessible.get_component_iface()
    if text is None or component is None:
        return None
    content = text.get_text(0, text.get_character_count())
    last = len(content.rstrip()) - 1
    if last < 0:
        return None
    box = component.get_extents(Atspi.CoordType.WINDOW)
    character = text.get_character_extents(last, Atspi.CoordType.WINDOW)
    if character.width <= 0 and character.height <= 0:
        return None  # not laid out
    if not Inside(character, box):
        return "its last character %r lies at %s, outside the label's %s" % (content[last], Box(character),
                                                                              Box(box))
    parent = accessible.get_parent()
    holder = None if parent is None else parent.get_component_iface()
    if holder is not None:
        outer = holder.get_extents(Atspi.CoordType.WINDOW)
        if outer.width > 0 and outer.height > 0 and not Inside(box, outer):
            return "the label's %s stands out of its %s's %s" % (Box(box), parent.get_role_name(), Box(outer))
    return None


def WalkWindows(args, out):
    faults = 0
    for top, name in TopLevels():
        if args.window is not None and name != args.window:
            continue
        if args.title is not None and TitleOf(top) != args.title:
            continue
        if "showing" not in StateNames(top):
            continue
        panels = []
        focusable = []
        problems = []

        def Visit(accessible, _window, _depth):
            states = StateNames(accessible)
            if "showing" not in states:
                return
            role = accessible.get_role_name()
            name = accessible.get_name() or ""
            if role == "panel" and name:
                panels.append(name)
            if "focusable" in states:
                focusable.append(accessible)
                if not name.strip():
                    problems.append("a focusable %s has no name" % role)
                if role not in FOCUSABLE_ROLES:
                    problems.append("the focusable %r has the role %r" % (name, role))
            if role == "label":
                fault = LabelFault(accessible)
                if fault is not None:
                    problems.append("the label %r is cut off: %s" % (name, fault))

        try:
            Walk(top, name, 0, Visit)
        except gi.repository.GLib.Error as error:
            out.write("(window %r could not be read: %s)\n" % (name, error))
            continue
        out.write("%s %r title=%r panels=%r focusable=%d\n" % (top.get_role_name(), name, TitleOf(top), panels,
                                                              len(focusable)))
        for problem in problems:
            out.write("FAULT: %s %r: %s\n" % (top.get_role_name(), name, problem))
        faults += len(problems)
    return faults


def WatchValues(args, out):
    """Prints each new value of a widget of the role args.role (default: progress bar) that the
    application announces, as a screen reader hears it, until args.count different ones were heard;
    True when they were. It listens from its start, so start it before the values change."""
    role = args.role or "progress bar"
    seen = []
    loop = GLib.MainLoop()

    def OnValueChanged(event):
        try:
            source = event.source
            if source is None or source.get_role_name() != role:
                return
            # The event may carry no value (a property change says only that it changed): read it.
            value = ValueOf(source)
        except GLib.Error:
            return  # the widget went away
        if value is not None and value not in seen:
            seen.append(value)
            out.write("%g\n" % value)
            out.flush()
            if len(seen) >= args.count:
                loop.quit()

    listener = Atspi.EventListener.new(OnValueChanged)
    listener.register("object:property-change:accessible-value")
    listener.register("object:value-changed")
    if args.ready is not None:
        with open(args.ready, "w") as ready:
            ready.write("listening\n")
    GLib.timeout_add(int(args.timeout * 1000), loop.quit)
    loop.run()
    return len(seen) >= args.count


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["dump", "wait", "find", "walk", "values"])
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--window")
    parser.add_argument("--title")
    parser.add_argument("--window-id")
    parser.add_argument("--count", type=int, default=2)
    parser.add_argument("--ready")
    parser.add_argument("--role")
    parser.add_argument("--name")
    parser.add_argument("--name-contains")
    parser.add_argument("--label")
    parser.add_argument("--text")
    parser.add_argument("--state", action="append", default=[])
    parser.add_argument("--not-state", action="append", default=[])
    parser.add_argument("--print", dest="what", default="extents",
                        choices=["extents", "centre", "name", "text", "states", "window", "title", "value", "id"])
    args = parser.parse_args()

    if args.command == "dump":
        Dump(sys.stdout)
        return 0
    if args.command == "walk":
        return 1 if WalkWindows(args, sys.stdout) else 0
    if args.command == "values":
        return 0 if WatchValues(args, sys.stdout) else 1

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
