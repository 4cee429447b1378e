#!/usr/bin/python3
# Reads the desktop entries the installer writes the way a desktop does, through GLib and GIO:
# checks one entry's keys and Exec line, lists the application menu, starts an entry from the
# menu, reads the menu's submenus through gnome-menus, and waits, as a running desktop does, for
# GIO's application monitor to tell of new entries. Run it with /usr/bin/python3, in the
# environment of the user whose menu it reads.
"""Usage:
  desktop_entry.py check FILE --exec PROGRAM --path FOLDER [--name NAME] [--comment TEXT] [--icon ICON]
  desktop_entry.py menu [--under FOLDER]
  desktop_entry.py launch DESKTOP-ID
  desktop_entry.py tree [--under FOLDER]
  desktop_entry.py monitor --ready FILE [--timeout SECONDS] DESKTOP-ID...

check: FILE must load as a key file, be an application entry, have an Exec line that GLib's
shell rules split into exactly one argument, PROGRAM, a Path of FOLDER, and the Name, Comment
(an empty TEXT: no Comment key) and Icon given (when given); GIO must accept it as an application (GDesktopAppInfo, which also tests
TryExec). Every difference is printed; the exit status is 1 when there is one.
menu: prints "ID<TAB>FILE" for every application of the menu as GIO lists it (the desktop-file
IDs are what launchers and menus use), only those whose file lies below FOLDER when given.
launch: starts the menu's entry DESKTOP-ID through GIO, as a menu does (Exec, in Path), waits
for the program to end and exits with its status; the program's output is this script's.
tree: reads applications.menu through gnome-menus (GMenu, with XDG_MENU_PREFIX as the desktop
sets it) and prints "entry<TAB>MENU<TAB>ID<TAB>NAME<TAB>ICON" for every entry and
"menu<TAB>MENU<TAB>FILE<TAB>ICON" for every submenu (ICON a file's path or a themed icon's name), MENU being the submenus' shown names from the top joined with " > "; with
--under, only the entries and submenus whose file lies below FOLDER.
monitor: lists the applications once, as a desktop does at its start (the IDs must not be among
them yet), writes "ready" to FILE, then waits for GIO's application monitor to signal a change;
after each signal it lists the applications again (which also renews GIO's watch). When every
DESKTOP-ID is listed it prints "seen SECONDS" (the time of day of that signal, from the epoch)
and exits 0; after --timeout seconds (default 30) without that it exits 1.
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


def Tree(args):
    gi.require_version("GMenu", "3.0")
    from gi.repository import GMenu

    under = None if args.under is None else os.path.join(os.path.realpath(args.under), "")

    def Below(path):
        return path is not None and (under is None or os.path.realpath(path).startswith(under))

    def IconName(icon):
        if isinstance(icon, Gio.FileIcon):
            return icon.get_file().get_path()
        if isinstance(icon, Gio.ThemedIcon):
            return icon.get_names()[0]
        return "" if icon is None else icon.to_string()

    tree = GMenu.Tree.new("applications.menu", GMenu.TreeFlags.INCLUDE_NODISPLAY)
    tree.load_sync()

    def Walk(directory, trail):
        items = directory.iter()
        while True:
            kind = items.next()
            if kind == GMenu.TreeItemType.INVALID:
                return
            if kind == GMenu.TreeItemType.DIRECTORY:
                sub = items.get_directory()
                path = trail + [sub.get_name()]
                if Below(sub.get_desktop_file_path()):
                    print("menu\t%s\t%s\t%s" % (" > ".join(path), sub.get_desktop_file_path(), IconName(sub.get_icon())))
                Walk(sub, path)
            elif kind == GMenu.TreeItemType.ENTRY:
                entry = items.get_entry()
                if Below(entry.get_desktop_file_path()):
                    info = entry.get_app_info()
                    print("entry\t%s\t%s\t%s\t%s" % (" > ".join(trail), entry.get_desktop_file_id(), info.get_name(),
                                                       IconName(info.get_icon())))

    Walk(tree.get_root_directory(), [])
    return 0


def Monitor(args):
    import time

    wanted = set(args.ids)

    def Listed():
        return {info.get_id() for info in Gio.AppInfo.get_all()}

    if wanted & Listed():
        print("already listed before the change: %s" % sorted(wanted & Listed()), file=sys.stderr)
        return 2
    loop = GLib.MainLoop()
    result = {"status": 1}

    def Changed(_monitor):
        signalled = time.time()
        if wanted <= Listed():
            print("seen %.3f" % signalled, flush=True)
            result["status"] = 0
            loop.quit()

    monitor = Gio.AppInfoMonitor.get()
    monitor.connect("changed", Changed)
    with open(args.ready, "w") as ready:
        ready.write("ready\n")

    def TimedOut():
        print("no change that lists %s within %ss" % (sorted(wanted), args.timeout), file=sys.stderr)
        loop.quit()
        return False

    GLib.timeout_add(int(args.timeout * 1000), TimedOut)
    loop.run()
    return result["status"]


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
    tree = commands.add_parser("tree")
    tree.add_argument("--under")
    monitor = commands.add_parser("monitor")
    monitor.add_argument("--ready", required=True)
    monitor.add_argument("--timeout", type=float, default=30)
    monitor.add_argument("ids", nargs="+")
    args = parser.parse_args()
    return {"check": Check, "menu": Menu, "launch": Launch, "tree": Tree, "monitor": Monitor}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
