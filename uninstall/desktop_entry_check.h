// What a desktop entry starts, read the way desktops read it, so that the uninstaller removes only
// the entries that start a program of the installation it removes.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

/// The paths that the text of a desktop entry names as what it starts: the value of TryExec, then
/// each argument of Exec, both from the [Desktop Entry] group with the string escapes undone; Exec
/// is split by its quoting rules after its field codes are dropped and "%%" is read as "%" (GLib's
/// key-file reader and argument parser, as GLib's own launcher does). Empty when the text is no key
/// file with that group; a value that cannot be read (not UTF-8, bad quoting) names nothing.
/// Windows has no desktop entries (its shortcuts are shell links: platform::ProgramsOfShellLink):
/// always empty there.
std::vector<std::string> ProgramsOfDesktopEntry(const std::string& text);

/// True when `path` is absolute, has no ".." level, and one of the folders on its way is the folder
/// `folder` (by device and inode, following symbolic links as starting the program would), with at
/// least one level after it. Only folders are looked at: the file itself need not exist any more.
/// On Windows an absolute path is "C:/..." or "//server/share/...", either separator counted; the
/// drive's root or the share counts as a folder on the way.
bool LiesInFolder(const std::string& path, const platform::FileIdentity& folder);
