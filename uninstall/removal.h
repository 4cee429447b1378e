// Removing an installation exactly as its record names it, without any window: what lies inside the
// installed folder is reached from its open descriptor without following symbolic links, and what
// lies outside it only in the places where installations write (uninstall/places.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "record/manifest.h"
#include "uninstall/places.h"

struct InstalledFolder;

/// Something named in the record that could not be removed (or was left on purpose), and why.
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
    std::vector<RemainingFolder> remaining; ///< deepest first, the installed folder before outer ones
    /// Shortcuts of the record that no longer start a program of the installation (another
    /// installation or the user rewrote them): they are not this installation's, and stay.
    std::vector<RemovalProblem> leftAlone;
    /// Menu folder entries of the record that a merge file of another installation still names:
    /// they stay, and are not counted as left.
    std::vector<std::string> shared;
    std::vector<std::string> putBack; ///< files of the user put back where they were (absolute)
    std::vector<std::string>
        keptMissing;            ///< files of the user kept aside but no longer there (where they were)
    bool recordRemoved = false; ///< the record (and the uninstaller, when named) are gone

    /// True when everything the record named is gone, every file of the user that was kept aside is
    /// back, and nothing of the installation is left.
    bool Complete() const
    {
        return problems.empty() && remaining.empty() && leftAlone.empty() && keptMissing.empty();
    }
};

/// Hears of each step before it is taken: its number (from 0), the number of steps, the path.
using RemovalProgress = std::function<void(std::size_t step, std::size_t steps, const std::string& path)>;

/// The number of steps RemoveInstallation takes for `manifest`: one per file (but the uninstaller
/// `selfName`), kept file, shortcut, list entry, merge file, menu folder entry and folder, and one for the
/// installed folder when an installation made it.
std::size_t RemovalSteps(const Manifest& manifest, const std::string& selfName);

/// Removes from the installed folder `installed` what `manifest` names, in this order: the files
/// (the one named `selfName` at the top of T, the running uninstaller, is kept for the end); then
/// the user's files that the installation had moved aside into kKeptFolderName are put back, each
/// only where nothing is in its place now, and the folders of kKeptFolderName that this empties
/// are removed; the shortcuts; the merge files; the menu folder entries, each unless a merge file
/// in a merge folder of `places` still names it (then it is told in `shared`); the submenu folders
/// (the levels of the record's menu, RecordMenus, below each application menu of `places` that
/// holds one of its shortcuts), deepest first and only when empty, whether or not the record names
/// them, since another installation of the same menu folder may have made them; the folders made
/// inside T, deepest first and only when empty. When
/// nothing named was left behind, the uninstaller, then the entries of the system's list of
/// installed programs (each only while it names T as its installed folder,
/// platform::RemoveFromProgramsList; one that names another folder is left alone: while the
/// uninstaller stays, so do they) and then the record are removed, and T itself
/// when an installation made it and it is empty now; last the folders made outside T, deepest
/// first and only when empty (an application menu folder that holds nothing but the MIME cache of
/// update-desktop-database counts as empty, and the cache goes with it). When something named
/// could not be removed or put back, the record is
/// rewritten to name just what is left (and the uninstaller stays), so that a later run can finish
/// the work. A kept file that is no longer there is told in `keptMissing` and stops nothing.
///
/// Safety: inside T, every folder on the way to an entry is opened without following a symbolic
/// link (platform::OpenBelow) from the folder before it, starting at T's descriptor, so a symbolic
/// link (or a file) where a folder was expected stops that entry with a problem and nothing outside
/// T is reached (the folders that consecutive entries share are kept open between them, a bounded
/// number at a time, and one opened again must be the same folder: platform::FolderChain); the last
/// component is removed with platform::RemoveBelow, which removes a symbolic link itself and never
/// what it points to, and a file is put back with a rename that never replaces anything. A shortcut
/// is removed only when it lies in one of `places` (reached the same way from the place's folder),
/// is a regular file, and starts a program inside T (ProgramsOfDesktopEntry, or
/// platform::ProgramsOfShellLink where shortcuts are shell links; LiesInFolder); one that starts
/// something else is left alone. A merge file likewise, while the installation it names
/// as its writer (platform::InstallationOfMergeFile) is T; a menu folder entry, reached the same
/// way, needs no such mark, for installations share them. An outer folder is removed only as
/// JudgeOuterFolder allows, and only while it is empty. An entry that is already gone is no problem.
/// Nothing the record does not name is removed. Precondition: `manifest` came from ParseManifest;
/// the caller refuses a record with RefusedEntries first (what it would refuse is here only a
/// problem of its entry).
RemovalReport RemoveInstallation(const InstalledFolder& installed, const Manifest& manifest,
                                 const std::string& selfName, const std::vector<ShortcutPlace>& places,
                                 const RemovalProgress& progress = nullptr);
