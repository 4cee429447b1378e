// The confinement of Run from CD to the medium's folder.
#include "platform/launch_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "platform/below_folder.h"
#include "platform/file_ops.h"
#include "platform/path_rules.h"

namespace platform
{
namespace
{
constexpr const char* kOnlyBelowTheMedium = "Run from CD starts only what lies below the medium's folder";

LaunchFile LeadsOut(const std::string& reason)
{
    LaunchFile file;
    file.verdict = LaunchFile::Verdict::LeadsOut;
    file.reason = reason + ", and " + kOnlyBelowTheMedium;
    return file;
}

LaunchFile Unreachable(const std::string& shownPath, int error)
{
    LaunchFile file;
    file.verdict = LaunchFile::Verdict::Unreachable;
    file.reason = "Cannot open " + shownPath + ": " + ErrnoText(error);
    file.error = error;
    return file;
}

// The path without links of the folder open as `fd`, named `folder`: the kernel's name of it, else
// the one resolved now.
std::string RootPath(int fd, const std::string& folder)
{
    std::string path;
    if (PathOfDescriptor(fd, &path))
        return path;
#ifdef _WIN32
    if (const std::error_code error = ResolvePath(folder, &path))
    {
        errno = error.value();
        path.clear();
    }
#else
    if (char* resolved = ::realpath(folder.c_str(), nullptr))
    {
        path = resolved;
        std::free(resolved);
    }
#endif
    return path;
}
} // namespace

LaunchFile FindLaunchFile(const std::string& mediumRoot, const std::string& configPath)
{
    const std::string relative = FromConfigPath(configPath);
    for (const std::string& level : NamedLevels(relative))
    {
        if (level == "..")
            return LeadsOut("it holds a \"..\" level");
    }

    const std::string shownPath = EnsureTrailingSeparator(mediumRoot) + relative;
#ifdef _WIN32
    std::error_code rootError;
    const FileDescriptor root = OpenPath(mediumRoot, OpenAs::Folder, &rootError);
    if (!root.Valid())
        return Unreachable(mediumRoot, rootError.value());
    errno = 0;
#else
    const FileDescriptor root(::open(mediumRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return Unreachable(mediumRoot, errno);
#endif
    const std::string rootPath = RootPath(root.Get(), mediumRoot);
    if (rootPath.empty())
        return Unreachable(mediumRoot, errno != 0 ? errno : ENOENT);

    const FoundBelow found = FindBelowFolder(root.Get(), rootPath, relative);
    switch (found.outcome)
    {
    case BelowOutcome::Outside:
        return LeadsOut("the symbolic link '" + DisplayName(found.link) + "' leads out of the medium");
    case BelowOutcome::Unreachable:
        return Unreachable(shownPath, found.error);
    case BelowOutcome::Reached:
        break;
    }

    // The kernel's name of what was reached, when it is still the file the walk examined; without
    // /proc, the walk's own levels below the root.
    LaunchFile file;
    file.verdict = LaunchFile::Verdict::Startable;
#ifdef _WIN32
    // What was reached, not followed if it is a link now; ENOENT when it is no longer the file
    // the walk examined.
    std::error_code error;
    const FileDescriptor reached = OpenBelow(found.folder.Get(), found.name, OpenAs::Reference, Links::Refuse, &error);
    FileStatus st;
    if (!error && reached.Valid())
        error = StatusOf(reached.Get(), &st);
    if (error || !reached.Valid())
        return Unreachable(shownPath, error ? error.value() : ENOENT);
    if (st.identity != found.info.identity)
        return Unreachable(shownPath, ENOENT);
#else
    const FileDescriptor reached(
        ::openat(found.folder.Get(), found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!reached.Valid() || ::fstat(reached.Get(), &st) != 0)
        return Unreachable(shownPath, errno);
    if (st.st_dev != found.info.identity.device || st.st_ino != found.info.identity.inode)
        return Unreachable(shownPath, ESTALE);
#endif
    if (!PathOfDescriptor(reached.Get(), &file.path))
        file.path = found.levels.empty() ? rootPath : FolderPrefix(rootPath) + found.levels;
    if (!IsSameOrBelow(file.path, rootPath))
        return LeadsOut("it leads to " + DisplayName(file.path) + ", outside the medium");
    return file;
}
} // namespace platform
