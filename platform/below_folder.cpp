// The walk below an open folder, one level at a time.
#include "platform/below_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

FoundBelow Outside(std::string link)
{
    FoundBelow found;
    found.outcome = BelowOutcome::Outside;
    found.link = std::move(link);
    return found;
}
} // namespace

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
            if (folders.empty())
                return Outside(lastLink);
            folders.pop_back();
            walked.pop_back();
            continue;
        }
        const int at = folders.empty() ? rootFd : folders.back().Get();
        struct stat st;
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Unreachable(errno);
        if (S_ISLNK(st.st_mode))
        {
            walked.push_back(name);
            const std::string link = Joined(walked);
            walked.pop_back();
            if (++links > kMaxLinks)
                return Unreachable(ELOOP);
            std::vector<char> buffer(PATH_MAX + 1);
            const ssize_t got = ::readlinkat(at, name.c_str(), buffer.data(), buffer.size());
            if (got < 0 || static_cast<std::size_t>(got) >= buffer.size())
                return Unreachable(got < 0 ? errno : ENAMETOOLONG);
            std::string target(buffer.data(), static_cast<std::size_t>(got));
            if (!target.empty() && target[0] == '/')
            {
                if (rootPath.empty() || !IsSameOrBelow(target, rootPath))
                    return Outside(link);
                target = target.size() <= rootPath.size()
                             ? std::string()
                             : target.substr(rootPath == "/" ? 1 : rootPath.size() + 1);
                folders.clear();
                walked.clear();
            }
            const std::vector<std::string> levels = NamedLevels(target);
            for (auto level = levels.rbegin(); level != levels.rend(); ++level)
                pending.push_front(*level);
            lastLink = link;
            continue;
        }
        if (pending.empty())
        {
            FoundBelow found;
            found.outcome = BelowOutcome::Reached;
            found.folder = FileDescriptor(::fcntl(at, F_DUPFD_CLOEXEC, 0));
            if (!found.folder.Valid())
                return Unreachable(errno);
            found.name = name;
            found.info = st;
            walked.push_back(name);
            found.levels = Joined(walked);
            return found;
        }
        if (!S_ISDIR(st.st_mode))
            return Unreachable(ENOTDIR);
        FileDescriptor folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.Valid())
            return Unreachable(errno);
        folders.push_back(std::move(folder));
        walked.push_back(name);
    }

    // Nothing named, or every level climbed back: the root itself, or the folder reached.
    const int at = folders.empty() ? rootFd : folders.back().Get();
    FoundBelow found;
    found.outcome = BelowOutcome::Reached;
    found.folder = FileDescriptor(::fcntl(at, F_DUPFD_CLOEXEC, 0));
    if (!found.folder.Valid() || ::fstat(at, &found.info) != 0)
        return Unreachable(errno);
    found.name = ".";
    found.levels = Joined(walked);
    return found;
}
std::string ReadFileBelowFolder(const std::string& folder, const std::string& relativePath,
                                std::size_t maxBytes, std::string* contents)
{
    contents->clear();
    const FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return ErrnoText(errno);
    std::string rootPath;
    if (!PathOfDescriptor(root.Get(), &rootPath))
        rootPath.clear();
    const FoundBelow found = FindBelowFolder(root.Get(), rootPath, relativePath);
    if (found.outcome == BelowOutcome::Outside)
        return found.link.empty() ? "a \"..\" level that climbs out of the medium"
                                  : "a symbolic link that leads out of the medium";
    if (found.outcome != BelowOutcome::Reached)
        return ErrnoText(found.error);
    if (!S_ISREG(found.info.st_mode))
        return "not a regular file";
    const FileDescriptor file(
        ::openat(found.folder.Get(), found.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        return ErrnoText(errno);
    struct stat info;
    if (::fstat(file.Get(), &info) != 0)
        return ErrnoText(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return "larger than " + std::to_string(maxBytes) + " bytes";
    std::string read;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrnoText(errno);
        if (got == 0)
            break;
        read.append(buffer, static_cast<std::size_t>(got));
        if (read.size() > maxBytes)
            return "larger than " + std::to_string(maxBytes) + " bytes";
    }
    *contents = std::move(read);
    return {};
}
} // namespace platform
