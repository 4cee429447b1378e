// The names an installation takes from the configuration, checked before anything is made.
#include "engine/install_names.h"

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
} // namespace

std::string UnsafeInstallNames(const std::string& appName, const std::string& exePath,
                               const std::string& shortcutPath)
{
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
