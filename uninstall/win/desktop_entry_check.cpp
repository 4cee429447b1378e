// Windows has no desktop entries: its shortcuts are shell links, whose program
// platform::ProgramsOfShellLink reads. What is left is whether that program lies in the installed
// folder, judged by the folders on its way.
#include "uninstall/desktop_entry_check.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/path_rules.h"

namespace
{
bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

std::vector<std::string> ProgramsOfDesktopEntry(const std::string&)
{
    return {};
}

bool LiesInFolder(const std::string& path, const platform::FileIdentity& folder)
{
    const std::vector<std::string> levels = platform::NamedLevels(path);
    if (std::find(levels.begin(), levels.end(), "..") != levels.end())
        return false;
    // The root of the path, and the first of its levels below that root: "C:/" before the level
    // after the drive, "//server/share" before the one after the share.
    std::string prefix;
    std::size_t first = 0;
    const bool drive =
        path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
    const bool unc =
        path.size() >= 3 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
    if (drive && !levels.empty())
    {
        prefix = levels[0] + "/";
        first = 1;
    }
    else if (unc && levels.size() >= 2)
    {
        prefix = "//" + levels[0] + "/" + levels[1];
        first = 2;
    }
    else
        return false;
    // The root itself, then every folder on the way but the last level, which is the file.
    for (std::size_t i = first; i < levels.size(); ++i)
    {
        platform::FileStatus info;
        if (platform::StatusOfPath(prefix, &info, true))
            return false;
        if (info.kind == platform::FileKind::Folder && info.identity == folder)
            return true;
        prefix += (prefix.back() == '/' ? "" : "/") + levels[i];
    }
    return false;
}
