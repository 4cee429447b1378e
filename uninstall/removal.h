// Removing an installation exactly as its record names it, without any window: what lies inside the
// installed folder is reached from an open folder without following symbolic links, shortcuts and
// folders outside it by their absolute paths.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/manifest.h"

/// Something named in the record that could not be removed, and why.
struct RemovalProblem
{
    std::string path; ///< absolute
    std::string reason;
};

/// A folder that an installation made and that still holds something the record does not name.
struct RemainingFolder
{
    std::string path;                 ///< absolute
    std::vector<std::string> entries; ///< the names it holds, sorted bytewise
};

struct RemovalReport
{
    std::size_t removed = 0;                ///< files, shortcuts and folders removed
    std::vector<RemovalProblem> problems;   ///< in the order they were met
    std::vector<RemainingFolder> remaining; ///< deepest first, the installed folder last
    bool recordRemoved = false;             ///< the record (and the uninstaller, when named) are gone

    /// True when everything the record named is gone and no folder of the installation is left.
    bool Complete() const { return problems.empty() && remaining.empty(); }
};

/// Hears of each step before it is taken: its number (from 0), the number of steps, the path.
using RemovalProgress = std::function<void(std::size_t step, std::size_t steps, const std::string& path)>;

/// The number of steps RemoveInstallation takes for `manifest`: one per file (but the uninstaller
/// `selfName`), shortcut and folder, and one for the installed folder when an installation made it.
std::size_t RemovalSteps(const Manifest& manifest, const std::string& selfName);

/// Removes from the installed folder `target` (absolute, without a trailing separator) what
/// `manifest` names, in this order: the files (the one named `selfName` at the top of `target`, the
/// running uninstaller, is kept for the end), the shortcuts, the folders made inside `target` and
/// those made outside it, deepest first and only when empty. When nothing named was left behind,
/// the uninstaller and then the record are removed, and `target` itself when an installation made
/// it and it is empty now. When something named could not be removed, the record is rewritten to
/// name just what is left (and the uninstaller stays), so that a later run can finish the work.
///
/// Safety: inside `target`, every folder on the way to an entry is opened with O_NOFOLLOW from the
/// folder before it, so a symbolic link (or a file) where a folder was expected stops that entry
/// with a problem and nothing outside `target` is reached; the last component is removed with
/// unlinkat, which removes a symbolic link itself and never what it points to. A shortcut is
/// removed only while it is a regular file (not a symbolic link); a folder only while it is empty.
/// An entry that is already gone is no problem. Nothing the record does not name is removed.
/// Precondition: `manifest` came from ParseManifest (its relative paths stay inside `target`).
RemovalReport RemoveInstallation(const std::string& target, const Manifest& manifest,
                                 const std::string& selfName, const RemovalProgress& progress = nullptr);
