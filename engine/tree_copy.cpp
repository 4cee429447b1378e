// The tree copy without any window: the listing, and the copy of each listed file.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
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

// A folder kept open while consecutive files are read from it or written into it, so that each
// file is reached by its name alone.
class OpenFolder
{
public:
    ~OpenFolder() { Close(); }

    /// Makes `path` the open folder, unless it is already; false with errno set when it cannot.
    bool Open(const std::string& path)
    {
        if (m_fd >= 0 && path == m_path)
            return true;
        Close();
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_path = path;
        return true;
    }
    bool IsOpen(const std::string& path) const { return m_fd >= 0 && path == m_path; }
    int Fd() const { return m_fd; }

private:
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }

    int m_fd = -1;
    std::string m_path;
};

class FileCopier
{
public:
    explicit FileCopier(bool allowUnnamed) : m_unnamed(allowUnnamed) {}

    /// Copies the file `name` of the folder open as `sourceFolder` to the same name in
    /// `targetFolder`, through a temporary file; `sourcePath` and `targetPath` name the two files
    /// in messages. On failure returns false with `*reason` set, and leaves no temporary file.
    bool Copy(int sourceFolder, int targetFolder, const std::string& name, const std::string& sourcePath,
              const std::string& targetPath, std::string* reason)
    {
        // O_NONBLOCK: a FIFO put in place of the listed file must not block the open.
        FileDescriptor in(::openat(sourceFolder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
        // The temporary file is created with the final mode: the kernel applies the umask (or
        // the folder's default ACL).
        const mode_t mode = IsExecutable(in.Get(), st.st_mode) ? 0777 : 0666;
        const File file{in.Get(), st, mode, targetFolder, name, sourcePath, targetPath};

        if (m_unnamed)
        {
            const Outcome outcome = CopyUnnamed(file, reason);
            if (outcome == Outcome::Done || outcome == Outcome::Failed)
                return outcome == Outcome::Done;
            // The target cannot take unnamed files: from now on every file uses a named one.
            if (outcome == Outcome::Unsupported)
                m_unnamed = false;
            if (::lseek(in.Get(), 0, SEEK_SET) != 0)
            {
                *reason = DescribeFailure("cannot read", sourcePath, LastError());
                return false;
            }
        }
        return CopyNamed(file, reason);
    }

private:
    struct File
    {
        int in;
        const struct stat& st;
        mode_t mode;
        int targetFolder;
        const std::string& name;
        const std::string& sourcePath;
        const std::string& targetPath;
    };

    enum class Outcome
    {
        Done,
        Failed,
        Unsupported,    ///< the target takes no unnamed files
        UnsupportedHere ///< not this time: the named way is to try this file, and tell why it fails
    };

    // Writes the data and the time into `out`; on failure sets `*reason`.
    bool Fill(const File& file, int out, std::string* reason)
    {
        std::string action = "cannot write";
        std::error_code error = CopyData(file.in, out, file.st, &action);
        const struct timespec times[2] = {{0, UTIME_OMIT}, file.st.st_mtim};
        if (!error && ::futimens(out, times) != 0)
        {
            error = LastError();
            action = "cannot set the modification time of";
        }
        if (error)
            *reason =
                DescribeFailure(action, action == "cannot read" ? file.sourcePath : file.targetPath, error);
        return !error;
    }

    // The file is written as an unnamed file of the target folder (O_TMPFILE) and then linked in
    // under its name; an existing name is replaced by linking under a temporary name and renaming
    // that over it. A crash before the link leaves nothing behind.
    Outcome CopyUnnamed(const File& file, std::string* reason)
    {
        FileDescriptor out(::openat(file.targetFolder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, file.mode));
        if (out.Get() < 0)
        {
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
                return Outcome::Unsupported;
            // A folder removed meanwhile refuses unnamed files with EPERM, which would only
            // puzzle the user; a named file fails there with the telling reason.
            if (errno == EPERM || errno == ENOENT)
                return Outcome::UnsupportedHere;
            *reason = DescribeFailure("cannot create a temporary file beside", file.targetPath, LastError());
            return Outcome::Failed;
        }
        if (!Fill(file, out.Get(), reason))
            return Outcome::Failed;

        if (::linkat(out.Get(), "", file.targetFolder, file.name.c_str(), AT_EMPTY_PATH) != 0)
        {
            // Without the right to link by descriptor (older kernels want CAP_DAC_READ_SEARCH),
            // the link fails with ENOENT.
            if (errno == ENOENT || errno == EPERM)
                return Outcome::Unsupported;
            if (errno != EEXIST)
            {
                *reason = DescribeFailure("cannot create", file.targetPath, LastError());
                return Outcome::Failed;
            }
            // Held before the file gets a temporary name, so that another copy never takes it
            // for a leftover (see RemoveLeftovers). An unnamed file needs no lock: nothing of it
            // can be left behind.
            ::flock(out.Get(), LOCK_EX | LOCK_NB);
            std::string tempName;
            for (int attempt = 0;; ++attempt)
            {
                tempName = platform::TempFileName();
                if (::linkat(out.Get(), "", file.targetFolder, tempName.c_str(), AT_EMPTY_PATH) == 0)
                    break;
                if (errno != EEXIST || attempt == 100)
                {
                    *reason = DescribeFailure("cannot create a temporary file beside", file.targetPath,
                                              LastError());
                    return Outcome::Failed;
                }
            }
            if (::renameat(file.targetFolder, tempName.c_str(), file.targetFolder, file.name.c_str()) != 0)
            {
                *reason = DescribeFailure("cannot replace", file.targetPath, LastError());
                ::unlinkat(file.targetFolder, tempName.c_str(), 0);
                return Outcome::Failed;
            }
        }
        if (out.Close() != 0)
        {
            *reason = DescribeFailure("cannot write", file.targetPath, LastError());
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // The file is written under a temporary name in the target folder, then renamed over its name.
    bool CopyNamed(const File& file, std::string* reason)
    {
        std::string tempName;
        std::error_code error;
        FileDescriptor out(platform::CreateTempFileIn(file.targetFolder, &tempName, &error, file.mode));
        if (out.Get() < 0)
        {
            *reason = DescribeFailure("cannot create a temporary file beside", file.targetPath, error);
            return false;
        }
        bool ok = Fill(file, out.Get(), reason);
        if (out.Close() != 0 && ok)
        {
            *reason = DescribeFailure("cannot write", file.targetPath, LastError());
            ok = false;
        }
        if (ok && ::renameat(file.targetFolder, tempName.c_str(), file.targetFolder, file.name.c_str()) != 0)
        {
            *reason = DescribeFailure("cannot replace", file.targetPath, LastError());
            ok = false;
        }
        if (!ok)
            ::unlinkat(file.targetFolder, tempName.c_str(), 0);
        return ok;
    }

    // Media mounted from ISO 9660 often show no execute bits at all, so programs are also
    // recognised by their first bytes.
    static bool IsExecutable(int fd, mode_t mode)
    {
        return (mode & 0111) != 0 || platform::SniffProgram(fd) != platform::ProgramKind::None;
    }

    // Copies `in` to `out`: the size seen when the file was opened, or, where the kernel cannot
    // copy (or the file turns out shorter, or reports no size), up to the end that read() finds.
    // A file with holes (fewer blocks than its size) keeps them: only its data is copied.
    // Sets `*action` to what failed.
    std::error_code CopyData(int in, int out, const struct stat& st, std::string* action)
    {
        const std::uint64_t expectedSize = static_cast<std::uint64_t>(st.st_size);
        if (expectedSize > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < expectedSize)
        {
            std::error_code error;
            if (CopySparse(in, out, expectedSize, action, &error))
                return error;
        }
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
            const KernelCopyFailure failure = ClassifyKernelCopyFailure(action);
            if (failure == KernelCopyFailure::Retry)
                continue;
            if (failure == KernelCopyFailure::Error)
                return LastError();
            break;
        }
        if (expectedSize > 0 && copied == expectedSize)
            return {};
        // What the kernel copied moved both file offsets; the rest follows from there.
        return ReadWriteRange(in, out, static_cast<off_t>(copied), kToTheEnd, action);
    }

    enum class KernelCopyFailure
    {
        Retry,    ///< interrupted: call again
        Fallback, ///< the kernel cannot copy between these files: read and write instead
        Error     ///< a real failure; `*action` is set and errno holds the reason
    };

    // What the failure of copy_file_range that errno describes means. ENOSYS also turns the
    // kernel copy off for the rest of the copy; EXDEV, EINVAL and EOPNOTSUPP concern these two
    // files only.
    KernelCopyFailure ClassifyKernelCopyFailure(std::string* action)
    {
        if (errno == EINTR)
            return KernelCopyFailure::Retry;
        if (errno == ENOSYS)
            m_kernelCopy = false;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)
            return KernelCopyFailure::Fallback;
        *action = "cannot copy to";
        return KernelCopyFailure::Error;
    }

    // Copies the data regions of `in` (as SEEK_DATA and SEEK_HOLE find them) to the same offsets
    // of the empty `out`, then gives `out` the full `size`, so the holes stay holes. False, with
    // nothing written, when the file system cannot tell data from holes; true otherwise, with
    // `*error` and `*action` set on failure.
    bool CopySparse(int in, int out, std::uint64_t size, std::string* action, std::error_code* error)
    {
        off_t position = 0;
        while (static_cast<std::uint64_t>(position) < size)
        {
            const off_t dataStart = ::lseek(in, position, SEEK_DATA);
            if (dataStart < 0)
            {
                if (errno == ENXIO) // only a hole from here to the end
                    break;
                if (position == 0 && (errno == EINVAL || errno == EOPNOTSUPP))
                    return false;
                *action = "cannot read";
                *error = LastError();
                return true;
            }
            off_t dataEnd = ::lseek(in, dataStart, SEEK_HOLE);
            if (dataEnd < 0)
            {
                *action = "cannot read";
                *error = LastError();
                return true;
            }
            dataEnd = std::min<off_t>(dataEnd, static_cast<off_t>(size));
            if (dataEnd <= dataStart)
                break;
            *error = CopyRange(in, out, dataStart, static_cast<std::uint64_t>(dataEnd - dataStart), action);
            if (*error)
                return true;
            position = dataEnd;
        }
        if (::ftruncate(out, static_cast<off_t>(size)) != 0)
        {
            *action = "cannot write";
            *error = LastError();
        }
        return true;
    }

    // Copies `length` bytes at `offset` of `in` to the same offset of `out`.
    std::error_code CopyRange(int in, int out, off_t offset, std::uint64_t length, std::string* action)
    {
        off_t inOffset = offset;
        off_t outOffset = offset;
        while (m_kernelCopy && length > 0)
        {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
            if (n > 0)
            {
                length -= static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                return {}; // the file became shorter: its new end is copied
            const KernelCopyFailure failure = ClassifyKernelCopyFailure(action);
            if (failure == KernelCopyFailure::Retry)
                continue;
            if (failure == KernelCopyFailure::Error)
                return LastError();
            break;
        }
        return ReadWriteRange(in, out, inOffset, length, action);
    }

    // Copies through the buffer, with pread and pwrite, from `offset` of `in` to the same offset
    // of `out`: `length` bytes, or fewer when `in` ends first (kToTheEnd: all that is left).
    std::error_code ReadWriteRange(int in, int out, off_t offset, std::uint64_t length, std::string* action)
    {
        if (!m_buffer)
            m_buffer.reset(new char[kBufferSize]);
        while (length > 0)
        {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferSize));
            const ssize_t got = ::pread(in, m_buffer.get(), want, offset);
            if (got == 0)
                return {};
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                *action = "cannot read";
                return LastError();
            }
            std::size_t written = 0;
            while (written < static_cast<std::size_t>(got))
            {
                const ssize_t n = ::pwrite(out, m_buffer.get() + written, static_cast<std::size_t>(got) - written,
                                           offset + static_cast<off_t>(written));
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    *action = "cannot write";
                    return LastError();
                }
                written += static_cast<std::size_t>(n);
            }
            offset += got;
            length -= static_cast<std::uint64_t>(got);
        }
        return {};
    }

    static constexpr std::uint64_t kToTheEnd = UINT64_MAX;
    static constexpr std::size_t kBufferSize = 256 * 1024;
    bool m_unnamed;
    bool m_kernelCopy = true;
    std::unique_ptr<char[]> m_buffer;
};

// Removes the temporary files that an interrupted earlier copy left in the folder open as
// `folderFd` (`folderPath` names it): regular files named with kTempFilePrefix that no live
// process holds. Every writer of such a file keeps an exclusive lock on it while it is open, so a
// file that can be locked has lost its writer. Appends each removed file's path to `*removed`.
// A leftover that cannot be opened or removed stays; the copy into that folder then meets the
// same obstacle and reports it.
void RemoveLeftovers(int folderFd, const std::string& folderPath, std::vector<std::string>* removed)
{
    const int readFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = readFd < 0 ? nullptr : ::fdopendir(readFd);
    if (!dir)
    {
        if (readFd >= 0)
            ::close(readFd);
        return;
    }
    const std::size_t prefixLength = std::strlen(platform::kTempFilePrefix);
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strncmp(entry->d_name, platform::kTempFilePrefix, prefixLength) == 0)
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    for (const std::string& name : candidates)
    {
        FileDescriptor leftover(
            ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (leftover.Get() < 0 || ::fstat(leftover.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(leftover.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name must still lead to the file that was locked.
        struct stat named;
        if (::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            removed->push_back(WithTrailingSeparator(folderPath) + name);
    }
}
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
                           CopyObserver* observer, TempFileKind tempFiles)
{
    CopyResult result;
    result.failures = listing.unreadableFolders;
    const std::string sourceBase = WithTrailingSeparator(source);
    const std::string targetBase = WithTrailingSeparator(target);
    FileCopier copier(tempFiles == TempFileKind::Automatic);
    OpenFolder sourceFolder;
    OpenFolder targetFolder;
    std::set<std::string> cleanedFolders;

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

        // The listing keeps the files of one folder together, so the folders change rarely.
        const auto slash = entry.relativePath.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : entry.relativePath.substr(0, slash);
        const std::string name = entry.relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
        std::string sourceFolderPath = folder.empty() ? source : sourceBase + folder;
        std::string targetFolderPath = folder.empty() ? target : targetBase + folder;
        if (sourceFolderPath.empty())
            sourceFolderPath = ".";
        if (targetFolderPath.empty())
            targetFolderPath = ".";

        if (!targetFolder.IsOpen(targetFolderPath))
        {
            std::error_code error = platform::MakeDirectories(targetFolderPath, &result.createdFolders);
            if (!error && !targetFolder.Open(targetFolderPath))
                error = LastError();
            if (error)
            {
                result.failures.push_back(
                    {entry.relativePath, DescribeFailure("cannot create folder", targetFolderPath, error)});
                continue;
            }
            if (cleanedFolders.insert(targetFolderPath).second)
                RemoveLeftovers(targetFolder.Fd(), targetFolderPath, &result.removedLeftovers);
        }
        if (!sourceFolder.Open(sourceFolderPath))
        {
            result.failures.push_back(
                {entry.relativePath, DescribeFailure("cannot open folder", sourceFolderPath, LastError())});
            continue;
        }

        std::string reason;
        if (copier.Copy(sourceFolder.Fd(), targetFolder.Fd(), name, sourceBase + entry.relativePath,
                        targetBase + entry.relativePath, &reason))
            result.copiedFiles.push_back(entry.relativePath);
        else
            result.failures.push_back({entry.relativePath, std::move(reason)});
    }
    return result;
}
