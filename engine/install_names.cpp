// The names an installation takes from the configuration, checked before anything is made.
#include "engine/install_names.h"

#include <algorithm>

#include "engine/tree_copy.h"
#include "platform/path_rules.h"

namespace
{
// True when `path`, with backslashes taken as separators, has ".." as one of its levels.
bool HasParentLevel(const std::string& path)
{
    for (const std::string& level : platform::SplitLevels(platform::FromConfigPath(path)))
        if (level == "..")
            return true;
    return false;
}

std::string Quoted(const std::string& value)
{
    return "\"" + platform::DisplayName(value) + "\"";
}

// A value as the checker's findings and the refusals show it: in single quotes, on one line.
std::string Shown(const std::string& value)
{
    return "'" + platform::DisplayName(value) + "'";
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An empty folder stands for the medium's root, so every path is below it; otherwise the path must
// continue past the folder with '/', so "bin2/run" is not below "bin" while "bin/run" is.
bool IsBelow(const std::string& path, const std::string& folder)
{
    return folder.empty() || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Why the listed path `path` (ListedPath of EXEPath, not empty) is no file that the copy of
// `listing` installs; empty when it is one.
std::string NotInstalledReason(const std::string& path, const TreeListing& listing)
{
    // The caller guarantees a non-empty path, so path[0] is in range; "/." catches a hidden level
    // anywhere, as in "bin/.run".
    if (path[0] == '.' || path.find("/.") != std::string::npos)
        return "is hidden (a level of it begins with \".\"), so it is not installed";
    // In one pass over the files, the first entry that is either the path itself or an uncopied
    // entry above it gives the reason, so the order of listing.files decides which reason is told.
    for (const TreeEntry& entry : listing.files)
    {
        if (entry.relativePath == path)
            return entry.copyable ? std::string() : "cannot be copied: " + entry.reason;
        if (!entry.copyable && IsBelow(path, entry.relativePath))
            return "is not among the files that are installed: " + platform::DisplayName(entry.relativePath) +
                   " " + entry.reason;
    }
    // A folder with an empty relative path is the medium's root, which IsBelow counts as above
    // every path, so the message names the medium instead.
    for (const CopyFailure& folder : listing.unreadableFolders)
        if (IsBelow(path, folder.relativePath))
            return "is not among the files that are installed: the folder " +
                   (folder.relativePath.empty() ? std::string("of the medium")
                                                : platform::DisplayName(folder.relativePath)) +
                   " cannot be read (" + folder.reason + ")";
    for (const TreeFolder& folder : listing.folders)
        if (folder.relativePath == path)
            return "is a folder, not a program";
    // Reached only when no listed file has exactly this path; only ASCII letters are folded, so
    // names differing in the case of other letters still count as different.
    const std::string folded = LowerAscii(path);
    const auto sameButCase =
        std::find_if(listing.files.begin(), listing.files.end(),
                     [&folded](const TreeEntry& entry)
                     { return entry.copyable && LowerAscii(entry.relativePath) == folded; });
    if (sameButCase != listing.files.end())
        return "is not on the medium, which holds " + platform::DisplayName(sameButCase->relativePath) +
               ": names are case-sensitive here, so the letters' case must be the same";
    return "is not on the medium: it holds no such file";
}
} // namespace

// The checks run in order and only the first refusal is returned, so a bad AppName hides a bad
// EXEPath.
std::string UnsafeInstallNames(const std::string& appName, const std::string& exePath,
                               const std::string& shortcutPath)
{
    // An empty AppName passes here; UnworkableInstallNames reports it instead.
    if (appName == "." || appName == ".." || platform::HasSeparator(appName))
        return "The application name " + Quoted(appName) +
               " is not a plain folder name: it must not be \".\" or \"..\" nor hold \"/\".";
    if (HasParentLevel(exePath))
        return "The program path " + Quoted(exePath) +
               " leads out of the installation folder: it must not hold a \"..\" level.";
    if (HasParentLevel(shortcutPath))
        return "The shortcut folder " + Quoted(shortcutPath) +
               " leads out of the menu folders: it must not hold a \"..\" level.";
    return {};
}

std::string UnsafeDefaultProgramPath(const std::string& defaultProgramPath)
{
    if (HasParentLevel(defaultProgramPath))
        return "The default destination folder " + Quoted(defaultProgramPath) +
               " leads out of the install base: it must not hold a \"..\" level.";
    return {};
}

std::vector<InstallNameFault> UnworkableInstallNames(const std::string& appName, const std::string& exePath,
                                                     const TreeListing& listing)
{
    std::vector<InstallNameFault> faults;
    // Every empty value is a fault whose reason is built from its key and what leaving it empty
    // would do.
    const auto empty = [&faults](const char* key, const char* consequence) {
        faults.push_back({key, true, consequence, std::string(key) + " is empty: " + consequence});
    };
    if (appName.empty())
        empty("AppName",
              "the files are copied straight into the chosen folder, and the menu entry has no name");
    if (exePath.empty())
        empty("EXEPath", "the menu entries and \"Launch after installed?\" have no program to start");
    else if (UnsafeInstallNames("", exePath, "").empty())
    {
        const std::string path = platform::ListedPath(exePath);
        // An empty listed path has no level to look up, so it is a fault without a listing search.
        const std::string why = path.empty() ? "names no file" : NotInstalledReason(path, listing);
        if (!why.empty())
            faults.push_back({"EXEPath", false, {}, "EXEPath " + Shown(exePath) + " " + why});
    }
    return faults;
}

std::string DescribeNameFaults(const std::vector<InstallNameFault>& faults)
{
    std::string text;
    // A newline goes before every reason but the first, so the text never ends with one.
    for (const InstallNameFault& fault : faults)
        text += (text.empty() ? "" : "\n") + fault.reason;
    return text;
}
