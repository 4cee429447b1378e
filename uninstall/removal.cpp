// Removing an installation exactly as its record names it.
#include "uninstall/removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "platform/file_ops.h"

namespace
{
enum class Outcome
{
    Removed,
    Gone,     // it was not there (any more): nothing to do
    NotEmpty, // a folder that still holds something
    Failed
};

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::string Reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Why `name` in the folder `parent` could not be opened as a folder without following a link.
std::string WhyNotAFolder(int parent, const std::string& name, int error)
{
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK(info.st_mode))
            return "is a symbolic link, which is not followed out of the installed folder";
        if (!S_ISDIR(info.st_mode))
            return "is not a folder";
    }
    return "cannot be opened: " + Reason(error);
}

// Opens the folder that holds `relative` below the open folder `top`, one level at a time without
// following symbolic links, and sets `*leaf` to the last component. On failure returns an invalid
// Fd and sets either `*gone` (a level is missing: the entry is gone too) or `*problem`.
Fd OpenHoldingFolder(int top, const std::string& target, const std::string& relative, std::string* leaf,
                     bool* gone, RemovalProblem* problem)
{
    Fd current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (true)
    {
        const std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
        {
            *leaf = relative.substr(start);
            return current;
        }
        const std::string name = relative.substr(start, slash - start);
        const int next =
            ::openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            const int error = errno;
            struct stat info;
            // A missing level, or a file in its place, leaves nothing of that name to remove; a
            // symbolic link would lead elsewhere, which is a problem to tell.
            if (error == ENOENT || (::fstatat(current.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                    !S_ISLNK(info.st_mode) && !S_ISDIR(info.st_mode)))
                *gone = true;
            else
                *problem = {target + "/" + relative, "not removed: " + target + "/" +
                                                         relative.substr(0, slash) + " " +
                                                         WhyNotAFolder(current.Get(), name, error)};
            return Fd();
        }
        current = Fd(next);
        start = slash + 1;
    }
}

// The names in an open folder, sorted bytewise.
std::vector<std::string> ListFolder(int folder)
{
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr)
    {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class Remover
{
public:
    Remover(const std::string& target, int targetFd, RemovalReport& report)
        : m_target(target), m_targetFd(targetFd), m_report(report)
    {
    }

    // A file or (with `folder`) an empty folder below T.
    Outcome RemoveInside(const std::string& relative, bool folder)
    {
        std::string leaf;
        bool gone = false;
        RemovalProblem problem;
        const Fd parent = OpenHoldingFolder(m_targetFd, m_target, relative, &leaf, &gone, &problem);
        if (parent.Get() < 0)
            return gone ? Outcome::Gone : Fail(problem);
        if (folder)
        {
            struct stat info;
            if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode))
                return Fail({m_target + "/" + relative, "not removed: it is no longer a folder"});
        }
        if (::unlinkat(parent.Get(), leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0)
            return Removed();
        return Judge(m_target + "/" + relative, errno);
    }

    // A shortcut, by its absolute path, while it is a regular file.
    Outcome RemoveShortcut(const std::string& path)
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOTDIR ? Outcome::Gone : Judge(path, errno);
        if (!S_ISREG(info.st_mode))
            return Fail({path,
                         "not removed: it is no longer a regular file (a symbolic link, a folder or another "
                         "kind of file is there now)"});
        if (::unlink(path.c_str()) == 0)
            return Removed();
        return Judge(path, errno);
    }

    // A folder outside T, by its absolute path, when it is empty.
    Outcome RemoveOuterFolder(const std::string& path)
    {
        if (::rmdir(path.c_str()) == 0)
            return Removed();
        return Judge(path, errno);
    }

private:
    Outcome Removed()
    {
        ++m_report.removed;
        return Outcome::Removed;
    }

    Outcome Fail(const RemovalProblem& problem)
    {
        m_report.problems.push_back(problem);
        return Outcome::Failed;
    }

    Outcome Judge(const std::string& path, int error)
    {
        if (error == ENOENT)
            return Outcome::Gone;
        if (error == ENOTEMPTY || error == EEXIST)
            return Outcome::NotEmpty;
        if (error == ENOTDIR)
            return Fail({path, "not removed: it is no longer a folder"});
        if (error == EISDIR)
            return Fail({path, "not removed: a folder is there now"});
        return Fail({path, "cannot remove it: " + Reason(error)});
    }

    const std::string& m_target;
    int m_targetFd;
    RemovalReport& m_report;
};

// Opens a folder below T without following links, for listing; invalid when it cannot.
Fd OpenInside(int targetFd, const std::string& target, const std::string& relative)
{
    std::string leaf;
    bool gone = false;
    RemovalProblem ignored;
    const Fd parent = OpenHoldingFolder(targetFd, target, relative, &leaf, &gone, &ignored);
    if (parent.Get() < 0)
        return Fd();
    return Fd(::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
} // namespace

std::size_t RemovalSteps(const Manifest& manifest, const std::string& selfName)
{
    const auto self = std::count(manifest.files.begin(), manifest.files.end(), selfName);
    return manifest.files.size() - static_cast<std::size_t>(self) + manifest.shortcuts.size() +
           manifest.folders.size() + manifest.outerFolders.size() + (manifest.targetCreated ? 1 : 0);
}

RemovalReport RemoveInstallation(const std::string& target, const Manifest& manifest,
                                 const std::string& selfName, const RemovalProgress& progress)
{
    RemovalReport report;
    const Fd targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (targetFd.Get() < 0)
    {
        report.problems.push_back({target, "cannot open the installed folder: " + Reason(errno)});
        return report;
    }
    Remover remover(target, targetFd.Get(), report);

    const std::size_t steps = RemovalSteps(manifest, selfName);
    std::size_t step = 0;
    auto announce = [&](const std::string& path)
    {
        if (progress)
            progress(step, steps, path);
        ++step;
    };

    // What is left, should the record have to be rewritten.
    Manifest left;
    left.appName = manifest.appName;
    left.targetCreated = manifest.targetCreated;
    bool selfNamed = false;
    for (const std::string& file : manifest.files)
    {
        if (file == selfName)
        {
            selfNamed = true;
            continue;
        }
        announce(target + "/" + file);
        if (remover.RemoveInside(file, false) == Outcome::Failed)
            left.files.push_back(file);
    }
    for (const std::string& shortcut : manifest.shortcuts)
    {
        announce(shortcut);
        if (remover.RemoveShortcut(shortcut) == Outcome::Failed)
            left.shortcuts.push_back(shortcut);
    }
    std::vector<std::string> remainingPaths; // absolute, in removal order
    for (const std::string& folder : manifest.folders)
    {
        announce(target + "/" + folder);
        const Outcome outcome = remover.RemoveInside(folder, true);
        if (outcome == Outcome::NotEmpty || outcome == Outcome::Failed)
            left.folders.push_back(folder);
        if (outcome == Outcome::NotEmpty)
            remainingPaths.push_back(target + "/" + folder);
    }
    for (const std::string& folder : manifest.outerFolders)
    {
        announce(folder);
        const Outcome outcome = remover.RemoveOuterFolder(folder);
        if (outcome == Outcome::NotEmpty || outcome == Outcome::Failed)
            left.outerFolders.push_back(folder);
        if (outcome == Outcome::NotEmpty)
            remainingPaths.push_back(folder);
    }

    const std::string recordPath = target + "/" + kManifestName;
    if (report.problems.empty())
    {
        if (selfNamed && ::unlinkat(targetFd.Get(), selfName.c_str(), 0) != 0 && errno != ENOENT)
        {
            report.problems.push_back(
                {target + "/" + selfName, "cannot remove the uninstaller: " + Reason(errno)});
            left.files.push_back(selfName);
        }
        else if (::unlinkat(targetFd.Get(), kManifestName, 0) != 0 && errno != ENOENT)
            report.problems.push_back(
                {recordPath, "cannot remove the record of the installation: " + Reason(errno)});
        else
        {
            report.recordRemoved = true;
            if (selfNamed)
                ++report.removed;
        }
    }
    else if (selfNamed)
        left.files.push_back(selfName);

    if (!report.recordRemoved)
    {
        const std::error_code error = WriteManifest(recordPath, left);
        if (error)
            report.problems.push_back(
                {recordPath, "cannot rewrite the record to name what is left: " + error.message()});
    }

    if (manifest.targetCreated)
    {
        announce(target);
        if (report.recordRemoved)
        {
            if (::rmdir(target.c_str()) == 0)
                ++report.removed;
            else if (errno == ENOTEMPTY || errno == EEXIST)
                remainingPaths.push_back(target);
            else if (errno != ENOENT)
                report.problems.push_back({target, "cannot remove the installed folder: " + Reason(errno)});
        }
        else
            remainingPaths.push_back(target);
    }

    // Each remaining folder with what it holds, leaving out the remaining folders of the
    // installation themselves: the message names what keeps each one there.
    const std::set<std::string> remainingSet(remainingPaths.begin(), remainingPaths.end());
    for (const std::string& path : remainingPaths)
    {
        Fd folder;
        if (path == target)
            folder = Fd(::fcntl(targetFd.Get(), F_DUPFD_CLOEXEC, 0));
        else if (path.compare(0, target.size() + 1, target + "/") == 0)
            folder = OpenInside(targetFd.Get(), target, path.substr(target.size() + 1));
        else
            folder = Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        RemainingFolder remaining{path, {}};
        if (folder.Get() >= 0)
            for (const std::string& name : ListFolder(folder.Get()))
            {
                // The record and the uninstaller stay on purpose when something named is left.
                const bool kept =
                    path == target && (name == kManifestName || (selfNamed && name == selfName));
                if (!kept && remainingSet.count(path + "/" + name) == 0)
                    remaining.entries.push_back(name);
            }
        if (folder.Get() < 0 || !remaining.entries.empty())
            report.remaining.push_back(std::move(remaining));
    }
    return report;
}
