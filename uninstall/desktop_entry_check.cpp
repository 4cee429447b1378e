// What a desktop entry starts, by GLib's reading of key files and of Exec lines.
#include "uninstall/desktop_entry_check.h"

#include <glib.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "uninstall/places.h"

namespace
{
constexpr const char* kGroup = "Desktop Entry";

// The string value of `key` in the entry's group, escapes undone; false when it is missing or
// cannot be read.
bool StringValue(GKeyFile* file, const char* key, std::string* value)
{
    gchar* text = g_key_file_get_string(file, kGroup, key, nullptr);
    if (text == nullptr)
        return false;
    *value = text;
    g_free(text);
    return true;
}

// An Exec value with its field codes expanded as for a start without files or URLs: "%%" is a
// '%', every other code ("%f", "%U", "%i", ...) stands for nothing.
std::string WithoutFieldCodes(const std::string& exec)
{
    std::string out;
    for (std::size_t i = 0; i < exec.size(); ++i)
    {
        if (exec[i] != '%')
            out += exec[i];
        else if (i + 1 < exec.size())
        {
            if (exec[i + 1] == '%')
                out += '%';
            ++i;
        }
    }
    return out;
}
} // namespace

std::vector<std::string> ProgramsOfDesktopEntry(const std::string& text)
{
    std::vector<std::string> programs;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(file, kGroup))
    {
        std::string value;
        if (StringValue(file, "TryExec", &value))
            programs.push_back(value);
        gchar** argv = nullptr;
        if (StringValue(file, "Exec", &value) &&
            g_shell_parse_argv(WithoutFieldCodes(value).c_str(), nullptr, &argv, nullptr))
        {
            for (gchar** argument = argv; *argument != nullptr; ++argument)
                programs.push_back(*argument);
            g_strfreev(argv);
        }
    }
    g_key_file_free(file);
    return programs;
}

bool LiesInFolder(const std::string& path, const platform::FileIdentity& folder)
{
    const std::vector<std::string> levels = platform::NamedLevels(path);
    if (path.empty() || path[0] != '/' || std::find(levels.begin(), levels.end(), "..") != levels.end())
        return false;
    // Every folder on the way but the last level, which is the file.
    std::string prefix;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i)
    {
        prefix += "/" + levels[i];
        platform::FileStatus info;
        if (platform::StatusOfPath(prefix, &info, true))
            return false;
        if (info.kind == platform::FileKind::Folder && info.identity == folder)
            return true;
    }
    return false;
}
