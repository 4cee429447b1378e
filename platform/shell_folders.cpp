// The install base, application-menu folders and desktop of a freedesktop system.
#include "platform/shell_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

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

std::string ConfigDir()
{
    if (auto configHome = AbsoluteEnv("XDG_CONFIG_HOME"))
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

std::string HomeDir()
{
    if (auto home = AbsoluteEnv("HOME"))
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
    if (auto dataHome = AbsoluteEnv("XDG_DATA_HOME"))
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
    return Join(FirstAbsoluteEntry("XDG_DATA_DIRS", "/usr/local/share"), "applications");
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
    return Join(FirstAbsoluteEntry("XDG_CONFIG_DIRS", "/etc/xdg"), "menus/applications-merged");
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
    return Join(FirstAbsoluteEntry("XDG_DATA_DIRS", "/usr/local/share"), "desktop-directories");
}

std::string DesktopDir()
{
    const std::string home = HomeDir();
    std::string desktop;
    const std::string config = ConfigDir();
    if (!config.empty())
    {
        std::ifstream dirs(Join(config, "user-dirs.dirs"));
        std::string line;
        std::string found;
        while (std::getline(dirs, line))
        {
            if (ParseDesktopLine(line, home, &found))
                desktop = found;
        }
    }
    if (!desktop.empty())
        return desktop;
    return home.empty() ? std::string() : Join(home, "Desktop");
}
} // namespace platform
