// The installed folder, opened once, and its record read and written through its descriptor.
#include "uninstall/installed_folder.h"

#include <cerrno>

namespace
{
// A folder by its path, following links, as the uninstaller's own folder is reached.
platform::FileDescriptor OpenFolderPath(const std::string& path, std::error_code* error)
{
    return platform::OpenPath(path, platform::OpenAs::Folder, error);
}

// The folder that holds the folder open as `fd`.
platform::FileDescriptor OpenParent(int fd, std::error_code* error)
{
    return platform::OpenParentFolder(fd, error);
}
} // namespace

platform::Result<InstalledFolder> OpenInstalledFolder(const std::string& path)
{
    std::error_code error;
    platform::FileDescriptor fd = OpenFolderPath(path, &error);
    platform::FileStatus info;
    if (fd.Valid())
        error = platform::StatusOf(fd.Get(), &info);
    if (error)
        return platform::Failure{path, error.message(), error};
    InstalledFolder installed;
    installed.path = path;
    installed.id = info.identity;

    // Up through "..", from the folder itself rather than by its path, until ".." is the folder
    // itself: that is the root, which is then taken off the list. A level that cannot be opened
    // ends the list there.
    platform::FileDescriptor current = platform::Duplicate(fd.Get(), &error);
    platform::FileIdentity currentId = installed.id;
    while (current.Valid())
    {
        platform::FileDescriptor parent = OpenParent(current.Get(), &error);
        platform::FileStatus parentInfo;
        if (!parent.Valid() || platform::StatusOf(parent.Get(), &parentInfo))
            break;
        if (parentInfo.identity == currentId)
        {
            if (!installed.holders.empty())
                installed.holders.pop_back();
            break;
        }
        currentId = parentInfo.identity;
        installed.holders.push_back(currentId);
        current = std::move(parent);
    }
    installed.fd = std::move(fd);
    return platform::Result<InstalledFolder>(std::move(installed));
}

platform::Result<void> StillThere(const InstalledFolder& installed)
{
    std::error_code error;
    const platform::FileDescriptor again = OpenFolderPath(installed.path, &error);
    platform::FileStatus info;
    if (again.Valid())
        error = platform::StatusOf(again.Get(), &info);
    if (error)
        return platform::Failure{installed.path, "it cannot be opened any more: " + error.message(), error};
    if (info.identity != installed.id)
        return platform::Failure{installed.path, "its path now leads to another folder", {}};
    return platform::Success();
}

std::string RecordPath(const InstalledFolder& installed)
{
    return installed.path + "/" + kManifestName;
}

ManifestRead ReadRecordIn(const InstalledFolder& installed)
{
    ManifestRead read;
    const std::string path = RecordPath(installed);
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenBelow(
        installed.fd.Get(), kManifestName, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    if (!fd.Valid())
    {
        read.missing = error.value() == ENOENT;
        read.error = error.value() == ELOOP ? path + ": a symbolic link, which is not followed"
                                            : platform::DescribeFailure("cannot open", path, error);
        return read;
    }
    platform::FileStatus info;
    if ((error = platform::StatusOf(fd.Get(), &info)))
    {
        read.error = platform::DescribeFailure("cannot read", path, error);
        return read;
    }
    if (info.kind == platform::FileKind::Folder)
    {
        read.error =
            platform::DescribeFailure("cannot read", path, std::make_error_code(std::errc::is_a_directory));
        return read;
    }
    if (info.kind != platform::FileKind::File)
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
