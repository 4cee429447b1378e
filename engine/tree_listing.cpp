// The listing of a medium's files: what the copy will copy, and why what it will not.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tree_copy_parts.h"
#include "platform/file_ops.h"

using platform::DescribeFailure;
using platform::ErrnoText;
using platform::FileDescriptor;
using platform::LastError;

namespace
{
// Why a directory entry that is neither a regular file nor a folder cannot be copied.
std::string KindReason(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "not a regular file: a FIFO";
    if (S_ISSOCK(mode))
        return "not a regular file: a socket";
    if (S_ISCHR(mode))
        return "not a regular file: a character device";
    if (S_ISBLK(mode))
        return "not a regular file: a block device";
    return "not a regular file";
}

class TreeLister
{
public:
    explicit TreeLister(TreeListing* listing) : m_listing(listing) {}

    void List(const std::string& source)
    {
        const int rootFd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0)
        {
            m_listing->unreadableFolders.push_back(
                {std::string(), DescribeFailure("cannot open folder", source, LastError())});
            return;
        }
        struct stat st;
        if (::fstat(rootFd, &st) != 0)
        {
            m_listing->unreadableFolders.push_back(
                {std::string(), DescribeFailure("cannot examine folder", source, LastError())});
            ::close(rootFd);
            return;
        }
        m_visited.insert({st.st_dev, st.st_ino});
        m_listing->folders.push_back({std::string(), false, static_cast<std::uint64_t>(st.st_dev),
                                      static_cast<std::uint64_t>(st.st_ino)});
        m_rootKnown = platform::PathOfDescriptor(rootFd, &m_rootPath);
        ListFolder(rootFd, std::string());

        // Folders that only links lead to, after the real folders, so that a folder the tree
        // holds is listed under its own path rather than under a link to it.
        for (std::size_t i = 0; i < m_linkedFolders.size(); ++i)
        {
            const std::string relativePath = m_linkedFolders[i];
            VisitFolder(rootFd, relativePath, relativePath, true);
        }
        ::close(rootFd);
    }

private:
    // Lists the folder open as `fd`, whose relative path followed by '/' is `prefix` (empty for
    // the root). Takes its own copy of the descriptor for reading; `fd` stays open.
    void ListFolder(int fd, const std::string& prefix)
    {
        std::vector<std::string> names = ReadNames(fd, prefix);
        std::sort(names.begin(), names.end());

        std::vector<std::string> subfolders;
        for (const std::string& name : names)
        {
            const std::string relativePath = prefix + name;
            if (name[0] == '.')
            {
                m_listing->hiddenNames.push_back(relativePath);
                continue;
            }

            struct stat st;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            {
                AddUncopyable(relativePath, "cannot examine: " + ErrnoText(errno));
                continue;
            }
            const bool isLink = S_ISLNK(st.st_mode);
            if (isLink)
            {
                // What the link leads to, opened without being read (O_PATH), and where it lies.
                FileDescriptor target(::openat(fd, name.c_str(), O_PATH | O_CLOEXEC));
                if (target.Get() < 0 || ::fstat(target.Get(), &st) != 0)
                {
                    const int error = errno;
                    AddUncopyable(relativePath, error == ELOOP
                                                    ? "symbolic link loop: " + ErrnoText(error)
                                                    : "dangling symbolic link: " + ErrnoText(error));
                    continue;
                }
                const std::string outside = WhyNotInside(target.Get());
                if (!outside.empty())
                {
                    AddUncopyable(relativePath, outside);
                    continue;
                }
            }

            if (S_ISREG(st.st_mode))
            {
                TreeEntry entry;
                entry.relativePath = relativePath;
                entry.copyable = true;
                entry.size = static_cast<std::uint64_t>(st.st_size);
                entry.throughLink = isLink;
                entry.device = static_cast<std::uint64_t>(st.st_dev);
                entry.inode = static_cast<std::uint64_t>(st.st_ino);
                m_listing->files.push_back(std::move(entry));
            }
            else if (S_ISDIR(st.st_mode))
            {
                if (isLink)
                    m_linkedFolders.push_back(relativePath);
                else
                    subfolders.push_back(name);
            }
            else
            {
                AddUncopyable(relativePath, KindReason(st.st_mode));
            }
        }

        for (const std::string& name : subfolders)
            VisitFolder(fd, name, prefix + name, false);
    }

    // Empty when the file open as `fd` lies inside the listed folder; else why it is not followed.
    std::string WhyNotInside(int fd) const
    {
        std::string path;
        if (!m_rootKnown || !platform::PathOfDescriptor(fd, &path))
            return "a symbolic link whose end cannot be told (/proc is not readable): not installed";
        return platform::IsSameOrBelow(path, m_rootPath) ? std::string() : std::string(kLeadsOutOfTheMedium);
    }

    // Opens `name` below `parentFd` and lists it, unless that folder has been listed already.
    // `throughLink`: `name` is a path whose last level is a symbolic link, to be followed.
    void VisitFolder(int parentFd, const std::string& name, const std::string& relativePath, bool throughLink)
    {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW);
        const int fd = ::openat(parentFd, name.c_str(), flags);
        if (fd < 0)
        {
            m_listing->unreadableFolders.push_back({relativePath, "cannot open folder: " + ErrnoText(errno)});
            return;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0)
        {
            m_listing->unreadableFolders.push_back(
                {relativePath, "cannot examine folder: " + ErrnoText(errno)});
        }
        else if (const std::string outside = throughLink ? WhyNotInside(fd) : std::string(); !outside.empty())
        {
            // The link was checked when it was found; it may have been changed since.
            AddUncopyable(relativePath, outside);
        }
        else if (!m_visited.insert({st.st_dev, st.st_ino}).second)
        {
            m_listing->revisitedFolders.push_back(relativePath);
        }
        else
        {
            m_listing->folders.push_back({relativePath, throughLink, static_cast<std::uint64_t>(st.st_dev),
                                          static_cast<std::uint64_t>(st.st_ino)});
            ListFolder(fd, relativePath + "/");
        }
        ::close(fd);
    }

    std::vector<std::string> ReadNames(int fd, const std::string& prefix)
    {
        std::vector<std::string> names;
        const int readFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = readFd < 0 ? nullptr : ::fdopendir(readFd);
        if (!dir)
        {
            const int error = errno;
            if (readFd >= 0)
                ::close(readFd);
            m_listing->unreadableFolders.push_back(
                {FolderPath(prefix), "cannot read folder: " + ErrnoText(error)});
            return names;
        }
        for (;;)
        {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
            {
                if (errno != 0)
                    m_listing->unreadableFolders.push_back(
                        {FolderPath(prefix), "cannot read folder: " + ErrnoText(errno)});
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    static std::string FolderPath(const std::string& prefix)
    {
        return prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
    }

    void AddUncopyable(const std::string& relativePath, std::string reason)
    {
        TreeEntry entry;
        entry.relativePath = relativePath;
        entry.reason = std::move(reason);
        m_listing->files.push_back(std::move(entry));
    }

    TreeListing* m_listing;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<std::string> m_linkedFolders;
    bool m_rootKnown = false;
    std::string m_rootPath;
};
} // namespace

TreeListing ListTree(const std::string& source)
{
    TreeListing listing;
    TreeLister(&listing).List(source);
    // The listing is kept through the whole installation: without the room its growth left.
    listing.files.shrink_to_fit();
    return listing;
}

std::uint64_t CopyableBytes(const TreeListing& listing)
{
    std::uint64_t total = 0;
    for (const TreeEntry& entry : listing.files)
    {
        if (entry.copyable)
            total += entry.size;
    }
    return total;
}
