// The shortcut writer: builds the text of a desktop entry and writes it atomically.
#include "engine/shortcut.h"

#include <cstdlib>
#include <system_error>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/shell_link.h"

namespace
{
// Paths of this many bytes or more are refused.
constexpr std::size_t kPathLimit = 4096;
// The gio that root runs.
constexpr const char* kSystemGio = "/usr/bin/gio";

// Display text as a desktop entry may hold it: invalid UTF-8 and control characters other than
// tab, newline and carriage return become U+FFFD.
std::string DisplayText(const std::string& text)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t length = platform::Utf8SequenceLength(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (length == 0 || (length == 1 && ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)))
        {
            out += kReplacement;
            at += length == 0 ? 1 : length;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

// A string value escaped for a desktop entry: backslash, newline, tab and carriage return get
// their escapes, and spaces at either end are written as "\s" so that no reader trims them.
std::string EscapeValue(const std::string& value)
{
    const std::size_t firstKept = value.find_first_not_of(' ');
    const std::size_t lastKept = value.find_last_not_of(' ');
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += (firstKept == std::string::npos || i < firstKept || i > lastKept) ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line, before the string escapes: double-quoted, with a backslash
// before each character that is special inside the quotes, and '%' doubled.
std::string QuoteExecArgument(const std::string& argument)
{
    std::string out = "\"";
    for (const char c : argument)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// The Exec value (before the string escapes) that starts `target` with no arguments. GLib checks
// that argv[0] exists before it expands "%%", so a target with '%' goes through a program that
// is found on PATH. env would take an argument with '=' for a variable, so such a target goes
// through sh, which gets it as $0 and never parses it.
std::string ExecLine(const std::string& target)
{
    if (target.find('%') == std::string::npos)
        return QuoteExecArgument(target);
    if (target.find('=') == std::string::npos)
        return "env " + QuoteExecArgument(target);
    return "sh -c " + QuoteExecArgument("exec \"$0\"") + " " + QuoteExecArgument(target);
}

// The Icon line for `icon`, or nothing when there is none or it cannot stand in an entry as it is
// (a path or theme name that DisplayText would change names another icon, or none).
std::string IconLine(const std::string& icon)
{
    if (icon.empty() || DisplayText(icon) != icon)
        return std::string();
    return "Icon=" + EscapeValue(icon) + "\n";
}

// The working folder of `target`, or nothing when the target has no folder part.
bool WorkingFolder(const std::string& target, std::string* folder)
{
    if (!platform::HasSeparator(target))
        return false;
    *folder = platform::CutAtLastSeparator(target);
    if (folder->empty())
        *folder = "/";
    return true;
}

// True when `folder` is the user's desktop folder (the same folder, however it is spelled).
bool IsDesktopFolder(const std::string& folder)
{
    const std::string desktop = platform::DesktopDir();
    platform::FileStatus a;
    platform::FileStatus b;
    return !desktop.empty() && !platform::StatusOfPath(folder, &a, true) &&
           !platform::StatusOfPath(desktop, &b, true) && a.identity == b.identity;
}

// Runs `gio set <file> metadata::trusted true`, which lets GNOME's desktop start the entry without
// asking. Waits at most a few seconds; every failure is ignored, since gvfs may not be running.
// Root runs no program from a PATH that a user may have set (sudo -E), and none that would keep its
// metadata below a home of the environment that is not root's own.
void MarkTrusted(const std::string& linkPath)
{
    // An absolute or "./" path is never taken for a URI.
    const std::string location = linkPath[0] == '/' ? linkPath : "./" + linkPath;
    if (platform::CurrentPrivilege() != platform::Privilege::Root)
    {
        platform::RunAndWait({"gio", "set", location, "metadata::trusted", "true"}, 5000, true);
        return;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || platform::HomeDir() != home || platform::CheckRunnablePath(kSystemGio))
        return;
    platform::RunAndWait({kSystemGio, "set", location, "metadata::trusted", "true"}, 5000, false);
}

ShortcutStatus Failure(std::string error)
{
    return ShortcutStatus{false, std::move(error)};
}

// True when `icon` names a file that a shell link can take its icon from: an icon file, or a
// program or library that holds icons. A picture or a themed name is none.
bool IsShellLinkIcon(const std::string& icon)
{
    std::string lower = icon;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return platform::HasSeparator(icon) &&
           (platform::EndsWith(lower, ".ico") || platform::EndsWith(lower, ".exe") ||
            platform::EndsWith(lower, ".dll"));
}

// The shell link `fileName` in the folder open as `folderFd` (`linkPath` in messages): the bytes
// that the shell's link object gives, written as a desktop entry is. It starts `target` in its
// folder (a drive's root keeps its separator); a link has no name of its own beside its file name.
ShortcutStatus WriteShellLinkIn(int folderFd, const std::string& linkPath, const std::string& fileName,
                                const std::string& target, const std::string& description,
                                const std::string& icon)
{
    platform::ShellLinkFields link;
    link.target = target;
    if (platform::HasSeparator(target))
    {
        link.workingFolder = platform::CutAtLastSeparator(target);
        if (link.workingFolder.empty() || link.workingFolder.back() == ':')
            link.workingFolder += '/';
    }
    link.description = description;
    if (IsShellLinkIcon(icon))
        link.icon = icon;
    std::string bytes;
    std::error_code error = platform::ShellLinkBytes(link, &bytes);
    if (!error)
        error = platform::WriteFileAtomicallyAt(folderFd, fileName, bytes, 0666 & ~platform::CurrentUmask());
    if (error)
        return Failure(platform::DescribeFailure("cannot write", linkPath, error));
    return ShortcutStatus{true, std::string()};
}
} // namespace

std::string DesktopEntryText(const std::string& target, const std::string& name,
                             const std::string& description, const std::string& icon)
{
    std::string text = "[Desktop Entry]\n"
                       "Version=1.0\n"
                       "Type=Application\n";
    const std::string shownName = DisplayText(name);
    const std::string shownComment = DisplayText(description);
    text += "Name=" + EscapeValue(shownName) + "\n";
    if (shownComment != shownName)
        text += "Comment=" + EscapeValue(shownComment) + "\n";
    text += IconLine(icon);
    text += "Exec=" + EscapeValue(ExecLine(target)) + "\n";
    std::string folder;
    if (WorkingFolder(target, &folder))
        text += "Path=" + EscapeValue(folder) + "\n";
    text += "TryExec=" + EscapeValue(target) + "\n";
    text += "Terminal=false\n";
    return text;
}

std::string DirectoryEntryText(const std::string& name, const std::string& icon)
{
    return "[Desktop Entry]\n"
           "Version=1.0\n"
           "Type=Directory\n"
           "Name=" +
           EscapeValue(DisplayText(name)) + "\n" + IconLine(icon);
}

namespace
{
// Why an entry at `linkPath` that starts `target` cannot be written; empty when it can.
std::string RefusedEntry(const std::string& target, const std::string& linkPath)
{
    if (linkPath.empty())
        return "cannot write a shortcut: the link path is empty";
    if (linkPath.size() >= kPathLimit)
        return "cannot write " + linkPath.substr(0, 64) + "...: the link path is " +
               std::to_string(linkPath.size()) + " bytes long, the limit is " +
               std::to_string(kPathLimit - 1);
    if (target.size() >= kPathLimit)
        return "cannot write " + linkPath + ": the target path is " + std::to_string(target.size()) +
               " bytes long, the limit is " + std::to_string(kPathLimit - 1);
    if (target.empty())
        return "cannot write " + linkPath + ": the target path is empty";
    if (!platform::IsValidUtf8(target))
        return "cannot write " + linkPath + ": the target path " + DisplayText(target) +
               " is not valid UTF-8, which " +
               (platform::kShortcutsAreShellLinks ? "a shell link" : "a desktop entry") + " cannot hold";
    return std::string();
}

// The shown name of an entry: `shownName`, or when empty the file name without ".desktop".
std::string EntryName(const std::string& shownName, const std::string& fileName)
{
    if (!shownName.empty())
        return shownName;
    std::string name = fileName;
    if (platform::EndsWith(name, platform::kLinkSuffix))
        name.resize(name.size() - std::strlen(platform::kLinkSuffix));
    return name;
}
} // namespace

ShortcutStatus CreateShortcut(const std::string& target, const std::string& linkPath,
                              const std::string& description, const std::string& shownName,
                              const std::string& icon)
{
    if (std::string refused = RefusedEntry(target, linkPath); !refused.empty())
        return Failure(std::move(refused));
    std::string folder = platform::HasSeparator(linkPath) ? platform::CutAtLastSeparator(linkPath) : ".";
    if (folder.empty())
        folder = "/";
    const std::string fileName = linkPath.substr(linkPath.rfind('/') + 1);
    std::error_code error;
    const platform::FileDescriptor folderFd = platform::OpenPath(folder, platform::OpenAs::Folder, &error);
    if (!folderFd.Valid())
        return Failure(platform::DescribeFailure("cannot write", linkPath, error));
    return CreateShortcutIn(folderFd.Get(), folder, fileName, target, description, shownName, icon,
                            IsDesktopFolder(folder));
}

ShortcutStatus CreateShortcutIn(int folderFd, const std::string& folderPath, const std::string& fileName,
                                const std::string& target, const std::string& description,
                                const std::string& shownName, const std::string& icon, bool onDesktop)
{
    const std::string linkPath = platform::EnsureTrailingSeparator(folderPath) + fileName;
    if (std::string refused = RefusedEntry(target, linkPath); !refused.empty())
        return Failure(std::move(refused));
    if (platform::kShortcutsAreShellLinks)
        return WriteShellLinkIn(folderFd, linkPath, fileName, target, description, icon);
    const std::string name = EntryName(shownName, fileName);
    const std::uint32_t mode = onDesktop ? 0755 : (0666 & ~platform::CurrentUmask());
    if (const std::error_code error = platform::WriteFileAtomicallyAt(
            folderFd, fileName, DesktopEntryText(target, name, description, icon), mode))
        return Failure(platform::DescribeFailure("cannot write", linkPath, error));
    if (onDesktop)
        MarkTrusted(linkPath);
    return ShortcutStatus{true, std::string()};
}
