// The walk below an open folder, one level at a time.
#include "platform/below_folder.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/path_rules.h"

namespace platform
{
namespace
{
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
// The longest target of a link that the walk follows: the kernel's PATH_MAX.
constexpr std::size_t kMaxLinkTarget = 4096;

// Puts '/' between the levels with none in front: {"a", "b"} gives "a/b", and no levels give "".
std::string Joined(const std::vector<std::string>& levels)
{
    std::string out;
    for (const std::string& level : levels)
        out += (out.empty() ? "" : "/") + level;
    return out;
}

FoundBelow Unreachable(int error)
{
    FoundBelow found;
    found.outcome = BelowOutcome::Unreachable;
    found.error = error;
    return found;
}

// An empty `link` means that a ".." level, not a link, climbed out of the root.
FoundBelow Outside(std::string link)
{
    FoundBelow found;
    found.outcome = BelowOutcome::Outside;
    found.link = std::move(link);
    return found;
}
} // namespace

// Levels wait in a deque, and a link's target levels are pushed in front of those still pending.
// The folders opened so far stay open, so ".." returns to the parent already held instead of
// looking its name up again.
FoundBelow FindBelowFolder(int rootFd, const std::string& rootPath, const std::string& relativePath)
{
    std::deque<std::string> pending;
    for (std::string& level : NamedLevels(relativePath))
        pending.push_back(std::move(level));
    std::vector<FileDescriptor> folders; // the folders walked into below the root, deepest last
    std::vector<std::string> walked;     // their names
    std::string lastLink;                // the link followed last, below the root
    int links = 0;
    while (!pending.empty())
    {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == "..")
        {
            // ".." at the root leads out: the report names the link followed last, which is empty
            // when none was.
            if (folders.empty())
                return Outside(lastLink);
            folders.pop_back();
            walked.pop_back();
            continue;
        }
        // The folder in which `name` is looked up: the deepest one opened, or else the root.
        const int at = folders.empty() ? rootFd : folders.back().Get();
        FileStatus st;
        if (const std::error_code error = StatusBelow(at, name, &st))
            return Unreachable(error.value());
        if (st.kind == FileKind::Link)
        {
            walked.push_back(name);
            const std::string link = Joined(walked);
            walked.pop_back();
            // The count covers every link of the whole walk, not just a chain of them, so the 41st
            // link fails with ELOOP.
            if (++links > kMaxLinks)
                return Unreachable(ELOOP);
            std::string target;
            if (const std::error_code error = ReadLinkBelow(at, name, &target))
                return Unreachable(error.value());
            if (target.size() > kMaxLinkTarget)
                return Unreachable(ENAMETOOLONG);
            if (IsAbsolutePath(target))
            {
                // An absolute target is kept only inside the root, and it is rewritten relative to
                // the root, where the walk starts over. With root "/media/cd", "/media/cd/bin/run"
                // becomes "bin/run", and "/media/cd" itself becomes "". When the root's path is
                // unknown (empty), every absolute target leads out.
                if (rootPath.empty() || !IsSameOrBelow(target, rootPath))
                    return Outside(link);
                target = target.size() <= rootPath.size()
                             ? std::string()
                             : target.substr(rootPath == "/" ? 1 : rootPath.size() + 1);
                folders.clear();
                walked.clear();
            }
#ifdef _WIN32
            // "\\x" is the root of the current drive, not a level of this folder.
            else if (!target.empty() && (target[0] == '/' || target[0] == '\\'))
                return Outside(link);
#endif
            const std::vector<std::string> levels = NamedLevels(target);
            // Pushed last level first, so the first level of the target ends up at the front.
            for (auto level = levels.rbegin(); level != levels.rend(); ++level)
                pending.push_front(*level);
            lastLink = link;
            continue;
        }
        // The last level is not opened. The caller gets a duplicate of its parent folder, together
        // with its name and status, and opens it as it needs, whether it is a file or a folder.
        if (pending.empty())
        {
            FoundBelow found;
            found.outcome = BelowOutcome::Reached;
            std::error_code error;
            found.folder = Duplicate(at, &error);
            if (!found.folder.Valid())
                return Unreachable(error.value());
            found.name = name;
            found.info = st;
            walked.push_back(name);
            found.levels = Joined(walked);
            return found;
        }
        if (st.kind != FileKind::Folder)
            return Unreachable(ENOTDIR);
        std::error_code error;
        // Links are resolved only by the walk above, so the folder is opened without following
        // one.
        FileDescriptor folder = OpenBelow(at, name, OpenAs::Folder, Links::Refuse, &error);
        if (!folder.Valid())
            return Unreachable(error.value());
        folders.push_back(std::move(folder));
        walked.push_back(name);
    }

    // Nothing named, or every level climbed back: the root itself, or the folder reached.
    const int at = folders.empty() ? rootFd : folders.back().Get();
    FoundBelow found;
    found.outcome = BelowOutcome::Reached;
    std::error_code error;
    found.folder = Duplicate(at, &error);
    if (!error)
        error = StatusOf(at, &found.info);
    if (error)
        return Unreachable(error.value());
    found.name = ".";
    found.levels = Joined(walked);
    return found;
}
// Returns "" on success and otherwise the reason in words. `contents` is cleared first, so on any
// failure it stays empty.
std::string ReadFileBelowFolder(const std::string& folder, const std::string& relativePath,
                                std::size_t maxBytes, std::string* contents)
{
    contents->clear();
    std::error_code error;
    const FileDescriptor root = OpenPath(folder, OpenAs::Folder, &error);
    if (!root.Valid())
        return error.message();
    std::string rootPath;
    // A root whose path cannot be found gets an empty rootPath, which makes every absolute link
    // count as leading out.
    if (!PathOfDescriptor(root.Get(), &rootPath))
        rootPath.clear();
    const FoundBelow found = FindBelowFolder(root.Get(), rootPath, relativePath);
    if (found.outcome == BelowOutcome::Outside)
        return found.link.empty() ? "a \"..\" level that climbs out of the medium"
                                  : "a symbolic link that leads out of the medium";
    if (found.outcome != BelowOutcome::Reached)
        return ErrnoText(found.error);
    if (found.info.kind != FileKind::File)
        return "not a regular file";
    const FileDescriptor file =
        OpenBelow(found.folder.Get(), found.name, OpenAs::Reading, Links::Refuse, &error);
    if (!file.Valid())
        return error.message();
    // The kind and size are taken again from the opened descriptor, the one that is read, instead
    // of from the walk's earlier status.
    FileStatus info;
    if ((error = StatusOf(file.Get(), &info)))
        return error.message();
    if (info.kind != FileKind::File)
        return "not a regular file";
    if (info.size > maxBytes)
        return "larger than " + std::to_string(maxBytes) + " bytes";
    std::string read;
    char buffer[65536];
    for (;;)
    {
        std::size_t got = 0;
        if ((error = ReadSome(file.Get(), buffer, sizeof buffer, &got)))
            return error.message();
        if (got == 0)
            break;
        read.append(buffer, got);
        // The limit is checked again while reading, since the file may grow after its size was
        // taken: with maxBytes 100, reading stops as soon as more than 100 bytes have arrived.
        if (read.size() > maxBytes)
            return "larger than " + std::to_string(maxBytes) + " bytes";
    }
    *contents = std::move(read);
    return {};
}
} // namespace platform
