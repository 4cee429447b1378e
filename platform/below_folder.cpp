// The walk below an open folder, one level at a time.
#include "platform/below_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
} // namespace platform
