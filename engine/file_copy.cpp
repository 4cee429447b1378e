// The copy of one listed file: through a temporary file of its target folder, checked against the
// listing, the seal and the source's own changes, and given its name last.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/progress.h"
#include "engine/seal.h"
#include "engine/tree_copy_parts.h"
#include "platform/file_ops.h"
#include "platform/program_kind.h"

using platform::DescribeFailure;
using platform::FileDescriptor;
using platform::LastError;

namespace copy_parts
{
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

class FileCopier::Impl
{
public:
    Impl(bool allowUnnamed, InTheWay* keeper, const Seal* seal)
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
            m_expected = m_seal->Find(entry.relativePath);
        }
        Prefetch(in.Get(), st);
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
            // Every read of the source names its offset, so the named copy starts afresh.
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
        if (m_expected)
            m_hash = Sha256(); // only a sealed file is hashed: an unsealed copy does nothing more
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
        const InTheWay::Move move =
            m_keeper->MoveAside(file.targetFolder, file.name, file.relativePath, reason);
        *moved = move == InTheWay::Move::Moved;
        return move != InTheWay::Move::Failed;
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

    // A file without holes that fits the buffer is read whole before its copy is made: its first
    // bytes, which tell whether it is a program, are then at hand, and its copy is written from
    // the buffer. For the many small files of a large medium that is one read where a read of the
    // first bytes and the kernel's copy were two calls, and less work for the kernel
    // (bench/file_steps.cpp: 0.3 to 0.6 us less a file of 1 KiB). The whole buffer is asked for,
    // so a file that grew since it was opened reads longer and is found changed after its copy.
    // A failed read leaves nothing prefetched: the copy then reads again and names the failure.
    void Prefetch(int in, const struct stat& st)
    {
        m_prefetched = -1;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > kBufferSize || static_cast<std::uint64_t>(st.st_blocks) * 512 < size)
            return;
        if (!m_buffer)
            m_buffer.reset(new char[kBufferSize]);
        ssize_t got;
        do
            got = ::pread(in, m_buffer.get(), kBufferSize, 0);
        while (got < 0 && errno == EINTR);
        m_prefetched = got;
    }

    // Media mounted from ISO 9660 often show no execute bits at all, so programs are also
    // recognised by their first bytes.
    bool IsExecutable(int fd, mode_t mode) const
    {
        if ((mode & 0111) != 0)
            return true;
        const platform::ProgramKind kind =
            m_prefetched >= 0
                ? platform::SniffProgramHead(m_buffer.get(), static_cast<std::size_t>(m_prefetched))
                : platform::SniffProgram(fd);
        return kind != platform::ProgramKind::None;
    }

    // Copies `in` to `out`: the size seen when the file was opened, or, where the kernel cannot
    // copy (or the file turns out shorter, or reports no size), up to the end that read() finds.
    // A file with holes (fewer blocks than its size) keeps them: only its data is copied.
    // Sets `*action` to what failed.
    std::error_code CopyData(int in, int out, const struct stat& st, std::string* action)
    {
        const std::uint64_t expectedSize = static_cast<std::uint64_t>(st.st_size);
        if (m_prefetched >= 0)
        {
            const auto got = static_cast<std::size_t>(m_prefetched);
            if (m_expected)
                m_hash.Update(m_buffer.get(), got);
            if (const std::error_code error = WriteAt(out, m_buffer.get(), got, 0, action))
                return error;
            if (got == expectedSize)
                return {};
            return ReadWriteRange(in, out, static_cast<off_t>(got), kToTheEnd, action);
        }
        if (expectedSize > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < expectedSize)
        {
            std::error_code error;
            if (CopySparse(in, out, expectedSize, action, &error))
                return error;
        }
        std::error_code error;
        const std::uint64_t copied = KernelCopy(in, out, 0, expectedSize, action, &error);
        if (error || (expectedSize > 0 && copied == expectedSize))
            return error;
        return ReadWriteRange(in, out, static_cast<off_t>(copied), kToTheEnd, action);
    }

    // Copies up to `length` bytes at `offset` of `in` to the same offset of `out` with the
    // kernel's copy_file_range, unless the kernel cannot or the file is hashed (its bytes must pass
    // through the hash). Returns how many bytes it copied: fewer when the kernel cannot copy
    // between these files, or `in` ends first; on a real failure, with `*error` and `*action` set.
    std::uint64_t KernelCopy(int in, int out, off_t offset, std::uint64_t length, std::string* action,
                             std::error_code* error)
    {
        off_t inOffset = offset;
        off_t outOffset = offset;
        std::uint64_t copied = 0;
        while (m_kernelCopy && !m_expected && copied < length)
        {
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, 1u << 30));
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
            if (n > 0)
            {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                break; // the file ends here
            const KernelCopyFailure failure = ClassifyKernelCopyFailure(action);
            if (failure == KernelCopyFailure::Retry)
                continue;
            if (failure == KernelCopyFailure::Error)
                *error = LastError();
            break;
        }
        return copied;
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
    // A file that became shorter meanwhile is copied to its new end.
    std::error_code CopyRange(int in, int out, off_t offset, std::uint64_t length, std::string* action)
    {
        std::error_code error;
        const std::uint64_t copied = KernelCopy(in, out, offset, length, action, &error);
        if (error || copied == length)
            return error;
        return ReadWriteRange(in, out, offset + static_cast<off_t>(copied), length - copied, action);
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
            if (const std::error_code error =
                    WriteAt(out, m_buffer.get(), static_cast<std::size_t>(got), offset, action))
                return error;
            offset += got;
            length -= static_cast<std::uint64_t>(got);
        }
        return {};
    }

    // Writes `length` bytes of `data` at `offset` of `out`; sets `*action` on failure.
    static std::error_code WriteAt(int out, const char* data, std::size_t length, off_t offset,
                                   std::string* action)
    {
        std::size_t written = 0;
        while (written < length)
        {
            const ssize_t n =
                ::pwrite(out, data + written, length - written, offset + static_cast<off_t>(written));
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                *action = "cannot write";
                return LastError();
            }
            written += static_cast<std::size_t>(n);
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
    // The bytes of the current file that Prefetch read into m_buffer; -1 when none were.
    ssize_t m_prefetched = -1;
    InTheWay* m_keeper;
    const Seal* m_seal;
    // The seal's digest of the file being copied, or null when it is not hashed; its hash so far.
    const Sha256Digest* m_expected = nullptr;
    Sha256 m_hash;
    std::size_t m_verified = 0;
    CopyObserver* m_observer = nullptr;
    std::size_t m_index = 0;
};

FileCopier::FileCopier(bool allowUnnamed, InTheWay* inTheWay, const Seal* seal)
    : m_impl(std::make_unique<Impl>(allowUnnamed, inTheWay, seal))
{
}

FileCopier::~FileCopier() = default;

void FileCopier::SetObserver(CopyObserver* observer, std::size_t index)
{
    m_impl->SetObserver(observer, index);
}

bool FileCopier::Copy(int sourceFolder, int targetFolder, const TreeEntry& entry, const std::string& name,
                      const std::string& sourcePath, const std::string& targetPath, bool executable,
                      std::string* reason)
{
    return m_impl->Copy(sourceFolder, targetFolder, entry, name, sourcePath, targetPath, executable, reason);
}

std::size_t FileCopier::VerifiedFiles() const
{
    return m_impl->VerifiedFiles();
}

int FileCopier::OpenListed(int sourceFolder, const TreeEntry& entry, const std::string& name,
                           const std::string& sourcePath, struct stat* st, std::string* reason)
{
    return Impl::OpenListed(sourceFolder, entry, name, sourcePath, st, reason);
}
} // namespace copy_parts
