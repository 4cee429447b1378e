// The POSIX implementation of a file copy's data path (Linux: copy_file_range, SEEK_DATA and
// SEEK_HOLE, O_TMPFILE then linkat).
#include "platform/file_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform
{
namespace
{
constexpr std::uint64_t kToTheEnd = UINT64_MAX;

// Writes `length` bytes of `data` at `offset` of `out`.
std::error_code WriteAt(int out, const char* data, std::size_t length, std::uint64_t offset)
{
    std::size_t written = 0;
    while (written < length)
    {
        const ssize_t n =
            ::pwrite(out, data + written, length - written, static_cast<off_t>(offset + written));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}
} // namespace

FileData::FileData() = default;
FileData::~FileData() = default;

// A file without holes that fits the buffer is read whole before its copy is made: its first
// bytes, which tell whether it is a program, are then at hand, and its copy is written from the
// buffer. For the many small files of a large medium that is one read where a read of the first
// bytes and the kernel's copy were two calls, and less work for the kernel (bench/file_steps.cpp:
// 0.3 to 0.6 us less a file of 1 KiB).
void FileData::ReadIfSmall(int in, const FileStatus& status)
{
    m_read = -1;
    if (status.size > kBufferSize || status.allocated < status.size)
        return;
    if (!m_buffer)
        m_buffer.reset(new char[kBufferSize]);
    ssize_t got;
    do
        got = ::pread(in, m_buffer.get(), kBufferSize, 0);
    while (got < 0 && errno == EINTR);
    m_read = got;
}

std::error_code FileData::Copy(int in, int out, const FileStatus& status, CopiedBytes* watcher, Step* failed)
{
    m_watcher = watcher;
    m_reached = 0;
    m_reported = 0;
    const std::error_code error = CopyData(in, out, status, failed);
    if (!error && m_progress)
        m_progress->Written(m_reached);
    return error;
}

std::error_code FileData::CopyData(int in, int out, const FileStatus& status, Step* failed)
{
    const std::uint64_t expectedSize = status.size;
    if (m_read >= 0)
    {
        const auto got = static_cast<std::size_t>(m_read);
        if (m_watcher)
            m_watcher->Bytes(m_buffer.get(), got);
        if (const std::error_code error = WriteAt(out, m_buffer.get(), got, 0))
        {
            *failed = Step::Write;
            return error;
        }
        Reached(got);
        if (got == expectedSize)
            return {};
        return ReadWriteRange(in, out, got, kToTheEnd, failed);
    }
    if (expectedSize > 0 && status.allocated < expectedSize)
    {
        std::error_code error;
        if (CopySparse(in, out, expectedSize, failed, &error))
            return error;
    }
    std::error_code error;
    const std::uint64_t copied = KernelCopy(in, out, 0, expectedSize, failed, &error);
    if (error || (expectedSize > 0 && copied == expectedSize))
        return error;
    return ReadWriteRange(in, out, copied, kToTheEnd, failed);
}

// Copies up to `length` bytes at `offset` of `in` to the same offset of `out` with
// copy_file_range, unless the kernel cannot or the bytes are watched (they must pass through the
// buffer). Returns how many bytes it copied: fewer when the kernel cannot copy between these
// files, or `in` ends first; on a real failure, with `*error` and `*failed` set. ENOSYS turns the
// kernel's copy off for the files to come; EXDEV, EINVAL and EOPNOTSUPP concern these two only.
std::uint64_t FileData::KernelCopy(int in, int out, std::uint64_t offset, std::uint64_t length, Step* failed,
                                   std::error_code* error)
{
    off_t inOffset = static_cast<off_t>(offset);
    off_t outOffset = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    while (m_kernelCopy && !m_watcher && copied < length)
    {
        // With progress to tell, the kernel copies a step at a time.
        const std::uint64_t most = m_progress ? kProgressStep : std::uint64_t(1) << 30;
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, most));
        const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
        if (n > 0)
        {
            copied += static_cast<std::uint64_t>(n);
            Reached(static_cast<std::uint64_t>(outOffset));
            continue;
        }
        if (n == 0)
            break; // the file ends here
        if (errno == EINTR)
            continue;
        if (errno == ENOSYS)
            m_kernelCopy = false;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)
            break; // read and write instead
        *failed = Step::KernelCopy;
        *error = LastError();
        break;
    }
    return copied;
}

// Copies the data regions of `in` (as SEEK_DATA and SEEK_HOLE find them) to the same offsets of
// the empty `out`, then gives `out` the full `size`, so the holes stay holes. False, with nothing
// written, when the file system cannot tell data from holes; true otherwise, with `*error` and
// `*failed` set on failure.
bool FileData::CopySparse(int in, int out, std::uint64_t size, Step* failed, std::error_code* error)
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
            *failed = Step::Read;
            *error = LastError();
            return true;
        }
        off_t dataEnd = ::lseek(in, dataStart, SEEK_HOLE);
        if (dataEnd < 0)
        {
            *failed = Step::Read;
            *error = LastError();
            return true;
        }
        dataEnd = std::min<off_t>(dataEnd, static_cast<off_t>(size));
        if (dataEnd <= dataStart)
            break;
        // What a reader of the hole gets, and what the copy's hole holds.
        if (m_watcher)
            m_watcher->Zeros(static_cast<std::uint64_t>(dataStart - position));
        *error = CopyRange(in, out, static_cast<std::uint64_t>(dataStart),
                           static_cast<std::uint64_t>(dataEnd - dataStart), failed);
        if (*error)
            return true;
        position = dataEnd;
    }
    if (m_watcher && static_cast<std::uint64_t>(position) < size)
        m_watcher->Zeros(size - static_cast<std::uint64_t>(position));
    if (::ftruncate(out, static_cast<off_t>(size)) != 0)
    {
        *failed = Step::Write;
        *error = LastError();
    }
    else
        Reached(size);
    return true;
}

// Copies `length` bytes at `offset` of `in` to the same offset of `out`. A file that became
// shorter meanwhile is copied to its new end.
std::error_code FileData::CopyRange(int in, int out, std::uint64_t offset, std::uint64_t length, Step* failed)
{
    std::error_code error;
    const std::uint64_t copied = KernelCopy(in, out, offset, length, failed, &error);
    if (error || copied == length)
        return error;
    return ReadWriteRange(in, out, offset + copied, length - copied, failed);
}

// Copies through the buffer, with pread and pwrite, from `offset` of `in` to the same offset of
// `out`: `length` bytes, or fewer when `in` ends first (kToTheEnd: all that is left).
std::error_code FileData::ReadWriteRange(int in, int out, std::uint64_t offset, std::uint64_t length,
                                         Step* failed)
{
    if (!m_buffer)
        m_buffer.reset(new char[kBufferSize]);
    while (length > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferSize));
        const ssize_t got = ::pread(in, m_buffer.get(), want, static_cast<off_t>(offset));
        if (got == 0)
            return {};
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            *failed = Step::Read;
            return LastError();
        }
        if (m_watcher)
            m_watcher->Bytes(m_buffer.get(), static_cast<std::size_t>(got));
        if (const std::error_code error = WriteAt(out, m_buffer.get(), static_cast<std::size_t>(got), offset))
        {
            *failed = Step::Write;
            return error;
        }
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
        Reached(offset);
    }
    return {};
}

WholeFile::~WholeFile()
{
    if (m_fd.Valid())
        m_fd.Close();
    if (!m_tempName.empty())
        ::unlinkat(m_folderFd, m_tempName.c_str(), 0);
}

// O_TMPFILE: the file has no name until linkat gives it one, so a crash before that leaves
// nothing behind.
WholeFile::Opened WholeFile::OpenUnnamed(int folderFd, std::uint32_t mode, std::error_code* error)
{
    m_folderFd = folderFd;
    m_fd =
        FileDescriptor(::openat(folderFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (m_fd.Valid())
        return Opened::Yes;
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return Opened::NotSupported;
    // A folder removed meanwhile refuses unnamed files with EPERM, which would only puzzle the
    // user; a named file fails there with the telling reason.
    if (errno == EPERM || errno == ENOENT)
        return Opened::NotHere;
    *error = LastError();
    return Opened::Failed;
}

std::error_code WholeFile::OpenNamed(int folderFd, std::uint32_t mode)
{
    m_folderFd = folderFd;
    std::error_code error;
    std::string tempName;
    m_fd = FileDescriptor(CreateTempFileIn(folderFd, &tempName, &error, static_cast<mode_t>(mode)));
    if (m_fd.Valid())
        m_tempName = std::move(tempName);
    return error;
}

WholeFile::Linked WholeFile::Link(const std::string& name, std::error_code* error)
{
    if (::linkat(m_fd.Get(), "", m_folderFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return Linked::Yes;
    // Without the right to link by descriptor (older kernels want CAP_DAC_READ_SEARCH), the link
    // fails with ENOENT.
    if (errno == ENOENT || errno == EPERM)
        return Linked::NotSupported;
    if (errno == EEXIST)
        return Linked::Taken;
    *error = LastError();
    return Linked::Failed;
}

std::error_code WholeFile::Replace(const std::string& name, bool* tempNameFailed)
{
    *tempNameFailed = false;
    if (!m_tempName.empty())
    {
        if (::renameat(m_folderFd, m_tempName.c_str(), m_folderFd, name.c_str()) != 0)
            return LastError();
        m_tempName.clear();
        return {};
    }
    // Held before the file gets a temporary name, so that another copy never takes it for a
    // leftover. An unnamed file needs no lock: nothing of it can be left behind.
    ::flock(m_fd.Get(), LOCK_EX | LOCK_NB);
    std::string tempName;
    for (int attempt = 0;; ++attempt)
    {
        tempName = TempFileName();
        if (::linkat(m_fd.Get(), "", m_folderFd, tempName.c_str(), AT_EMPTY_PATH) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
        {
            *tempNameFailed = true;
            return LastError();
        }
    }
    if (::renameat(m_folderFd, tempName.c_str(), m_folderFd, name.c_str()) != 0)
    {
        const std::error_code error = LastError();
        ::unlinkat(m_folderFd, tempName.c_str(), 0);
        return error;
    }
    return {};
}

std::error_code WholeFile::Close()
{
    if (!m_fd.Valid())
        return std::error_code(EBADF, std::generic_category());
    return m_fd.Close() != 0 ? LastError() : std::error_code();
}
} // namespace platform
