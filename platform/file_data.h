// The data path of a file copy: the bytes of one open file copied into another by the fastest way
// the system offers (a small file read once into a buffer, the kernel's copy for a larger one, the
// holes of a sparse file kept), and the file that is written under no name, or a temporary one,
// and takes its name only once it is whole. The POSIX implementation is file_data.cpp; the Windows
// one, win/file_data.cpp, copies through the buffer alone (Windows has no copy between open files),
// keeps holes where the file system tells a file's allocated ranges (NTFS; else they are written as
// zeros), and makes no unnamed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace platform
{
/// What is shown every byte that a copy writes, in order (a digest of the file); a hole of the
/// source shows as zeros.
class CopiedBytes
{
public:
    virtual void Bytes(const void* data, std::size_t size) = 0;
    virtual void Zeros(std::uint64_t size) = 0;

protected:
    ~CopiedBytes() = default;
};

/// What is told, while a copy writes a file, how far it has come.
class WrittenBytes
{
public:
    /// The bytes of the file written so far (holes kept count as written): at least once for each
    /// FileData::kProgressStep bytes, and once more when the file is whole.
    virtual void Written(std::uint64_t bytes) = 0;

protected:
    ~WrittenBytes() = default;
};

/// Copies the data of open files, one after another, with one buffer for all of them. Once the
/// kernel is found to have no copy between files, it is not asked again. One FileData serves one
/// thread at a time; several copy at once with one each.
class FileData
{
public:
    /// The part of a copy that failed.
    enum class Step
    {
        Read,       ///< reading the source
        Write,      ///< writing the copy
        KernelCopy, ///< the kernel's copy from the source to the copy
    };

    /// The largest file that ReadIfSmall reads whole, and the size of the buffer.
    static constexpr std::size_t kBufferSize = 128 * 1024;

    /// The most bytes written between two calls of WrittenBytes::Written.
    static constexpr std::uint64_t kProgressStep = 1024 * 1024;

    FileData();
    ~FileData();
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    /// Begins the copy of the file open as `in`, seen as `status` when it was opened: a file that
    /// has no holes and fits the buffer is read whole into it, the whole buffer being asked for (so
    /// that a file that grew since reads longer). A failed read reads nothing: Copy then reads again
    /// and names the failure. It cannot know whether the file changes after it was read.
    void ReadIfSmall(int in, const FileStatus& status);

    /// The bytes that ReadIfSmall read of the current file, or null when it read none.
    const char* ReadBytes() const { return m_read >= 0 ? m_buffer.get() : nullptr; }
    std::size_t ReadSize() const { return m_read >= 0 ? static_cast<std::size_t>(m_read) : 0; }

    /// Copies the current file, open as `in` and seen as `status`, into the empty `out`, at the same
    /// offsets: what ReadIfSmall read and the rest to the end that a read finds; else the size that
    /// `status` gives by the kernel's copy where it can, and what a read finds beyond it (or all, where
    /// the kernel cannot copy or the file reports no size). A file with holes (less allocated than its
    /// size) keeps them: only its data are copied, and `out` gets its size. `watcher` (may be null)
    /// is shown every byte, and the kernel's copy is then not used. On failure, `*failed` tells which
    /// part failed. It cannot know whether the source changes while it is copied.
    std::error_code Copy(int in, int out, const FileStatus& status, CopiedBytes* watcher, Step* failed);

    /// Tells `progress` (may be null; not owned) how far each later Copy has come. The kernel's
    /// copy then goes in steps of kProgressStep.
    void SetProgress(WrittenBytes* progress) { m_progress = progress; }

private:
    std::error_code CopyData(int in, int out, const FileStatus& status, Step* failed);
    // Notes that the copy has written the file up to `offset`.
    void Reached(std::uint64_t offset)
    {
        if (offset > m_reached)
            m_reached = offset;
        if (m_progress && m_reached - m_reported >= kProgressStep)
        {
            m_reported = m_reached;
            m_progress->Written(m_reached);
        }
    }

    std::uint64_t KernelCopy(int in, int out, std::uint64_t offset, std::uint64_t length, Step* failed,
                             std::error_code* error);
    bool CopySparse(int in, int out, std::uint64_t size, Step* failed, std::error_code* error);
    std::error_code CopyRange(int in, int out, std::uint64_t offset, std::uint64_t length, Step* failed);
    std::error_code ReadWriteRange(int in, int out, std::uint64_t offset, std::uint64_t length, Step* failed);

    std::unique_ptr<char[]> m_buffer;
    // The bytes of the current file that ReadIfSmall read into m_buffer; -1 when none were.
    std::int64_t m_read = -1;
    bool m_kernelCopy = true;
    CopiedBytes* m_watcher = nullptr;
    WrittenBytes* m_progress = nullptr;
    // How far the current file is written, and how far that was last told.
    std::uint64_t m_reached = 0;
    std::uint64_t m_reported = 0;
};

/// A file written in a folder that takes its name only once it is whole: an unnamed file of the
/// folder, linked in under its name, or a file of a temporary name (kTempFilePrefix, locked while it
/// is open so that no other copy takes it for a leftover) renamed over it. No temporary name is
/// left once the object is gone; an unnamed file that got no name vanishes when it is closed.
class WholeFile
{
public:
    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    enum class Opened
    {
        Yes,
        NotSupported, ///< the file system of the folder takes no unnamed files: write named ones
        NotHere,      ///< the folder refuses one (it was removed, say): write a named one for this file
        Failed,       ///< `*error` says why
    };

    /// Opens an unnamed file in the folder open as `folderFd`, for writing, with `mode` less the
    /// umask (or the folder's default ACL). It cannot know whether it may link it in later. On
    /// Windows always NotSupported.
    Opened OpenUnnamed(int folderFd, std::uint32_t mode, std::error_code* error);

    /// Opens a new file of a temporary name in the folder open as `folderFd`, for writing, with
    /// `mode` less the umask (or the folder's default ACL).
    std::error_code OpenNamed(int folderFd, std::uint32_t mode);

    /// The descriptor to write the data to; -1 after Close.
    int Fd() const { return m_fd.Get(); }

    enum class Linked
    {
        Yes,
        Taken,        ///< something is at the name already
        NotSupported, ///< this process may not link a file by its descriptor: write named ones
        Failed,       ///< `*error` says why
    };

    /// Gives the unnamed file the name `name` of its folder, where nothing is at that name.
    Linked Link(const std::string& name, std::error_code* error);

    /// Puts the file at `name` of its folder in place of what is there: a named file is renamed over
    /// it; an unnamed one gets a temporary name first, which is then renamed over it. On failure,
    /// `*tempNameFailed` tells whether the temporary name could not be made (else the rename failed).
    /// It cannot know whether what it replaces is what the caller looked at.
    std::error_code Replace(const std::string& name, bool* tempNameFailed);

    /// Closes the descriptor, with the failure that the close reports (a late write error).
    std::error_code Close();

private:
    FileDescriptor m_fd;
    int m_folderFd = -1;
    std::string m_tempName; ///< the temporary name while it is the file's, else empty
};
} // namespace platform
