// Windows shortcuts: the bytes of a shell link (".lnk") made by the shell's own link object, and
// what a shell link starts, read back the same way. On a freedesktop system shortcuts are desktop
// entries (engine/shortcut.h) and there is no shell-link object.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace platform
{
#ifdef _WIN32
/// Whether this system's shortcuts are shell links (else desktop entries).
constexpr bool kShortcutsAreShellLinks = true;
#else
constexpr bool kShortcutsAreShellLinks = false;
#endif

/// What a shell link holds that the installer sets. Paths in the program's form ('/' separators);
/// they are stored with '\\' and read back with '/'.
struct ShellLinkFields
{
    std::string target;        ///< the program it starts, absolute
    std::string workingFolder; ///< the folder it starts in; empty for none
    std::string description;   ///< its comment
    std::string icon;          ///< an icon file (.ico, or a program or library holding icons); empty for none
};

/// The longest target, working folder or icon path, in UTF-16 units, that a shell link holds
/// whole (MAX_PATH less its terminator), and the longest description (INFOTIPSIZE less it).
constexpr std::size_t kLongestShellLinkPath = 259;
constexpr std::size_t kLongestShellLinkDescription = 1023;

/// The bytes of the shell link that starts `link.target` in `link.workingFolder`, with its
/// description and, when `link.icon` is not empty, its icon, as the shell's link object
/// (CLSID_ShellLink, IShellLinkW) saves itself (IPersistStream): the bytes of a ".lnk" file, to be
/// written by the caller (atomically, below the folder it opened). COM is initialised on the
/// calling thread for the call when it is not yet. Fails with EILSEQ for a field that is not valid
/// UTF-8, ENAMETOOLONG for one longer than the limits above, and the link object's failure
/// otherwise; `*bytes` is then empty. On a freedesktop system always ENOTSUP. It cannot know
/// whether the target exists or will start.
std::error_code ShellLinkBytes(const ShellLinkFields& link, std::string* bytes);

/// The fields of the shell link whose file holds `bytes`, loaded by the shell's link object as it
/// loads a ".lnk" file; the target is the path the link stores, not resolved against the disk.
/// Fails with EINVAL for bytes that are no shell link; ENOTSUP on a freedesktop system.
std::error_code ReadShellLinkBytes(const std::string& bytes, ShellLinkFields* link);

/// The program that the shell link with the file contents `bytes` starts, as a list of one (the
/// form of ProgramsOfDesktopEntry); empty when the bytes are no shell link or it has no target.
std::vector<std::string> ProgramsOfShellLink(const std::string& bytes);
} // namespace platform
