#!/usr/bin/python3
# Watches a copy as a desktop and a screen reader would: every half second it sends the
# _NET_WM_PING client message to the wizard's window and to the "Copying..." dialog's (found by
# its title once it is there) and hears the answers on the root window; and it hears, through
# AT-SPI, each new value that the progress bar announces. Every event goes to a log with its
# CLOCK_MONOTONIC time. `judge` then reads that log with the medium's (slow_medium.py's). Run it
# with /usr/bin/python3 (python3-xlib, python3-gi, gir1.2-atspi-2.0).
"""Usage:
  copy_watch.py watch --wizard WID --title TITLE --log FILE --stop FILE
  copy_watch.py judge --log FILE --medium-log FILE

watch runs until the file --stop exists, writing "ready T" once it listens, then "sent N WID T",
"answered N T" and "value V T" lines.

judge checks that every ping sent during the stall and during the slow file's reads (less the
last two seconds of each, whose answers may come after the phase) was answered within two
seconds, and that during the slow reads the bar's value changed at least once a second; it
prints what it counted and exits 1 on any fault."""
import os
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
from Xlib import X, display as xdisplay, protocol  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

PING_SECONDS = 0.5
ANSWER_WITHIN = 2.0
CHANGE_WITHIN = 1.0


def Options(args):
    options = {}
    while args:
        key = args.pop(0)
        if not key.startswith("--") or not args:
            sys.exit(__doc__)
        options[key[2:]] = args.pop(0)
    return options


def Watch(options):
    out = open(options["log"], "a", buffering=1)

    def Note(line):
        out.write("%s %.6f\n" % (line, time.monotonic()))

    screen = xdisplay.Display()
    root = screen.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    protocols = screen.intern_atom("WM_PROTOCOLS")
    ping = screen.intern_atom("_NET_WM_PING")
    netName = screen.intern_atom("_NET_WM_NAME")
    utf8 = screen.intern_atom("UTF8_STRING")
    wizard = int(options["wizard"], 0)
    title = options["title"].encode()
    state = {"counter": 0, "dialog": None}

    def FindDialog():
        for child in root.query_tree().children:
            try:
                name = child.get_full_property(netName, utf8)
                attributes = child.get_attributes()
            except Exception:  # the window went away meanwhile
                continue
            if name is not None and name.value == title and attributes.map_state == X.IsViewable:
                return child.id
        return None

    def Send(window):
        state["counter"] += 1
        number = state["counter"]
        event = protocol.event.ClientMessage(
            window=screen.create_resource_object("window", window), client_type=protocols,
            data=(32, [ping, number, window, 0, 0]))
        screen.create_resource_object("window", window).send_event(event, event_mask=X.NoEventMask)
        screen.flush()
        Note("sent %d 0x%x" % (number, window))

    def Drain(*_):
        while screen.pending_events():
            event = screen.next_event()
            if event.type == X.ClientMessage and event.client_type == protocols:
                fmt, data = event.data
                if data[0] == ping:
                    Note("answered %d" % data[1])
        return True

    def Tick():
        Drain()
        if os.path.exists(options["stop"]):
            loop.quit()
            return False
        try:
            state["dialog"] = FindDialog()
        except Exception:
            state["dialog"] = None
        Send(wizard)
        if state["dialog"] is not None:
            Send(state["dialog"])
        return True

    def OnValueChanged(event):
        try:
            source = event.source
            if source is None or source.get_role_name() != "progress bar":
                return
            if "Value" not in source.get_interfaces():
                return
            value = Atspi.Value.get_current_value(source)
        except GLib.Error:
            return
        Note("value %g" % value)

    loop = GLib.MainLoop()
    listener = Atspi.EventListener.new(OnValueChanged)
    listener.register("object:property-change:accessible-value")
    listener.register("object:value-changed")
    GLib.io_add_watch(screen.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN, Drain)
    GLib.timeout_add(int(PING_SECONDS * 1000), Tick)
    Note("ready")
    loop.run()
    Drain()
    out.close()


def Read(path):
    events = []
    with open(path) as log:
        for line in log:
            words = line.split()
            if words:
                events.append((words[0], words[1:-1], float(words[-1])))
    return events


def Judge(options):
    watched = Read(options["log"])
    medium = {what: at for what, _, at in Read(options["medium-log"])}
    faults = []
    for needed in ("stall-start", "stall-end", "slow-first", "slow-last"):
        if needed not in medium:
            faults.append("the medium's log has no %s" % needed)
    if faults:
        print("\n".join("FAULT: " + fault for fault in faults))
        return 1
    sent = {int(words[0]): (words[1], at) for what, words, at in watched if what == "sent"}
    answered = {}
    for what, words, at in watched:
        if what == "answered":
            answered.setdefault(int(words[0]), at)
    values = [(float(words[0]), at) for what, words, at in watched if what == "value"]

    phases = [("stall", medium["stall-start"], medium["stall-end"]),
              ("slow file", medium["slow-first"], medium["slow-last"])]
    for name, start, end in phases:
        pings = [(number, window, at) for number, (window, at) in sent.items()
                 if start <= at <= end - ANSWER_WITHIN]
        late = [(number, window) for number, window, at in pings
                if number not in answered or answered[number] - at > ANSWER_WITHIN]
        windows = sorted({window for _, window, _ in pings})
        print("%s: %.1f s, %d pings sent to %d windows (%s), %d answered within %.0f s" %
              (name, end - start, len(pings), len(windows), " ".join(windows), len(pings) - len(late),
               ANSWER_WITHIN))
        if len(windows) < 2:
            faults.append("%s: pings reached %d windows, not the wizard and the dialog" % (name, len(windows)))
        if len(pings) < 2 * (end - start - ANSWER_WITHIN) / PING_SECONDS * 0.8:
            faults.append("%s: only %d pings were sent" % (name, len(pings)))
        for number, window in late:
            faults.append("%s: ping %d to %s was not answered within %.0f s" % (name, number, window, ANSWER_WITHIN))

    start, end = medium["slow-first"], medium["slow-last"]
    changes = []
    last = None
    for value, at in values:
        if value != last:
            changes.append((value, at))
            last = value
    inside = [at for _, at in changes if start <= at <= end]
    marks = [start] + inside + [end]
    gaps = [later - earlier for earlier, later in zip(marks, marks[1:])]
    longest = max(gaps)
    before = [value for value, at in changes if at <= end]
    print("bar: %d changes while the slow file's bytes moved (%.1f s), longest wait %.2f s, "
          "values %s .. %s" %
          (len(inside), end - start, longest, before[0] if before else "-", before[-1] if before else "-"))
    if longest > CHANGE_WITHIN:
        faults.append("the bar stood still for %.2f s while the slow file's bytes moved" % longest)
    if any(earlier > later for (earlier, _), (later, _) in zip(changes, changes[1:])):
        faults.append("the bar went back: %s" % [value for value, _ in changes])
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("watch", "judge"):
        sys.exit(__doc__)
    options = Options(sys.argv[2:])
    if sys.argv[1] == "watch":
        Watch(options)
        return 0
    return Judge(options)


if __name__ == "__main__":
    sys.exit(main())
