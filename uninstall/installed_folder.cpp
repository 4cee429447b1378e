// The installed folder, opened once, and its record read and written through its descriptor.
#include "uninstall/installed_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"

namespace
{
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
} // namespace

bool OpenInstalledFolder(const std::string& path, InstalledFolder* installed, std::string* error)
{
    UniqueFd fd(::open(path.c_str(), kFolderFlags));
    struct stat info;
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0)
    {
        *error = platform::DescribeFailure("cannot open", path, platform::LastError());
        return false;
    }
    installed->path = path;
    installed->id = FileId::Of(info);
    installed->holders.clear();

    // Up through "..", from the folder itself rather than by its path, until ".." is the folder
    // itself: that is the root, which is then taken off the list. A level that cannot be opened
    // ends the list there.
    UniqueFd current(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    FileId currentId = installed->id;
    while (current.Valid())
    {
        UniqueFd parent(::openat(current.Get(), "..", kFolderFlags));
        struct stat parentInfo;
        if (!parent.Valid() || ::fstat(parent.Get(), &parentInfo) != 0)
            break;
        if (FileId::Of(parentInfo) == currentId)
        {
            if (!installed->holders.empty())
                installed->holders.pop_back();
            break;
        }
        currentId = FileId::Of(parentInfo);
        installed->holders.push_back(currentId);
        current = std::move(parent);
    }
    installed->fd = std::move(fd);
    return true;
}

std::string WhyNoLongerThere(const InstalledFolder& installed)
{
    const UniqueFd again(::open(installed.path.c_str(), kFolderFlags));
    struct stat info;
    if (!again.Valid() || ::fstat(again.Get(), &info) != 0)
        return "it cannot be opened any more: " + platform::LastError().message();
    if (FileId::Of(info) != installed.id)
        return "its path now leads to another folder";
    return std::string();
}

std::string RecordPath(const InstalledFolder& installed)
{
    return installed.path + "/" + kManifestName;
}

ManifestRead ReadRecordIn(const InstalledFolder& installed)
{
    ManifestRead read;
    const std::string path = RecordPath(installed);
    const UniqueFd fd(
        ::openat(installed.fd.Get(), kManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
    {
        const std::error_code error = platform::LastError();
        read.missing = error.value() == ENOENT;
        read.error = error.value() == ELOOP ? path + ": a symbolic link, which is not followed"
                                            : platform::DescribeFailure("cannot open", path, error);
        return read;
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0)
    {
        read.error = platform::DescribeFailure("cannot read", path, platform::LastError());
        return read;
    }
    if (S_ISDIR(info.st_mode))
    {
        read.error =
            platform::DescribeFailure("cannot read", path, std::make_error_code(std::errc::is_a_directory));
        return read;
    }
    if (!S_ISREG(info.st_mode))
    {
        read.error = path + ": not a regular file, which a record is";
        return read;
    }

    return ReadManifestFrom(fd.Get(), path);
}

std::error_code WriteRecordIn(const InstalledFolder& installed, const Manifest& manifest)
{
    return platform::WriteFileAtomicallyAt(installed.fd.Get(), kManifestName, ManifestText(manifest), 0644);
}
