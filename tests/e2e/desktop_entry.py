#!/usr/bin/python3
# Reads the desktop entries the installer writes the way a desktop does, through GLib and GIO:
# checks one entry's keys and Exec line, lists the application menu, and starts an entry from
# the menu. Run it with /usr/bin/python3, in the environment of the user whose menu it reads.
"""Usage:
  desktop_entry.py check FILE --exec PROGRAM --path FOLDER [--name NAME] [--comment TEXT] [--icon ICON]
  desktop_entry.py menu [--under FOLDER]
  desktop_entry.py launch DESKTOP-ID

check: FILE must load as a key file, be an application entry, have an Exec line that GLib's
shell rules split into exactly one argument, PROGRAM, a Path of FOLDER, and the Name, Comment
(an empty TEXT: no Comment key) and Icon given (when given); GIO must accept it as an application (GDesktopAppInfo, which also tests
TryExec). Every difference is printed; the exit status is 1 when there is one.
menu: prints "ID<TAB>FILE" for every application of the menu as GIO lists it (the desktop-file
IDs are what launchers and menus use), only those whose file lies below FOLDER when given.
launch: starts the menu's entry DESKTOP-ID through GIO, as a menu does (Exec, in Path), waits
for the program to end and exits with its status; the program's output is this script's.
"""
import argparse
import os
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

GROUP = "Desktop Entry"


def ReadKey(keyFile, key):
    try:
        return keyFile.get_string(GROUP, key)
    except GLib.Error:
        return None


def Check(args):
    problems = []
    keyFile = GLib.KeyFile()
    try:
        keyFile.load_from_file(args.file, GLib.KeyFileFlags.NONE)
    except GLib.Error as error:
        print("%s: cannot load: %s" % (args.file, error.message))
        return 1

    def Expect(what, expected, actual):
        if expected != actual:
            problems.append("%s: expected %r, got %r" % (what, expected, actual))

    Expect("Type", "Application", ReadKey(keyFile, "Type"))
    execLine = ReadKey(keyFile, "Exec")
    if execLine is None:
        problems.append("no Exec key")
    else:
        try:
            _ok, argv = GLib.shell_parse_argv(execLine)
            Expect("Exec %r split by GLib" % execLine, [args.exec_program], list(argv))
        except GLib.Error as error:
            problems.append("Exec %r does not parse: %s" % (execLine, error.message))
    Expect("Path", args.path, ReadKey(keyFile, "Path"))
    if args.name is not None:
        Expect("Name", args.name, ReadKey(keyFile, "Name"))
    if args.comment is not None:
        Expect("Comment", args.comment or None, ReadKey(keyFile, "Comment"))
    if args.icon is not None:
        Expect("Icon", args.icon, ReadKey(keyFile, "Icon"))
    if Gio.DesktopAppInfo.new_from_filename(args.file) is None:
        problems.append("GIO does not accept it as an application (a failed TryExec or Exec)")

    for problem in problems:
        print("%s: %s" % (args.file, problem))
    return 1 if problems else 0


def Menu(args):
    under = None if args.under is None else os.path.join(os.path.realpath(args.under), "")
    for info in Gio.AppInfo.get_all():
        if not isinstance(info, Gio.DesktopAppInfo):
            continue
        fileName = info.get_filename()
        if under is not None and not os.path.realpath(fileName).startswith(under):
            continue
        print("%s\t%s" % (info.get_id(), fileName))
    return 0


def Launch(args):
    info = Gio.DesktopAppInfo.new(args.id)
    if info is None:
        print("no application %r in the menu" % args.id, file=sys.stderr)
        return 1
    started = []
    try:
        info.launch_uris_as_manager([], None, GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                    None, None, lambda _info, pid, _data: started.append(pid), None)
    except GLib.Error as error:
        print("cannot start %r: %s" % (args.id, error.message), file=sys.stderr)
        return 1
    if len(started) != 1:
        print("GIO reported %d started processes for %r" % (len(started), args.id), file=sys.stderr)
        return 1
    _pid, status = os.waitpid(started[0], 0)
    return os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    check = commands.add_parser("check")
    check.add_argument("file")
    check.add_argument("--exec", dest="exec_program", required=True)
    check.add_argument("--path", required=True)
    check.add_argument("--name")
    check.add_argument("--comment")
    check.add_argument("--icon")
    menu = commands.add_parser("menu")
    menu.add_argument("--under")
    launch = commands.add_parser("launch")
    launch.add_argument("id")
    args = parser.parse_args()
    return {"check": Check, "menu": Menu, "launch": Launch}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
