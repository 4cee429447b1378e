// The install base, application-menu folders and desktop of a freedesktop system.
#include "platform/shell_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/file_ops.h"
#include "platform/path_rules.h"

namespace platform
{
namespace
{
// The value of `name`, or an empty string when it is unset.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// `path` without trailing separators; "/" itself stays.
std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The base-directory variables count only when they hold an absolute path; any other value is
// treated as unset.
std::optional<std::string> AbsoluteEnv(const char* name)
{
    const std::string value = Env(name);
    if (value.empty() || value[0] != '/')
        return std::nullopt;
    return WithoutTrailingSeparators(value);
}

// `base` + "/" + `relative`, with no doubled separator when `base` is "/".
std::string Join(const std::string& base, const std::string& relative)
{
    if (!base.empty() && base.back() == '/')
        return base + relative;
    return base + "/" + relative;
}

// The first absolute entry of the colon-separated list in `name`, without trailing separators, or
// `fallback` when there is none.
std::string FirstAbsoluteEntry(const char* name, const char* fallback)
{
    const std::string dirs = Env(name);
    std::size_t start = 0;
    while (start <= dirs.size())
    {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string entry = dirs.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/')
            return WithoutTrailingSeparators(entry);
        start = end + 1;
    }
    return fallback;
}

// Who may change what a folder holds, for a message.
std::string Writers(const struct stat& info)
{
    if (info.st_uid != 0)
        return "it belongs to uid " + std::to_string(info.st_uid) + ", not to root";
    return (info.st_mode & S_IWOTH) != 0 ? "every user may write to it" : "its group may write to it";
}

constexpr int kMostLinks = 40; // as the kernel's own limit on links followed in one path

// A folder root may go through (`stickyCounts`) or take: root's, and writable by no one else.
bool Safe(const struct stat& info, bool stickyCounts)
{
    if (info.st_uid != 0)
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return stickyCounts && (info.st_mode & S_ISVTX) != 0;
}

// A folder that could not be judged (lost from under the walk, unreadable): `what` and the errno.
std::string Unjudged(const std::string& what, int error)
{
    return what + " cannot be looked at: " + ErrnoText(error);
}

// The places that the environment names count for root only when they are its own.
bool RunsAsRoot()
{
    return ::geteuid() == 0;
}

// The base-directory variable `name` when it holds an absolute path that the user running this
// program may take: any for an ordinary user, root's own for root.
std::optional<std::string> OwnEnvFolder(const char* name)
{
    std::optional<std::string> value = AbsoluteEnv(name);
    if (value && RunsAsRoot() && !WhyNotRootsFolder(*value).empty())
        return std::nullopt;
    return value;
}

// The first absolute entry of `name` for the places of all users, when it is root's own; else
// `standard`.
std::string AllUsersFolder(const char* name, const char* standard)
{
    const std::string first = FirstAbsoluteEntry(name, standard);
    return WhyNotRootsFolder(first).empty() ? first : standard;
}

std::string ConfigDir()
{
    if (auto configHome = OwnEnvFolder("XDG_CONFIG_HOME"))
        return *configHome;
    const std::string home = HomeDir();
    return home.empty() ? std::string() : Join(home, ".config");
}

// Reads one line of user-dirs.dirs; sets `*path` when it assigns XDG_DESKTOP_DIR in one of the two
// forms the file may use: "$HOME/relative" or "/absolute", double-quoted, with backslash escapes.
bool ParseDesktopLine(const std::string& line, const std::string& home, std::string* path)
{
    static const std::string key = "XDG_DESKTOP_DIR";
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
        return false;
    at = line.find_first_not_of(" \t", at + key.size());
    if (at == std::string::npos || line[at] != '=')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"')
        return false;
    ++at;

    std::string value;
    bool closed = false;
    for (; at < line.size(); ++at)
    {
        char c = line[at];
        if (c == '"')
        {
            closed = true;
            break;
        }
        if (c == '\\' && at + 1 < line.size())
            c = line[++at];
        value += c;
    }
    if (!closed)
        return false;

    static const std::string homeVariable = "$HOME";
    if (value.compare(0, homeVariable.size(), homeVariable) == 0 &&
        (value.size() == homeVariable.size() || value[homeVariable.size()] == '/'))
    {
        if (home.empty())
            return false;
        const std::string rest = value.substr(homeVariable.size());
        *path = WithoutTrailingSeparators(rest.empty() || rest == "/" ? home : Join(home, rest.substr(1)));
        return true;
    }
    if (!value.empty() && value[0] == '/')
    {
        *path = WithoutTrailingSeparators(value);
        return true;
    }
    return false;
}
} // namespace

Privilege CurrentPrivilege()
{
    return ::geteuid() == 0 ? Privilege::Root : Privilege::User;
}

std::string WhyNotRootsFolder(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path + " is not an absolute path";
    // The levels still to go, the next one last. A link's levels are put in front of the remaining
    // ones; `ownLeft` counts those of `path` itself, the last of which is the named folder.
    std::vector<std::string> pending = NamedLevels(path);
    std::reverse(pending.begin(), pending.end());
    std::size_t ownLeft = pending.size();
    struct Walked
    {
        FileDescriptor fd;
        std::string shown;
    };
    std::vector<Walked> walked; // the folders gone through, kept for ".."
    walked.push_back({FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
    struct stat info;
    if (!walked.back().fd.Valid() || ::fstat(walked.back().fd.Get(), &info) != 0)
        return Unjudged("/", errno);
    if (!Safe(info, !pending.empty()))
        return "/: " + Writers(info);
    int links = 0;
    while (!pending.empty())
    {
        const std::string level = pending.back();
        pending.pop_back();
        const bool own = pending.size() < ownLeft;
        if (own)
            ownLeft = pending.size();
        const bool last = own && ownLeft == 0;
        if (level == "..")
        {
            if (last)
                return path + " ends in a '..' level";
            if (walked.size() > 1)
                walked.pop_back();
            continue;
        }
        const int parent = walked.back().fd.Get();
        const std::string& where = walked.back().shown;
        const std::string shown = (where == "/" ? "/" : where + "/") + level;
        if (::fstatat(parent, level.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
                return Unjudged(shown, errno);
            // Root makes a missing level later: safe only where no one else can make it first.
            struct stat holder;
            if (::fstat(parent, &holder) != 0)
                return Unjudged(where, errno);
            if ((holder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                return shown + " is missing, and another user may make it first";
            return std::string();
        }
        if (S_ISLNK(info.st_mode))
        {
            if (last)
                return shown + " is a symbolic link";
            if (info.st_uid != 0)
                return shown + " is a symbolic link of uid " + std::to_string(info.st_uid) + ", not of root";
            if (++links > kMostLinks)
                return shown + ": too many symbolic links";
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(parent, level.c_str(), &target[0], target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                return Unjudged(shown, length < 0 ? errno : ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            const std::vector<std::string> through = NamedLevels(target);
            pending.insert(pending.end(), through.rbegin(), through.rend());
            if (!target.empty() && target[0] == '/')
                walked.resize(1);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return shown + " is not a folder";
        if (!Safe(info, !last))
            return shown + ": " + Writers(info);
        FileDescriptor next(::openat(parent, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid())
            return Unjudged(shown, errno);
        walked.push_back({std::move(next), shown});
    }
    return std::string();
}

std::string HomeDir()
{
    if (auto home = OwnEnvFolder("HOME"))
        return *home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return WithoutTrailingSeparators(found->pw_dir);
    return std::string();
}

std::string UserDataDir()
{
    if (auto dataHome = OwnEnvFolder("XDG_DATA_HOME"))
        return *dataHome;
    const std::string home = HomeDir();
    return home.empty() ? std::string() : Join(home, ".local/share");
}

std::string ProgramFilesDir(Privilege privilege)
{
    const std::string configured = Env("FERRULE_PROGRAM_FILES");
    if (!configured.empty())
        return WithoutTrailingSeparators(configured);
    if (privilege == Privilege::Root)
        return "/opt";
    return UserDataDir();
}

std::string UserProgramsDir()
{
    const std::string data = UserDataDir();
    return data.empty() ? std::string() : Join(data, "applications");
}

std::optional<std::string> CommonProgramsDir(Privilege privilege)
{
    if (privilege != Privilege::Root)
        return std::nullopt;
    return Join(AllUsersFolder("XDG_DATA_DIRS", "/usr/local/share"), "applications");
}

std::string UserMenuMergeDir()
{
    const std::string config = ConfigDir();
    return config.empty() ? std::string() : Join(config, "menus/applications-merged");
}

std::optional<std::string> CommonMenuMergeDir(Privilege privilege)
{
    if (privilege != Privilege::Root)
        return std::nullopt;
    return Join(AllUsersFolder("XDG_CONFIG_DIRS", "/etc/xdg"), "menus/applications-merged");
}

std::string UserDirectoryEntriesDir()
{
    const std::string data = UserDataDir();
    return data.empty() ? std::string() : Join(data, "desktop-directories");
}

std::optional<std::string> CommonDirectoryEntriesDir(Privilege privilege)
{
    if (privilege != Privilege::Root)
        return std::nullopt;
    return Join(AllUsersFolder("XDG_DATA_DIRS", "/usr/local/share"), "desktop-directories");
}

namespace
{
// The desktop folder that user-dirs.dirs names, before any judgement; empty when it names none.
std::string DesktopOfUserDirs()
{
    const std::string home = HomeDir();
    std::string desktop;
    const std::string config = ConfigDir();
    if (config.empty())
        return desktop;
    std::ifstream dirs(Join(config, "user-dirs.dirs"));
    std::string line;
    std::string found;
    while (std::getline(dirs, line))
    {
        if (ParseDesktopLine(line, home, &found))
            desktop = found;
    }
    return desktop;
}
} // namespace

std::string DesktopDir()
{
    std::string desktop = DesktopOfUserDirs();
    if (!desktop.empty() && RunsAsRoot() && !WhyNotRootsFolder(desktop).empty())
        desktop.clear();
    if (!desktop.empty())
        return desktop;
    const std::string home = HomeDir();
    return home.empty() ? std::string() : Join(home, "Desktop");
}

std::vector<std::string> PlacesNotTakenFromTheEnvironment()
{
    std::vector<std::string> lines;
    if (!RunsAsRoot())
        return lines;
    auto judge = [&lines](const std::string& what, const std::string& folder)
    {
        if (const std::string why = WhyNotRootsFolder(folder); !why.empty())
            lines.push_back(what + " " + folder + " is not used, since it is not root's own (" + why + ")");
    };
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        if (const std::optional<std::string> folder = AbsoluteEnv(name))
            judge(std::string("$") + name, *folder);
    if (const std::string desktop = DesktopOfUserDirs(); !desktop.empty())
        judge("the desktop folder of user-dirs.dirs,", desktop);
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        if (const std::string first = FirstAbsoluteEntry(name, ""); !first.empty())
            judge(std::string("the first folder of $") + name + ",", first);
    return lines;
}
} // namespace platform
