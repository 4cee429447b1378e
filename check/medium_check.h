// The medium checker: everything that is wrong with a medium, found before it is burned, with
// the installer's own loader and listing so that it never disagrees with them.
#pragma once

#include "check/check_report.h"

#include <functional>
#include <string>

namespace check
{
/// Why the file at `path` does not load as an image of the probe's format (the wizard's side image
/// is a JPEG, the program's icon a PNG); empty when it loads.
using ImageProbe = std::function<std::string(const std::string& path)>;

/// Checks the medium whose root is the folder `mediumRoot`:
/// - config.xml, loaded exactly as the installer loads it (ConfigDocument, from `mediumRoot`; the
///   working directory is neither used nor changed): every warning and error of
///   the parser with its file, line and column, and an exception's text;
/// - when the installer would accept it, its keys (CheckKeys), and the files that EXEPath and
///   LaunchScript name (present, regular, installed, startable: an execute bit, ELF or "#!"); a
///   LaunchScript that Run from CD refuses (platform::FindLaunchFile: a ".." level, a link out of
///   the medium) is an error with the wizard's reason, and nothing it leads to is examined;
/// - installer.jpg (through `probe`) and the uninstaller at the top of the medium;
/// - the icon, icon.png or icon.svg at the top: that it is the image its name says, as the
///   installer judges it (platform::InspectIcon), that a PNG loads (through `pngProbe`, when given)
///   and is at least platform::kSmallestSharpIcon pixels wide and high (a note), and that an
///   icon.svg beside an icon.png is not used (a note);
/// - the listing that the installer copies (ListTree): files that cannot be copied or read,
///   symbolic links that lead out of the medium (which are not installed),
///   folders that cannot be read, names that are not valid UTF-8, not portable, or that differ
///   only in case; as notes, the hidden files and folders that are left out and the folders
///   reached twice; and the count and size of what is installed;
/// - the list of the installer's own files (kInstallerFilesPath), when the medium has one: a
///   warning when it cannot be used, and one for each line that leaves nothing out (a name that
///   climbs out of the medium or names no file that would be installed);
/// - the seal, .ferrule/SHA256SUMS, when the medium has one (none gives no finding): an error when
///   it cannot be read or parsed (at its line), when it names a file that is not installed
///   ("missing"), when it does not name the list of the installer's own files or names it with
///   another digest, and a warning for each installed file that it does not name; with `verifySeal`,
///   every installed file is also read and hashed as the installer reads it, and each one that
///   differs from the seal or cannot be read is an error.
/// It changes nothing on the medium, and keeps nothing between calls: a process may check one medium
/// after another. A folder that cannot be opened gives one error.
CheckReport CheckMedium(const std::string& mediumRoot, const ImageProbe& probe,
                        const ImageProbe& pngProbe = nullptr, bool verifySeal = false);
} // namespace check
