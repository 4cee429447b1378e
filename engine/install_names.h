// The names an installation takes from the configuration, checked before anything is made: each
// must stay inside the folder that it is meant for, and together they must make an installation
// that works.
#pragma once

#include <string>
#include <vector>

struct TreeListing;

/// Why the configuration's AppName, EXEPath and ShortcutPath (in the configuration's own form, with
/// backslashes as separators in the two paths) cannot be installed, as one sentence for the user;
/// empty when they can. AppName names one folder inside the destination: it may be empty (the
/// destination itself), but not "." or "..", and it must hold no '/'. EXEPath and ShortcutPath
/// must hold no ".." level, so that the program stays inside the installed folder and the
/// entries inside the menu folders. Every other byte (newlines, '%', quotes, '$', a leading
/// separator) is allowed: it is part of a name, and the writers of files and entries escape it.
std::string UnsafeInstallNames(const std::string& appName, const std::string& exePath,
                               const std::string& shortcutPath);

/// Why DefaultProgramPath (in the configuration's form) is not used for the initial destination,
/// as one sentence; empty when it is. It must hold no ".." level, so that the destination the
/// wizard offers stays below the install base.
std::string UnsafeDefaultProgramPath(const std::string& defaultProgramPath);

/// A fault of AppName or EXEPath that keeps an installation of a medium from working.
struct InstallNameFault
{
    std::string key;         ///< "AppName" or "EXEPath"
    bool empty = false;      ///< the value is empty; `consequence` says what that would do
    std::string consequence; ///< for an empty value, what an installation without it would be
    std::string reason;      ///< one sentence that names the key and its value
};

/// The faults of AppName and EXEPath (as the configuration writes them) that would make the
/// installation of the medium listed as `listing` (ListTree) one that does not work, AppName's
/// first: an empty AppName (the files would go straight into the destination, the menu entry
/// would have no name); an empty EXEPath; an EXEPath that is no file the copy installs: it names
/// no level, a level is hidden, it is a folder, it lies below a folder that could not be read or
/// below an entry that is not copied, its file is not copyable, or the listing has no such file.
/// For a missing file whose name, ignoring ASCII case, is that of a copyable file, the reason
/// names that file: names are case-sensitive here. Values that UnsafeInstallNames refuses are not
/// judged again. It decides on the listing alone, so it cannot know whether the file is a program
/// that the system can start.
std::vector<InstallNameFault> UnworkableInstallNames(const std::string& appName, const std::string& exePath,
                                                     const TreeListing& listing);

/// The reasons of `faults`, one a line, without a final newline; empty for none.
std::string DescribeNameFaults(const std::vector<InstallNameFault>& faults);
