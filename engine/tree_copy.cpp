// The tree copy without any window: the listing, and the copy of each listed file.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/progress.h"
#include "engine/seal.h"
#include "platform/file_ops.h"
#include "platform/program_kind.h"

using platform::DescribeFailure;
using platform::FileDescriptor;
using platform::LastError;

namespace
{
constexpr const char* kChangedAfterListing = ": changed on the medium after it was listed";
constexpr const char* kChangedWhileCopied = ": changed while it was copied";

using platform::ErrnoText;

bool SameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode)
{
    return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}

// ---------------------------------------------------------------------------------------------
// Listing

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

// ---------------------------------------------------------------------------------------------
// Copy

std::string WithTrailingSeparator(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

// The levels of a '/'-separated relative path; none for the empty path.
std::vector<std::string> Levels(const std::string& relativePath)
{
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start < relativePath.size())
    {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string::npos)
            end = relativePath.size();
        levels.push_back(relativePath.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

// The first `count` levels joined with '/'.
std::string JoinLevels(const std::vector<std::string>& levels, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + levels[i];
    return path;
}

// The chain of folders from a root folder down to the folder in use, each level kept open, so
// that the next folder is reached from the levels it shares with the last one.
class FolderChain
{
public:
    ~FolderChain() { Truncate(0); }

    void SetRoot(int rootFd)
    {
        Truncate(0);
        m_rootFd = rootFd;
    }

    /// The descriptor of the folder `levels` below the root; the missing levels are opened with
    /// `open(parentFd, depth)`, which returns a descriptor or -1 (and then this returns -1, with the
    /// levels above the failing one kept open).
    template <class Open> int Enter(const std::vector<std::string>& levels, Open open)
    {
        std::size_t common = 0;
        while (common < m_levels.size() && common < levels.size() && m_levels[common].name == levels[common])
            ++common;
        Truncate(common);
        while (m_levels.size() < levels.size())
        {
            const std::size_t depth = m_levels.size();
            const int fd = open(depth == 0 ? m_rootFd : m_levels.back().fd, depth);
            if (fd < 0)
                return -1;
            m_levels.push_back({levels[depth], fd});
        }
        return m_levels.empty() ? m_rootFd : m_levels.back().fd;
    }

private:
    void Truncate(std::size_t size)
    {
        while (m_levels.size() > size)
        {
            ::close(m_levels.back().fd);
            m_levels.pop_back();
        }
    }

    struct Level
    {
        std::string name;
        int fd;
    };
    int m_rootFd = -1;
    std::vector<Level> m_levels;
};

// Moves files found in the way of the copy into the kept folder of the target, at the same
// relative place (CopyOptions::keepAside).
class Keeper
{
public:
    Keeper(const CopyOptions& options, const std::string& targetBase, CopyResult* result)
        : m_options(options), m_targetBase(targetBase), m_result(result)
    {
    }

    void SetTarget(int targetFd) { m_chain.SetRoot(targetFd); }

    /// True when a file found at `relativePath` is to be moved aside before it is replaced.
    bool Applies(const std::string& relativePath) const
    {
        return m_options.keepAside && m_options.replaceable.count(relativePath) == 0;
    }

    enum class Move
    {
        Moved,   ///< the found file is now in the kept folder
        Nothing, ///< nothing to move: no entry, or a folder (which is never moved)
        Failed   ///< `*reason` says why; the found file is where it was
    };

    /// Moves the entry `name` of the folder open as `folderFd`, the file `relativePath` of the
    /// target, into the kept folder.
    Move MoveAside(int folderFd, const std::string& name, const std::string& relativePath,
                   std::string* reason)
    {
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT)
                return Move::Nothing;
            *reason = DescribeFailure("cannot examine", m_targetBase + relativePath, LastError());
            return Move::Failed;
        }
        if (S_ISDIR(st.st_mode))
            return Move::Nothing;

        const std::string keptPath = m_targetBase + m_options.keptFolder + "/" + relativePath;
        std::vector<std::string> levels = Levels(m_options.keptFolder + "/" + relativePath);
        levels.pop_back();
        std::error_code error;
        std::string failedFolder;
        const int keptFd = m_chain.Enter(
            levels,
            [&](int parentFd, std::size_t depth)
            {
                const platform::FolderAt made = platform::MakeFolderAt(parentFd, levels[depth]);
                if (made.fd < 0)
                {
                    error = made.error;
                    failedFolder = m_targetBase + JoinLevels(levels, depth + 1);
                }
                else if (made.made)
                    m_result->createdFolders.push_back(m_targetBase + JoinLevels(levels, depth + 1));
                return made.fd;
            });
        const std::string found = m_targetBase + relativePath;
        if (keptFd < 0)
        {
            *reason = "cannot move " + found + ", which was there before, aside: " +
                      DescribeFailure("cannot create folder", failedFolder, error) + "; it is not replaced";
            return Move::Failed;
        }
        if (!Rename(folderFd, name, keptFd, name))
        {
            if (errno == EEXIST || errno == ENOTEMPTY)
                *reason = found + " was there before and is not replaced: " + keptPath +
                          " holds a file kept aside by an earlier installation";
            else
                *reason = "cannot move " + found + ", which was there before, aside to " + keptPath + ": " +
                          ErrnoText(errno) + "; it is not replaced";
            return Move::Failed;
        }
        m_keptFd = keptFd;
        m_result->keptFiles.push_back(relativePath);
        return Move::Moved;
    }

    /// Puts the file that the last MoveAside moved back, when its copy failed after all.
    void PutBack(int folderFd, const std::string& name)
    {
        if (Rename(m_keptFd, name, folderFd, name))
            m_result->keptFiles.pop_back();
    }

private:
    // Renames without replacing anything; false with errno set (EEXIST when the name is taken).
    static bool Rename(int fromFd, const std::string& from, int toFd, const std::string& to)
    {
        if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system that cannot rename without replacing: look first.
        struct stat st;
        if (::fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        {
            errno = EEXIST;
            return false;
        }
        return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0;
    }

    const CopyOptions& m_options;
    const std::string& m_targetBase;
    CopyResult* m_result;
    FolderChain m_chain;
    int m_keptFd = -1;
};

// True when the file open as `fd`, seen as `before` when it was opened, has changed since: its
// size, modification time or change time differ; false also when it cannot be examined, with
// `*reason` set.
bool SourceUnchanged(int fd, const struct stat& before, const std::string& sourcePath, std::string* reason)
{
    struct stat after;
    if (::fstat(fd, &after) != 0)
    {
        *reason = DescribeFailure("cannot examine", sourcePath, LastError());
        return false;
    }
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
    {
        *reason = sourcePath + kChangedWhileCopied;
        return false;
    }
    return true;
}

class FileCopier
{
public:
    FileCopier(bool allowUnnamed, Keeper* keeper, const Seal* seal)
        : m_unnamed(allowUnnamed), m_keeper(keeper), m_seal(seal)
    {
    }

    /// The files whose digest matched the seal so far.
    std::size_t VerifiedFiles() const { return m_verified; }

    /// Tells `observer` of file `index` once its data are written.
    void SetObserver(CopyObserver* observer, std::size_t index)
    {
        m_observer = observer;
        m_index = index;
    }

    /// Copies the listed file `entry`, the file `name` of the folder open as `sourceFolder`, to the
    /// same name in `targetFolder`, through a temporary file; `sourcePath` and `targetPath` name the
    /// two files in messages. `executable` gives the copy the execute bits whatever the source
    /// shows. On failure returns false with `*reason` set, and leaves no temporary file.
    bool Copy(int sourceFolder, int targetFolder, const TreeEntry& entry, const std::string& name,
              const std::string& sourcePath, const std::string& targetPath, bool executable,
              std::string* reason)
    {
        struct stat st;
        FileDescriptor in(OpenListed(sourceFolder, entry, name, sourcePath, &st, reason));
        if (in.Get() < 0)
            return false;
        m_expected = nullptr;
        if (m_seal)
        {
            const auto sealed = m_seal->digests.find(entry.relativePath);
            if (sealed != m_seal->digests.end())
                m_expected = &sealed->second;
        }
        // The temporary file is created with the final mode: the kernel applies the umask (or
        // the folder's default ACL).
        const mode_t mode = executable || IsExecutable(in.Get(), st.st_mode) ? 0777 : 0666;
        const File file{in.Get(), st, mode, targetFolder, name, entry.relativePath, sourcePath, targetPath};

        if (m_unnamed)
        {
            const Outcome outcome = CopyUnnamed(file, reason);
            if (outcome == Outcome::Done || outcome == Outcome::Failed)
                return Counted(outcome == Outcome::Done);
            // The target cannot take unnamed files: from now on every file uses a named one.
            if (outcome == Outcome::Unsupported)
                m_unnamed = false;
            if (::lseek(in.Get(), 0, SEEK_SET) != 0)
            {
                *reason = DescribeFailure("cannot read", sourcePath, LastError());
                return false;
            }
        }
        return Counted(CopyNamed(file, reason));
    }

    /// Opens the listed file `entry`, the file `name` of the folder open as `sourceFolder`, for
    /// reading, and checks that it is the regular file the listing saw; `*st` gets what fstat
    /// tells of it. -1 with `*reason` set (naming `sourcePath`) otherwise.
    static int OpenListed(int sourceFolder, const TreeEntry& entry, const std::string& name,
                          const std::string& sourcePath, struct stat* st, std::string* reason)
    {
        FileDescriptor in(OpenSource(sourceFolder, entry, name, sourcePath, reason));
        if (in.Get() < 0)
            return -1;
        if (::fstat(in.Get(), st) != 0)
        {
            *reason = DescribeFailure("cannot examine", sourcePath, LastError());
            return -1;
        }
        if (!S_ISREG(st->st_mode))
        {
            *reason = sourcePath + ": no longer a regular file";
            return -1;
        }
        if (!SameFile(*st, entry.device, entry.inode))
        {
            *reason = sourcePath + kChangedAfterListing;
            return -1;
        }
        return in.Release();
    }

private:
    // Counts a sealed file that took its name; returns `done`.
    bool Counted(bool done)
    {
        if (done && m_expected)
            ++m_verified;
        return done;
    }

    struct File
    {
        int in;
        const struct stat& st;
        mode_t mode;
        int targetFolder;
        const std::string& name;
        const std::string& relativePath;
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

    // Opens the listed file for reading. A name that the listing found to be no link is opened with
    // O_NOFOLLOW: a link put there since is refused. A link that the listing followed is opened
    // without being read (O_PATH) and must lead to the file the listing saw before it is opened
    // for reading, so that a link turned to a device is never opened (opening some devices acts).
    // O_NONBLOCK: a FIFO put in place of the listed file must not block the open.
    static int OpenSource(int sourceFolder, const TreeEntry& entry, const std::string& name,
                          const std::string& sourcePath, std::string* reason)
    {
        constexpr int kReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (!entry.throughLink)
        {
            const int fd = ::openat(sourceFolder, name.c_str(), kReading | O_NOFOLLOW);
            if (fd < 0)
                *reason = errno == ELOOP ? sourcePath + kChangedAfterListing
                                         : DescribeFailure("cannot open", sourcePath, LastError());
            return fd;
        }
        FileDescriptor reached(::openat(sourceFolder, name.c_str(), O_PATH | O_CLOEXEC));
        struct stat st;
        if (reached.Get() < 0 || ::fstat(reached.Get(), &st) != 0)
        {
            *reason = DescribeFailure("cannot open", sourcePath, LastError());
            return -1;
        }
        if (!S_ISREG(st.st_mode))
        {
            *reason = sourcePath + ": no longer a regular file";
            return -1;
        }
        if (!SameFile(st, entry.device, entry.inode))
        {
            *reason = sourcePath + kChangedAfterListing;
            return -1;
        }
        const std::string reopen = "/proc/self/fd/" + std::to_string(reached.Get());
        const int fd = ::open(reopen.c_str(), kReading);
        if (fd < 0)
            *reason = DescribeFailure("cannot open", sourcePath, LastError());
        return fd;
    }

    // Writes the data and the time into `out`, then checks that the source did not change
    // meanwhile; on failure sets `*reason`.
    bool Fill(const File& file, int out, std::string* reason)
    {
        std::string action = "cannot write";
        m_hash = Sha256();
        std::error_code error = CopyData(file.in, out, file.st, &action);
        const struct timespec times[2] = {{0, UTIME_OMIT}, file.st.st_mtim};
        if (!error && ::futimens(out, times) != 0)
        {
            error = LastError();
            action = "cannot set the modification time of";
        }
        if (error)
        {
            *reason =
                DescribeFailure(action, action == "cannot read" ? file.sourcePath : file.targetPath, error);
            return false;
        }
        if (m_observer)
            m_observer->OnFileWritten(m_index);
        if (!SourceUnchanged(file.in, file.st, file.sourcePath, reason))
            return false;
        if (m_expected && m_hash.Finish() != *m_expected)
        {
            *reason = file.sourcePath + kDamagedOnMedium;
            return false;
        }
        return true;
    }

    // Moves a file found at the name aside when the options ask for it; false, with `*reason`
    // set, when it had to be moved and could not. `*moved` tells whether it was.
    bool MakeWay(const File& file, bool* moved, std::string* reason)
    {
        *moved = false;
        if (!m_keeper || !m_keeper->Applies(file.relativePath))
            return true;
        const Keeper::Move move =
            m_keeper->MoveAside(file.targetFolder, file.name, file.relativePath, reason);
        *moved = move == Keeper::Move::Moved;
        return move != Keeper::Move::Failed;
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

        bool moved = false;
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
            if (!MakeWay(file, &moved, reason))
                return Outcome::Failed;
            if (!moved || ::linkat(out.Get(), "", file.targetFolder, file.name.c_str(), AT_EMPTY_PATH) != 0)
            {
                if (!ReplaceUnnamed(file, out.Get(), reason))
                {
                    if (moved)
                        m_keeper->PutBack(file.targetFolder, file.name);
                    return Outcome::Failed;
                }
            }
        }
        if (out.Close() != 0)
        {
            *reason = DescribeFailure("cannot write", file.targetPath, LastError());
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // Replaces the name with the unnamed file open as `out`: linked under a temporary name, then
    // renamed over the name.
    bool ReplaceUnnamed(const File& file, int out, std::string* reason)
    {
        // Held before the file gets a temporary name, so that another copy never takes it
        // for a leftover (see RemoveLeftovers). An unnamed file needs no lock: nothing of it
        // can be left behind.
        ::flock(out, LOCK_EX | LOCK_NB);
        std::string tempName;
        for (int attempt = 0;; ++attempt)
        {
            tempName = platform::TempFileName();
            if (::linkat(out, "", file.targetFolder, tempName.c_str(), AT_EMPTY_PATH) == 0)
                break;
            if (errno != EEXIST || attempt == 100)
            {
                *reason =
                    DescribeFailure("cannot create a temporary file beside", file.targetPath, LastError());
                return false;
            }
        }
        if (::renameat(file.targetFolder, tempName.c_str(), file.targetFolder, file.name.c_str()) != 0)
        {
            *reason = DescribeFailure("cannot replace", file.targetPath, LastError());
            ::unlinkat(file.targetFolder, tempName.c_str(), 0);
            return false;
        }
        return true;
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
        bool moved = false;
        if (ok)
            ok = MakeWay(file, &moved, reason);
        if (ok && ::renameat(file.targetFolder, tempName.c_str(), file.targetFolder, file.name.c_str()) != 0)
        {
            *reason = DescribeFailure("cannot replace", file.targetPath, LastError());
            ok = false;
            if (moved)
                m_keeper->PutBack(file.targetFolder, file.name);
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
        while (m_kernelCopy && !m_expected && copied < expectedSize)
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
            // What a reader of the hole gets, and what the copy's hole holds.
            if (m_expected)
                m_hash.UpdateZeros(static_cast<std::uint64_t>(dataStart - position));
            *error = CopyRange(in, out, dataStart, static_cast<std::uint64_t>(dataEnd - dataStart), action);
            if (*error)
                return true;
            position = dataEnd;
        }
        if (m_expected && static_cast<std::uint64_t>(position) < size)
            m_hash.UpdateZeros(size - static_cast<std::uint64_t>(position));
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
        while (m_kernelCopy && !m_expected && length > 0)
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
            if (m_expected)
                m_hash.Update(m_buffer.get(), static_cast<std::size_t>(got));
            std::size_t written = 0;
            while (written < static_cast<std::size_t>(got))
            {
                const ssize_t n =
                    ::pwrite(out, m_buffer.get() + written, static_cast<std::size_t>(got) - written,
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
    // Small enough that a chunk read is still in the processor's cache when it is hashed and
    // written: a sealed copy of 1 GiB took 1.06 s with 128 KiB, 1.79 s with 256 KiB and 3.2 s
    // with 1 MiB (bench/seal.sh).
    static constexpr std::size_t kBufferSize = 128 * 1024;
    bool m_unnamed;
    bool m_kernelCopy = true;
    std::unique_ptr<char[]> m_buffer;
    Keeper* m_keeper;
    const Seal* m_seal;
    // The seal's digest of the file being copied, or null when it is not hashed; its hash so far.
    const Sha256Digest* m_expected = nullptr;
    Sha256 m_hash;
    std::size_t m_verified = 0;
    CopyObserver* m_observer = nullptr;
    std::size_t m_index = 0;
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

// Copies a listing into a target folder: the folders of both sides are walked level by level
// from their roots through descriptors (see CopyListedFilesInto).
class ListedCopy
{
public:
    ListedCopy(const TreeListing& listing, const std::string& source, const std::string& target,
               const CopyOptions& options, CopyObserver* observer)
        : m_listing(listing), m_source(source), m_sourceBase(WithTrailingSeparator(source)),
          m_targetBase(WithTrailingSeparator(target)), m_options(options), m_observer(observer),
          m_keeper(options, m_targetBase, &m_result),
          m_copier(options.tempFiles == TempFileKind::Automatic, options.keepAside ? &m_keeper : nullptr,
                   options.seal)
    {
        m_result.failures = listing.unreadableFolders;
        m_result.copiedFiles.reserve(listing.files.size());
        for (const TreeFolder& folder : listing.folders)
            m_listedFolders.emplace(folder.relativePath, &folder);
    }

    ~ListedCopy()
    {
        if (m_sourceRoot >= 0)
            ::close(m_sourceRoot);
    }

    /// Copies into the folder open as `targetFd`, or, when it is -1, fails every file with
    /// `targetError`.
    CopyResult Run(int targetFd, const std::error_code& targetError,
                   const std::function<int(std::error_code*)>* makeTarget)
    {
        m_targetFd = targetFd;
        m_targetError = targetError;
        m_makeTarget = makeTarget;
        if (m_targetFd >= 0)
            OnTargetOpen();
        if (m_options.beforeCopy)
            m_options.beforeCopy(m_listing);
        const std::size_t count = m_listing.files.size();
        for (std::size_t index = 0; index < count; ++index)
        {
            if (m_observer && m_observer->StopRequested())
            {
                m_result.stopped = true;
                m_result.notTried = count - index;
                break;
            }
            if (m_observer)
                m_observer->OnFileStarting(index, count);
            CopyEntry(m_listing.files[index], index);
        }
        m_result.verifiedFiles = m_copier.VerifiedFiles();
        if (m_options.seal && !m_result.stopped)
            AddMissingSealedFiles();
        return std::move(m_result);
    }

    /// Reads and hashes every copyable file of the listing (DigestListedFiles).
    std::vector<ListedDigest> Digest()
    {
        std::vector<ListedDigest> digests;
        for (const TreeEntry& entry : m_listing.files)
        {
            if (!entry.copyable)
                continue;
            ListedDigest digest;
            digest.relativePath = entry.relativePath;
            const std::string name = EnterFolderOf(entry);
            const std::string sourcePath = m_sourceBase + entry.relativePath;
            const int sourceFolder = EnterSource(&digest.reason);
            struct stat st;
            const FileDescriptor in(
                sourceFolder < 0
                    ? -1
                    : FileCopier::OpenListed(sourceFolder, entry, name, sourcePath, &st, &digest.reason));
            if (in.Get() >= 0)
            {
                const std::error_code error = HashFile(in.Get(), &digest.digest);
                if (error)
                    digest.reason = DescribeFailure("cannot read", sourcePath, error);
                else
                    digest.ok = SourceUnchanged(in.Get(), st, sourcePath, &digest.reason);
            }
            digests.push_back(std::move(digest));
        }
        return digests;
    }

private:
    void OnTargetOpen()
    {
        m_targetFolders.SetRoot(m_targetFd);
        m_keeper.SetTarget(m_targetFd);
    }

    // Each name that the seal gives and the listing does not hold fails as missing from the medium.
    void AddMissingSealedFiles()
    {
        std::unordered_set<std::string> listed;
        listed.reserve(m_listing.files.size());
        for (const TreeEntry& entry : m_listing.files)
            listed.insert(entry.relativePath);
        std::vector<std::string> missing;
        for (const auto& sealed : m_options.seal->digests)
        {
            if (listed.find(sealed.first) == listed.end())
                missing.push_back(sealed.first);
        }
        std::sort(missing.begin(), missing.end());
        for (std::string& name : missing)
            m_result.failures.push_back({name, m_sourceBase + name + kMissingFromMedium});
    }

    // Makes the folder of `entry` the current one and returns the entry's own name. The listing
    // keeps the files of one folder together, so the folders change rarely.
    std::string EnterFolderOf(const TreeEntry& entry)
    {
        const auto slash = entry.relativePath.rfind('/');
        const std::size_t folderLength = slash == std::string::npos ? 0 : slash;
        if (m_folder.size() != folderLength || entry.relativePath.compare(0, folderLength, m_folder) != 0 ||
            !m_levelsKnown)
        {
            m_folder = entry.relativePath.substr(0, folderLength);
            m_levels = Levels(m_folder);
            m_levelsKnown = true;
            m_targetFolder = -1;
            m_sourceFolder = -1;
        }
        return entry.relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
    }

    void CopyEntry(const TreeEntry& entry, std::size_t index)
    {
        if (!entry.copyable)
        {
            m_result.failures.push_back({entry.relativePath, entry.reason});
            return;
        }
        const std::string name = EnterFolderOf(entry);

        std::string reason;
        const int targetFolder = EnterTarget(&reason);
        if (targetFolder < 0)
        {
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
            return;
        }
        const int sourceFolder = EnterSource(&reason);
        if (sourceFolder < 0)
        {
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
            return;
        }

        m_copier.SetObserver(m_observer, index);
        const bool executable = m_options.executables.count(entry.relativePath) != 0;
        if (m_copier.Copy(sourceFolder, targetFolder, entry, name, m_sourceBase + entry.relativePath,
                          m_targetBase + entry.relativePath, executable, &reason))
            m_result.copiedFiles.push_back(entry.relativePath);
        else
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
    }

    // The target folder of the current file's folder, made as needed; -1 with `*reason` set.
    int EnterTarget(std::string* reason)
    {
        if (m_targetFolder >= 0)
            return m_targetFolder;
        if (m_targetFd < 0 && m_makeTarget != nullptr)
        {
            m_targetFd = (*m_makeTarget)(&m_targetError);
            if (m_targetFd >= 0)
                OnTargetOpen();
        }
        if (m_targetFd < 0)
        {
            *reason = DescribeFailure("cannot create folder", TargetPathOf(m_levels.size() + 1, true),
                                      m_targetError);
            return -1;
        }
        std::error_code error;
        std::size_t failedDepth = 0;
        const int fd =
            m_targetFolders.Enter(m_levels,
                                  [&](int parentFd, std::size_t depth)
                                  {
                                      const platform::FolderAt made =
                                          platform::MakeFolderAt(parentFd, m_levels[depth]);
                                      if (made.fd < 0)
                                      {
                                          error = made.error;
                                          failedDepth = depth;
                                      }
                                      else if (made.made)
                                          m_result.createdFolders.push_back(TargetPathOf(depth + 1, false));
                                      return made.fd;
                                  });
        if (fd < 0)
        {
            *reason = DescribeFailure("cannot create folder", TargetPathOf(failedDepth + 1, false), error);
            return -1;
        }
        if (m_cleanedFolders.insert(m_folder).second)
            RemoveLeftovers(fd, TargetPathOf(m_levels.size(), false), &m_result.removedLeftovers);
        m_targetFolder = fd;
        return fd;
    }

    // The target path of the first `depth` levels of the current folder; with `root`, the target
    // folder itself.
    std::string TargetPathOf(std::size_t depth, bool root) const
    {
        const std::string base =
            m_targetBase.size() > 1 ? m_targetBase.substr(0, m_targetBase.size() - 1) : m_targetBase;
        if (root || depth == 0)
            return base.empty() ? std::string(".") : base;
        return m_targetBase + JoinLevels(m_levels, depth);
    }

    // The source folder of the current file, each level checked against the listing; -1 with
    // `*reason` set.
    int EnterSource(std::string* reason)
    {
        if (m_sourceFolder < 0)
            m_sourceFolder = OpenSourceFolder(reason);
        return m_sourceFolder;
    }

    int OpenSourceFolder(std::string* reason)
    {
        if (m_sourceRoot < 0)
        {
            const std::string root = m_source.empty() ? std::string(".") : m_source;
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
            {
                *reason = DescribeFailure("cannot open folder", root, LastError());
                return -1;
            }
            if (!Matches(fd, std::string(), root, reason))
            {
                ::close(fd);
                return -1;
            }
            m_sourceRoot = fd;
            m_sourceFolders.SetRoot(fd);
        }
        return m_sourceFolders.Enter(
            m_levels,
            [&](int parentFd, std::size_t depth)
            {
                const std::string relative = JoinLevels(m_levels, depth + 1);
                const std::string path = m_sourceBase + relative;
                const auto listed = m_listedFolders.find(relative);
                const bool throughLink = listed != m_listedFolders.end() && listed->second->throughLink;
                const int fd = ::openat(parentFd, m_levels[depth].c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
                if (fd < 0)
                {
                    // A link or a file where the listing saw a folder (O_NOFOLLOW | O_DIRECTORY
                    // refuses a link with ELOOP or ENOTDIR).
                    *reason = (errno == ELOOP || errno == ENOTDIR) && !throughLink
                                  ? path + kChangedAfterListing
                                  : DescribeFailure("cannot open folder", path, LastError());
                    return -1;
                }
                if (!Matches(fd, relative, path, reason))
                {
                    ::close(fd);
                    return -1;
                }
                return fd;
            });
    }

    // True when the folder open as `fd` is the one the listing saw at `relative`; else sets
    // `*reason`, naming it `path`.
    bool Matches(int fd, const std::string& relative, const std::string& path, std::string* reason) const
    {
        const auto listed = m_listedFolders.find(relative);
        struct stat st;
        if (::fstat(fd, &st) != 0)
        {
            *reason = DescribeFailure("cannot examine folder", path, LastError());
            return false;
        }
        if (listed == m_listedFolders.end() || !SameFile(st, listed->second->device, listed->second->inode))
        {
            *reason = path + kChangedAfterListing;
            return false;
        }
        return true;
    }

    const TreeListing& m_listing;
    const std::string m_source;
    const std::string m_sourceBase;
    const std::string m_targetBase;
    const CopyOptions& m_options;
    CopyObserver* m_observer;
    CopyResult m_result;
    Keeper m_keeper;
    FileCopier m_copier;
    std::unordered_map<std::string, const TreeFolder*> m_listedFolders;

    int m_targetFd = -1;
    std::error_code m_targetError;
    const std::function<int(std::error_code*)>* m_makeTarget = nullptr;
    FolderChain m_targetFolders;
    std::set<std::string> m_cleanedFolders;

    int m_sourceRoot = -1;
    FolderChain m_sourceFolders;

    // The folder of the current file, its levels, and the descriptors of its target and source
    // folders once entered (-1 until then), which stay open in the folder chains.
    std::string m_folder;
    std::vector<std::string> m_levels;
    bool m_levelsKnown = false;
    int m_targetFolder = -1;
    int m_sourceFolder = -1;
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

std::vector<ListedDigest> DigestListedFiles(const TreeListing& listing, const std::string& source)
{
    const CopyOptions options;
    return ListedCopy(listing, source, std::string(), options, nullptr).Digest();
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

CopyResult CopyListedFilesInto(const TreeListing& listing, const std::string& source,
                               const CopyTarget& target, CopyObserver* observer, const CopyOptions& options)
{
    ListedCopy copy(listing, source, target.path, options, observer);
    const std::error_code error =
        target.fd < 0 && !target.error ? std::error_code(EBADF, std::generic_category()) : target.error;
    return copy.Run(target.fd, error, nullptr);
}

CopyResult CopyListedFiles(const TreeListing& listing, const std::string& source, const std::string& target,
                           CopyObserver* observer, TempFileKind tempFiles)
{
    CopyOptions options;
    options.tempFiles = tempFiles;
    std::vector<std::string> created;
    int targetFd = -1;
    // The target folder is the one chosen: its path is followed as it is, and it is made only
    // when the first file goes in.
    const std::function<int(std::error_code*)> makeTarget = [&](std::error_code* error)
    {
        const std::string path = target.empty() ? std::string(".") : target;
        *error = platform::MakeDirectories(path, &created);
        if (!*error)
        {
            targetFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (targetFd < 0)
                *error = LastError();
        }
        return targetFd;
    };
    ListedCopy copy(listing, source, target, options, observer);
    CopyResult result = copy.Run(-1, std::error_code(), &makeTarget);
    if (targetFd >= 0)
        ::close(targetFd);
    result.createdFolders.insert(result.createdFolders.begin(), created.begin(), created.end());
    return result;
}
