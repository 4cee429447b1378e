// Merge files, menu folder entry names, and the nudge that makes running menus read them again.
#include "platform/desktop_menu.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <glib.h>
#endif

#include "platform/file_ops.h"
#include "platform/hex_digit.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#ifdef _WIN32
#include "platform/sha256_state.h"
#endif

namespace platform
{
namespace
{
// MergeFileText writes this opening and InstallationOfMergeFile searches for it, so both must keep
// using this exact text, or merge files already written would no longer read back as this
// installation's.
constexpr const char* kInstallationComment = "<!-- Written by Ferrule for the installation in ";
constexpr const char* kCommentEnd = " -->";
// Ten seconds: the most RefreshMenus waits for update-desktop-database in each applications
// folder.
constexpr int kToolTimeoutMs = 10000;

// Compares byte ranges instead of calling isalnum, so the encoding stays the same whatever the
// locale.
bool IsAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Upper-case hex after `prefix`: for example, byte 0x2E with '_' gives "_2E", and with '%' gives
// "%2E".
void AppendHex(std::string& out, char prefix, unsigned char byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += prefix;
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Letters and digits as they are, every other byte as "_XX".
std::string EncodePart(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        // Works on the unsigned value, so a byte of 0x80 or more shifts and indexes kHex
        // correctly; "Web Tools" becomes "Web_20Tools".
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiAlphanumeric(byte))
            out += c;
        else
            AppendHex(out, '_', byte);
    }
    return out;
}

// kMenuFilePrefix, the parts encoded and joined with '-', `suffix`; shortened with a digest when
// it would be too long for a file name.
std::string MenuFileName(const std::vector<std::string>& parts, const char* suffix)
{
    // A '-' inside a part is encoded as "_2D", so the joining '-' cannot be mistaken for one:
    // {"Games","Arcade"} gives "Games-Arcade".
    std::string body;
    for (std::size_t i = 0; i < parts.size(); ++i)
        body += (i == 0 ? "" : "-") + EncodePart(parts[i]);
    const std::string prefix = kMenuFilePrefix;
    const std::string ending = suffix;
    // The prefix "ferrule-" is 8 bytes; the suffix is ".menu" (5) or ".directory" (10).
    if (prefix.size() + body.size() + ending.size() <= kLongestMenuFileName)
        return prefix + body + ending;

    // Each part ends in a NUL, which no part holds, so that the digest tells the lists apart.
    std::string whole;
    for (const std::string& part : parts)
        whole += part + '\0';
#ifdef _WIN32
    Sha256State state;
    state.Update(whole.data(), whole.size());
    std::string hex;
    for (const std::uint8_t byte : state.Finish())
    {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0x0F];
    }
#else
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                reinterpret_cast<const guchar*>(whole.data()), whole.size());
    // The digest is copied into the string before g_free releases GLib's buffer.
    const std::string hex = digest;
    g_free(digest);
#endif
    // Room left for the encoded text: 200 - 8 - 1 ('~') - 64 (SHA-256 hex) - suffix, which is 122
    // for ".menu" and 117 for ".directory".
    const std::size_t kept = kLongestMenuFileName - prefix.size() - 1 - hex.size() - ending.size();
    return prefix + body.substr(0, kept) + "~" + hex + ending;
}

// Text for an XML element: the markup characters and the white space that a reader could fold
// as character references.
std::string XmlText(const std::string& text)
{
    // Quotes are left as they are, because this text only ever becomes element content, never an
    // attribute value.
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A path for the comment: '%', '-' (a comment may not hold "--") and every byte outside printable
// ASCII as "%XX".
std::string CommentText(const std::string& path)
{
    // InstallationOfMergeFile reverses this encoding: "/opt/my-app" is written as "/opt/my%2Dapp".
    std::string out;
    for (const char c : path)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '%' || byte == '-' || byte < 0x21 || byte > 0x7E)
            AppendHex(out, '%', byte);
        else
            out += c;
    }
    return out;
}

#ifndef _WIN32
bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Sets the modification time of the folder open as `fd` (named `folder`) to now; empty when done,
// otherwise the failure.
std::string Touch(int fd, const std::string& folder)
{
    // With nullptr, futimens sets both the access time and the modification time to the current
    // time.
    if (::futimens(fd, nullptr) != 0)
        return folder + ": cannot set its modification time: " + ErrnoText(errno);
    return std::string();
}

// Opens the folder `folder` by its path; invalid, with `*failure` empty, when nothing is there.
FileDescriptor OpenChangedFolder(const std::string& folder, std::string* failure)
{
    // ENOENT and ENOTDIR mean the folder is simply not there; RefreshMenus skips it without
    // reporting a failure.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() && errno != ENOENT && errno != ENOTDIR)
        *failure = folder + ": cannot open it: " + ErrnoText(errno);
    return fd;
}
#endif
} // namespace

std::string DesktopFileId(const std::vector<std::string>& levels, const std::string& fileName)
{
    // Example: levels {"Games","Arcade"} and "foo.desktop" give "Games-Arcade-foo.desktop"; with
    // no levels, the ID is the file name alone.
    std::string id;
    for (const std::string& level : levels)
        id += level + "-";
    return id + fileName;
}

std::string DirectoryEntryName(const std::vector<std::string>& levels, std::size_t depth)
{
    // A depth beyond the number of levels is clamped to it, so the iterator never runs past the
    // end.
    const std::vector<std::string> parts(
        levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(std::min(depth, levels.size())));
    return MenuFileName(parts, kDirectoryEntrySuffix);
}

std::string MergeFileName(const std::vector<std::string>& levels, const std::string& appName)
{
    std::vector<std::string> parts = levels;
    // The product name comes last, so two products in the same folder differ only in their final
    // part.
    parts.push_back(appName);
    return MenuFileName(parts, kMergeFileSuffix);
}

bool FitsMenuFile(const std::string& text)
{
    // UTF-8 is checked first, so the loop below only has to refuse control bytes; bytes of 0x80 or
    // more have already been validated.
    if (!IsValidUtf8(text))
        return false;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
            return false;
    }
    return true;
}

std::string MergeFileText(const std::vector<std::string>& levels, const std::vector<std::string>& entryIds,
                          const std::string& installedFolder)
{
    std::string text = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n";
    // CommentText keeps '-' out of the comment, so a folder path cannot end the comment early.
    text += std::string(kInstallationComment) + CommentText(installedFolder) + kCommentEnd + "\n";
    text += "<Menu>\n  <Name>Applications</Name>\n";
    std::string indent = "  ";
    // For {"Games","Arcade"}, this nests Applications > Games > Arcade; Games names the entry of
    // depth 1 and Arcade the entry of depth 2, two spaces deeper at each level.
    for (std::size_t depth = 1; depth <= levels.size(); ++depth)
    {
        text += indent + "<Menu>\n";
        indent += "  ";
        text += indent + "<Name>" + XmlText(levels[depth - 1]) + "</Name>\n";
        text += indent + "<Directory>" + DirectoryEntryName(levels, depth) + "</Directory>\n";
    }
    text += indent + "<Include>\n";
    for (const std::string& id : entryIds)
        text += indent + "  <Filename>" + XmlText(id) + "</Filename>\n";
    text += indent + "</Include>\n";
    // Closes as many menus as the first loop opened, removing two spaces each time, so the final
    // "</Menu>" closes Applications at the left margin.
    for (std::size_t depth = levels.size(); depth > 0; --depth)
    {
        indent.resize(indent.size() - 2);
        text += indent + "</Menu>\n";
    }
    return text + "</Menu>\n";
}

std::optional<std::string> InstallationOfMergeFile(const std::string& text)
{
    const std::string opening = kInstallationComment;
    // Only the first such comment counts; anything after its " -->" is ignored.
    const std::size_t start = text.find(opening);
    if (start == std::string::npos)
        return std::nullopt;
    const std::size_t valueStart = start + opening.size();
    const std::size_t end = text.find(kCommentEnd, valueStart);
    if (end == std::string::npos)
        return std::nullopt;
    std::string path;
    for (std::size_t i = valueStart; i < end; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '%')
        {
            // Both hex digits must lie before the comment end: "%2D" decodes to '-', while a '%'
            // cut short by the end is refused.
            if (i + 2 >= end || HexDigitValue(text[i + 1]) < 0 || HexDigitValue(text[i + 2]) < 0)
                return std::nullopt;
            path += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        }
        else if (byte < 0x21 || byte > 0x7E || byte == '-')
            return std::nullopt;
        else
            path += text[i];
    }
    // The decoded path must be absolute, and it must hold no NUL, which "%00" could otherwise
    // produce.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

bool MergeFileUsesDirectory(const std::string& text, const std::string& fileName)
{
    // A plain substring search; the names DirectoryEntryName gives hold only letters, digits, '_',
    // '-', '~' and '.', which XmlText leaves unchanged.
    return text.find("<Directory>" + XmlText(fileName) + "</Directory>") != std::string::npos;
}

std::vector<std::string> DesktopDatabaseTools()
{
#ifdef _WIN32
    return {};
#else
    return {"/usr/bin/update-desktop-database", "/bin/update-desktop-database",
            "/usr/local/bin/update-desktop-database"};
#endif
}

#ifdef _WIN32
std::vector<std::string> RefreshMenus(const MenuChanges&, const std::vector<std::string>&)
{
    return {};
}
#else
std::vector<std::string> RefreshMenus(const MenuChanges& changes, const std::vector<std::string>& tools)
{
    std::vector<std::string> failures;
    std::string tool;
    // The first candidate that stat (following links) finds to be a regular file with execute
    // permission is chosen; any later candidates are not looked at.
    for (const std::string& candidate : tools)
        if (IsExecutableFile(candidate))
        {
            tool = candidate;
            break;
        }
    for (const std::string& folder : changes.applicationsFolders)
    {
        std::string failure;
        const FileDescriptor fd = OpenChangedFolder(folder, &failure);
        if (!fd.Valid())
        {
            if (!failure.empty())
                failures.push_back(failure);
            continue;
        }
        // The tool runs in the folder, entered by the descriptor, and writes its cache there ("."),
        // not through the folder's path again.
        if (!tool.empty())
        {
            const RunResult run = RunAndWait({tool, "--quiet", "."}, kToolTimeoutMs, false, fd.Get());
            // When the tool could not be run, run.error says why; a run that ended with a nonzero
            // status is reported with that status instead.
            if (!run.ran)
                failures.push_back(folder + ": " + run.error);
            else if (run.exitStatus != 0)
                failures.push_back(folder + ": " + tool + " ended with status " +
                                   std::to_string(run.exitStatus));
        }
        // The time is set even when the tool failed, and every folder is still visited, so a
        // single failure does not stop the others.
        if (std::string touched = Touch(fd.Get(), folder); !touched.empty())
            failures.push_back(touched);
    }
    // Merge folders get no tool run; their modification time is only set to now.
    for (const std::string& folder : changes.mergeFolders)
    {
        std::string failure;
        const FileDescriptor fd = OpenChangedFolder(folder, &failure);
        if (!fd.Valid() && !failure.empty())
            failures.push_back(failure);
        else if (fd.Valid())
            if (std::string touched = Touch(fd.Get(), folder); !touched.empty())
                failures.push_back(touched);
    }
    // An empty list means every folder that was there was refreshed.
    return failures;
}
#endif
} // namespace platform
