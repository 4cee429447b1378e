// The tree copy without any window: the listing, and the copy of each listed file.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "engine/progress.h"
#include "platform/file_ops.h"

using platform::DescribeFailure;
using platform::LastError;

namespace
{
// ---------------------------------------------------------------------------------------------
// Listing

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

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
        if (::fstat(rootFd, &st) == 0)
            m_visited.insert({st.st_dev, st.st_ino});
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
            if (isLink && ::fstatat(fd, name.c_str(), &st, 0) != 0)
            {
                const int error = errno;
                AddUncopyable(relativePath, error == ELOOP ? "symbolic link loop: " + ErrnoText(error)
                                                           : "dangling symbolic link: " + ErrnoText(error));
                continue;
            }

            if (S_ISREG(st.st_mode))
            {
                TreeEntry entry;
                entry.relativePath = relativePath;
                entry.copyable = true;
                entry.size = static_cast<std::uint64_t>(st.st_size);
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

    // Opens `name` below `parentFd` and lists it, unless that folder has been listed already.
    void VisitFolder(int parentFd, const std::string& name, const std::string& relativePath, bool followLinks)
    {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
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
        else if (!m_visited.insert({st.st_dev, st.st_ino}).second)
        {
            m_listing->revisitedFolders.push_back(relativePath);
        }
        else
        {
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
};

// ---------------------------------------------------------------------------------------------
// Copy

std::string WithTrailingSeparator(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    /// Closes now and returns the result of close().
    int Close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

class FileCopier
{
public:
    explicit FileCopier(mode_t umask) : m_umask(umask) {}

    /// Copies `sourcePath` to `targetPath` through a temporary file; on failure returns false with
    /// `*reason` set, and leaves no temporary file behind.
    bool Copy(const std::string& sourcePath, const std::string& targetPath, std::string* reason)
    {
        // O_NONBLOCK: a FIFO put in place of the listed file must not block the open.
        FileDescriptor in(::open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (in.Get() < 0)
        {
            *reason = DescribeFailure("cannot open", sourcePath, LastError());
            return false;
        }
        struct stat st;
        if (::fstat(in.Get(), &st) != 0)
        {
            *reason = DescribeFailure("cannot examine", sourcePath, LastError());
            return false;
        }
        if (!S_ISREG(st.st_mode))
        {
            *reason = sourcePath + ": no longer a regular file";
            return false;
        }
        const mode_t mode = (IsExecutable(in.Get(), st.st_mode) ? 0777 : 0666) & ~m_umask;

        std::string tempPath;
        std::error_code error;
        FileDescriptor out(platform::CreateTempFileBeside(targetPath, &tempPath, &error));
        if (out.Get() < 0)
        {
            *reason = DescribeFailure("cannot create a temporary file beside", targetPath, error);
            return false;
        }

        std::string action = "cannot write";
        error = CopyData(in.Get(), out.Get(), static_cast<std::uint64_t>(st.st_size), &action);
        if (!error && ::fchmod(out.Get(), mode) != 0)
        {
            error = LastError();
            action = "cannot set the mode of";
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (!error && ::futimens(out.Get(), times) != 0)
        {
            error = LastError();
            action = "cannot set the modification time of";
        }
        if (out.Close() != 0 && !error)
        {
            error = LastError();
            action = "cannot write";
        }
        if (!error && ::rename(tempPath.c_str(), targetPath.c_str()) != 0)
        {
            error = LastError();
            action = "cannot replace";
        }
        if (error)
        {
            ::unlink(tempPath.c_str());
            *reason = DescribeFailure(action, (action == "cannot read" ? sourcePath : targetPath), error);
            return false;
        }
        return true;
    }

private:
    // Media mounted from ISO 9660 often show no execute bits at all, so programs are also
    // recognised by their first bytes.
    static bool IsExecutable(int fd, mode_t mode)
    {
        if (mode & 0111)
            return true;
        char head[4];
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got >= 2 && head[0] == '#' && head[1] == '!')
            return true;
        static const char kElfMagic[4] = {'\x7f', 'E', 'L', 'F'};
        return got == 4 && std::memcmp(head, kElfMagic, sizeof kElfMagic) == 0;
    }

    // Copies `in` to `out`: the size seen when the file was opened, or, where the kernel cannot
    // copy (or the file turns out shorter, or reports no size), up to the end that read() finds.
    // Sets `*action` to what failed.
    std::error_code CopyData(int in, int out, std::uint64_t expectedSize, std::string* action)
    {
        std::uint64_t copied = 0;
        while (m_kernelCopy && copied < expectedSize)
        {
            const std::uint64_t chunk = std::min<std::uint64_t>(expectedSize - copied, 1u << 30);
            const ssize_t n =
                ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(chunk), 0);
            if (n > 0)
            {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == ENOSYS)
                m_kernelCopy = false;
            else if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP)
            {
                *action = "cannot copy to";
                return LastError();
            }
            break;
        }
        if (expectedSize > 0 && copied == expectedSize)
            return {};
        return ReadWrite(in, out, action);
    }

    std::error_code ReadWrite(int in, int out, std::string* action)
    {
        if (!m_buffer)
            m_buffer.reset(new char[kBufferSize]);
        for (;;)
        {
            const ssize_t got = ::read(in, m_buffer.get(), kBufferSize);
            if (got == 0)
                return {};
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                *action = "cannot read";
                return LastError();
            }
            const char* data = m_buffer.get();
            std::size_t left = static_cast<std::size_t>(got);
            while (left > 0)
            {
                const ssize_t written = ::write(out, data, left);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    *action = "cannot write";
                    return LastError();
                }
                data += written;
                left -= static_cast<std::size_t>(written);
            }
        }
    }

    static constexpr std::size_t kBufferSize = 256 * 1024;
    mode_t m_umask;
    bool m_kernelCopy = true;
    std::unique_ptr<char[]> m_buffer;
};
} // namespace

TreeListing ListTree(const std::string& source)
{
    TreeListing listing;
    TreeLister(&listing).List(source);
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

CopyResult CopyListedFiles(const TreeListing& listing, const std::string& source, const std::string& target,
                           CopyObserver* observer)
{
    CopyResult result;
    result.failures = listing.unreadableFolders;
    const std::string sourceBase = WithTrailingSeparator(source);
    const std::string targetBase = WithTrailingSeparator(target);
    FileCopier copier(platform::CurrentUmask());
    std::unordered_set<std::string> existingFolders;

    const std::size_t count = listing.files.size();
    for (std::size_t index = 0; index < count; ++index)
    {
        if (observer)
            observer->OnFileStarting(index, count);
        const TreeEntry& entry = listing.files[index];
        if (!entry.copyable)
        {
            result.failures.push_back({entry.relativePath, entry.reason});
            continue;
        }

        const std::string targetPath = targetBase + entry.relativePath;
        const auto slash = targetPath.rfind('/');
        if (slash != std::string::npos && slash > 0)
        {
            const std::string folder = targetPath.substr(0, slash);
            if (existingFolders.count(folder) == 0)
            {
                if (const std::error_code error = platform::MakeDirectories(folder, &result.createdFolders))
                {
                    result.failures.push_back(
                        {entry.relativePath, DescribeFailure("cannot create folder", folder, error)});
                    continue;
                }
                existingFolders.insert(folder);
            }
        }

        std::string reason;
        if (copier.Copy(sourceBase + entry.relativePath, targetPath, &reason))
            result.copiedFiles.push_back(entry.relativePath);
        else
            result.failures.push_back({entry.relativePath, std::move(reason)});
    }
    return result;
}
