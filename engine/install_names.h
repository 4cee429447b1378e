// The names an installation takes from the configuration, checked before anything is made: each
// must stay inside the folder that it is meant for.
#pragma once

#include <string>

/// Why the configuration's AppName, EXEPath and ShortcutPath (in the configuration's own form, with
/// backslashes as separators in the two paths) cannot be installed, as one sentence for the user;
/// empty when they can. AppName names one folder inside the destination: it may be empty (the
/// destination itself), but not "." or "..", and it must hold no '/'. EXEPath and ShortcutPath
/// must hold no ".." level, so that the program stays inside the installed folder and the
/// entries inside the menu folders. Every other byte (newlines, '%', quotes, '$', a leading
/// separator) is allowed: it is part of a name, and the writers of files and entries escape it.
std::string UnsafeInstallNames(const std::string& appName, const std::string& exePath,
                               const std::string& shortcutPath);
