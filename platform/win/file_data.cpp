// The Windows implementation of a file copy's data path: Windows copies between two open files
// only through the buffer (its own copy, CopyFileExW, works on names), and has no unnamed files, so
// every copy is written under a temporary name (locked while open) and renamed over its name.
// The holes of a sparse file are kept where the file system tells its allocated ranges (NTFS);
// elsewhere (Wine) they are written as zeros.
#include "platform/file_data.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/win/nt_file.h"

namespace platform
{
namespace
{
constexpr std::uint64_t kToTheEnd = UINT64_MAX;
} // namespace

FileData::FileData() = default;
FileData::~FileData() = default;

// A small file is read whole before its copy is made: its first bytes, which tell whether it is a
// program, are then at hand, and its copy is written from the buffer. Its allocation is not asked:
// NTFS keeps a small file inside its record and shows it as allocating nothing.
void FileData::ReadIfSmall(int in, const FileStatus& status)
{
    m_read = -1;
    if (status.size > kBufferSize)
        return;
    if (!m_buffer)
        m_buffer.reset(new char[kBufferSize]);
    std::size_t got = 0;
    if (!ReadAt(in, m_buffer.get(), kBufferSize, 0, &got))
        m_read = static_cast<std::int64_t>(got);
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
    if (m_read < 0)
    {
        std::error_code error;
        if (status.size > 0 && status.allocated < status.size && CopySparse(in, out, status.size, failed, &error))
            return error;
        return ReadWriteRange(in, out, 0, kToTheEnd, failed);
    }
    const auto got = static_cast<std::size_t>(m_read);
    if (m_watcher)
        m_watcher->Bytes(m_buffer.get(), got);
    if (const std::error_code error = WriteAllAt(out, m_buffer.get(), got, 0))
    {
        *failed = Step::Write;
        return error;
    }
    Reached(got);
    if (got == status.size)
        return {};
    return ReadWriteRange(in, out, got, kToTheEnd, failed);
}

// Copies the allocated ranges of `in` (FSCTL_QUERY_ALLOCATED_RANGES) to the same offsets of the
// empty `out`, made sparse, then gives `out` the full `size`, so the holes stay holes. False, with
// nothing written, when the file system cannot tell the ranges or make `out` sparse, or `in` has
// no hole; true otherwise, with `*error` and `*failed` set on failure.
bool FileData::CopySparse(int in, int out, std::uint64_t size, Step* failed, std::error_code* error)
{
    const HANDLE source = win::HandleOf(in);
    const HANDLE copy = win::HandleOf(out);
    if (source == INVALID_HANDLE_VALUE || copy == INVALID_HANDLE_VALUE)
        return false;
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges;
    FILE_ALLOCATED_RANGE_BUFFER query = {};
    query.Length.QuadPart = static_cast<LONGLONG>(size);
    for (;;)
    {
        FILE_ALLOCATED_RANGE_BUFFER found[64];
        DWORD got = 0;
        const bool whole = DeviceIoControl(source, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found,
                                           sizeof found, &got, nullptr) != 0;
        if (!whole && GetLastError() != ERROR_MORE_DATA)
            return false;
        const std::size_t count = got / sizeof found[0];
        ranges.insert(ranges.end(), found, found + count);
        if (whole || count == 0)
            break;
        const LONGLONG end = found[count - 1].FileOffset.QuadPart + found[count - 1].Length.QuadPart;
        query.Length.QuadPart -= end - query.FileOffset.QuadPart;
        query.FileOffset.QuadPart = end;
        if (query.Length.QuadPart <= 0)
            break;
    }
    // One range over the whole file: no hole (a compressed file shows less allocated than its size).
    if (ranges.size() == 1 && ranges[0].FileOffset.QuadPart == 0 &&
        static_cast<std::uint64_t>(ranges[0].Length.QuadPart) >= size)
        return false;
    DWORD got = 0;
    if (!DeviceIoControl(copy, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr))
        return false;
    std::uint64_t position = 0;
    for (const FILE_ALLOCATED_RANGE_BUFFER& range : ranges)
    {
        const std::uint64_t start = std::max<std::uint64_t>(static_cast<std::uint64_t>(range.FileOffset.QuadPart), position);
        const std::uint64_t end = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(range.FileOffset.QuadPart + range.Length.QuadPart), size);
        if (end <= start)
            continue;
        // What a reader of the hole gets, and what the copy's hole holds.
        if (m_watcher && start > position)
            m_watcher->Zeros(start - position);
        *error = ReadWriteRange(in, out, start, end - start, failed);
        if (*error)
            return true;
        position = end;
    }
    if (m_watcher && position < size)
        m_watcher->Zeros(size - position);
    if ((*error = SetSize(out, size)))
        *failed = Step::Write;
    else
        Reached(size);
    return true;
}

// Copies through the buffer from `offset` of `in` to the same offset of `out`: `length` bytes, or
// fewer when `in` ends first (kToTheEnd: all that is left).
std::error_code FileData::ReadWriteRange(int in, int out, std::uint64_t offset, std::uint64_t length,
                                         Step* failed)
{
    if (!m_buffer)
        m_buffer.reset(new char[kBufferSize]);
    while (length > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferSize));
        std::size_t got = 0;
        if (const std::error_code error = ReadAt(in, m_buffer.get(), want, offset, &got))
        {
            *failed = Step::Read;
            return error;
        }
        if (got == 0)
            return {};
        if (m_watcher)
            m_watcher->Bytes(m_buffer.get(), got);
        if (const std::error_code error = WriteAllAt(out, m_buffer.get(), got, offset))
        {
            *failed = Step::Write;
            return error;
        }
        offset += got;
        length -= got;
        Reached(offset);
    }
    return {};
}

WholeFile::~WholeFile()
{
    if (m_fd.Valid())
        m_fd.Close();
    if (!m_tempName.empty())
        RemoveBelow(m_folderFd, m_tempName, false);
}

WholeFile::Opened WholeFile::OpenUnnamed(int folderFd, std::uint32_t mode, std::error_code* error)
{
    m_folderFd = folderFd;
    m_fd = OpenUnnamedFile(folderFd, mode, error);
    if (m_fd.Valid())
        return Opened::Yes;
    if (*error == std::errc::operation_not_supported)
    {
        error->clear();
        return Opened::NotSupported;
    }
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
    // Only an unnamed file is linked in, and Windows makes none.
    const std::error_code linked = LinkOpenFile(m_fd.Get(), m_folderFd, name);
    if (!linked)
        return Linked::Yes;
    if (linked == std::errc::file_exists)
        return Linked::Taken;
    if (linked == std::errc::function_not_supported || linked == std::errc::operation_not_supported)
        return Linked::NotSupported;
    *error = linked;
    return Linked::Failed;
}

std::error_code WholeFile::Replace(const std::string& name, bool* tempNameFailed)
{
    *tempNameFailed = false;
    if (m_tempName.empty())
    {
        // A file without a name, which Windows does not make.
        *tempNameFailed = true;
        return std::error_code(EOPNOTSUPP, std::generic_category());
    }
    if (const std::error_code error = RenameBelow(m_folderFd, m_tempName, m_folderFd, name, RenameMode::Replace))
        return error;
    m_tempName.clear();
    return {};
}

std::error_code WholeFile::Close()
{
    if (!m_fd.Valid())
        return std::error_code(EBADF, std::generic_category());
    return m_fd.Close() != 0 ? LastError() : std::error_code();
}
} // namespace platform
