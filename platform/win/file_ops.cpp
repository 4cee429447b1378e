// The Windows implementation of the file-system primitives: folders made one level at a time with
// CreateDirectoryW or NtCreateFile below an open folder, atomic writes through a temporary file
// renamed over the name, and the texts of errno values as glibc words them.
#define _CRT_RAND_S
#include "platform/file_ops.h"

#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/win/nt_file.h"
#include "platform/win/text.h"

namespace platform
{
namespace
{
std::error_code Errno(int value) { return std::error_code(value, std::generic_category()); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the root of `path` that names no folder to be made: "C:/" (or "C:"), "//server/share/",
// "/"; 0 for a relative path.
std::size_t RootLength(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        // //server/share/
        std::size_t end = path.find_first_of("/\\", 2);
        if (end != std::string::npos)
            end = path.find_first_of("/\\", end + 1);
        return end == std::string::npos ? path.size() : end + 1;
    }
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

bool IsAbsolute(const std::string& path)
{
    return (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) ||
           (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

// The attributes of `path` (links followed), INVALID_FILE_ATTRIBUTES with `*error` set on failure.
DWORD AttributesOf(const std::string& path, std::error_code* error)
{
    std::wstring wide;
    if (!win::PathForWin32(path, &wide))
    {
        *error = win::IllegalNameError();
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        *error = win::LastWin32Error();
    return attributes;
}

bool IsDirectory(const std::string& path)
{
    std::error_code error;
    const DWORD attributes = AttributesOf(path, &error);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes the one folder `path`: an empty code, or why not (EEXIST when something is there).
std::error_code CreateOneFolder(const std::string& path)
{
    std::wstring wide;
    if (!win::PathForWin32(path, &wide))
        return win::IllegalNameError();
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return {};
    return win::LastWin32Error();
}

// The attribute that stands for `mode`: read-only without the owner's write bit.
ULONG AttributesFor(mode_t mode) { return (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY; }
} // namespace

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::_close(m_fd);
}

int FileDescriptor::Close()
{
    const int result = ::_close(m_fd);
    m_fd = -1;
    return result;
}

std::error_code LastError()
{
    return std::error_code(errno, std::generic_category());
}

std::string ErrnoText(int error)
{
    // glibc's words for the values that the file system gives, so that a message reads the same
    // on both systems (the C runtime of Windows has other words for some, and none for others).
    switch (error)
    {
    case 0: return "Success";
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case ENOEXEC: return "Exec format error";
    case EBADF: return "Bad file descriptor";
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENODEV: return "No such device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case ENFILE: return "Too many open files in system";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case ESPIPE: return "Illegal seek";
    case EROFS: return "Read-only file system";
    case EMLINK: return "Too many links";
    case EPIPE: return "Broken pipe";
    case ERANGE: return "Numerical result out of range";
    case EDEADLK: return "Resource deadlock avoided";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case EILSEQ: return "Invalid or incomplete multibyte or wide character";
    case ELOOP: return "Too many levels of symbolic links";
    case EOPNOTSUPP: return "Operation not supported";
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    case ETIMEDOUT: return "Connection timed out";
    case ETXTBSY: return "Text file busy";
    case EOVERFLOW: return "Value too large for defined data type";
    case ECANCELED: return "Operation canceled";
    default: return std::error_code(error, std::generic_category()).message();
    }
}

std::string DescribeFailure(const std::string& action, const std::string& path, std::error_code error)
{
    const std::string reason =
        error.category() == std::generic_category() ? ErrnoText(error.value()) : error.message();
    // Shown to people, who read Windows paths with backslashes; the program keeps '/' inside.
    return action + " " + NativePathText(path) + ": " + reason;
}

std::error_code MakeDirectory(const std::string& path)
{
    const std::error_code error = CreateOneFolder(path);
    if (!error)
        return {};
    if (error.value() == EEXIST && IsDirectory(path))
        return {};
    return error;
}

std::error_code MakeDirectories(const std::string& path, std::vector<std::string>* created)
{
    if (path.empty())
        return Errno(ENOENT);
    // Walk the levels below the root: each prefix that ends just before a separator (or at the
    // end) names one level. Repeated separators name no new level.
    std::size_t end = RootLength(path);
    if (end > 0)
        --end;
    while (end < path.size())
    {
        end = path.find_first_of("/\\", end + 1);
        if (end == std::string::npos)
            end = path.size();
        if (IsSeparator(path[end - 1]))
            continue;
        const std::string level = path.substr(0, end);
        std::error_code error;
        const DWORD attributes = AttributesOf(level, &error);
        if (attributes != INVALID_FILE_ATTRIBUTES)
        {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return Errno(ENOTDIR);
            continue;
        }
        if (error.value() != ENOENT)
            return error;
        error = CreateOneFolder(level);
        if (!error)
        {
            if (created)
                created->push_back(level);
            continue;
        }
        // Someone else may have made it since.
        if (error.value() == EEXIST && IsDirectory(level))
            continue;
        return error;
    }
    return {};
}

std::string TempFileName()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One state per thread: the copy names temporary files on several threads at once.
    static thread_local std::uint64_t s_state = 0;
    if (s_state == 0)
    {
        unsigned int high = 0, low = 0;
        if (rand_s(&high) == 0 && rand_s(&low) == 0)
            s_state = (static_cast<std::uint64_t>(high) << 32) | low;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        s_state ^= static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentThreadId();
    }
    s_state |= 1;

    std::string name = kTempFilePrefix;
    for (int i = 0; i < 6; ++i)
    {
        // xorshift64: cheap, and unpredictable enough for names that an exclusive create guards.
        s_state ^= s_state << 13;
        s_state ^= s_state >> 7;
        s_state ^= s_state << 17;
        name += kLetters[s_state % (sizeof kLetters - 1)];
    }
    return name;
}

namespace
{
// Holds the lock that tells a temporary file still written, and makes the descriptor.
int LockedDescriptor(HANDLE handle, std::error_code* error)
{
    // Held while the file is open, so that a later run can tell a leftover of a killed run from a
    // file that another process is still writing.
    win::LockExclusive(handle);
    return win::DescriptorOf(handle, error);
}
} // namespace

int CreateTempFileBeside(const std::string& path, std::string* tempPath, std::error_code* error, mode_t mode)
{
    const auto slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        *tempPath = folder + TempFileName();
        std::wstring wide;
        if (!win::PathForWin32(*tempPath, &wide))
        {
            *error = win::IllegalNameError();
            return -1;
        }
        const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, win::kShareAll,
                                          nullptr, CREATE_NEW, AttributesFor(mode) | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return LockedDescriptor(handle, error);
        *error = win::LastWin32Error();
        if (error->value() != EEXIST)
            return -1;
    }
    return -1;
}

int CreateTempFileIn(int folderFd, std::string* tempName, std::error_code* error, mode_t mode)
{
    const HANDLE folder = win::HandleOf(folderFd, error);
    if (folder == INVALID_HANDLE_VALUE)
        return -1;
    win::RelativeOpen how;
    how.access = win::kWriteAccess;
    how.disposition = FILE_CREATE;
    how.options = FILE_NON_DIRECTORY_FILE;
    how.attributes = AttributesFor(mode);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        *tempName = TempFileName();
        std::wstring wide;
        win::ToWide(*tempName, &wide);
        const HANDLE handle = win::OpenRelative(folder, wide, how, error);
        if (handle != INVALID_HANDLE_VALUE)
            return LockedDescriptor(handle, error);
        if (error->value() != EEXIST)
            return -1;
    }
    return -1;
}


std::error_code WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode)
{
    // The folder is opened by its path, and the file written in it as WriteFileAtomicallyAt does.
    const auto slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return Errno(EISDIR);
    std::error_code error;
    const FileDescriptor folderFd = OpenPath(folder, OpenAs::Folder, &error);
    if (!folderFd.Valid())
        return error;
    return WriteFileAtomicallyAt(folderFd.Get(), name, contents, mode);
}

std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& contents,
                                      mode_t mode)
{
    return WriteFileAtomicallyAt(folderFd, name, [&contents](const ContentsSink& sink) { sink(contents); }, mode);
}

std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name,
                                      const std::function<void(const ContentsSink& sink)>& write, mode_t mode)
{
    std::wstring checked;
    if (const std::error_code error = win::LevelName(name, &checked))
        return error;
    std::string tempName;
    std::error_code error;
    const int fd = CreateTempFileIn(folderFd, &tempName, &error);
    if (fd < 0)
        return error;
    // The pieces are gathered into blocks of 64 KiB, each written at once at the end of the file.
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock);
    std::uint64_t offset = 0;
    const auto put = [&](const char* data, std::size_t size)
    {
        error = WriteAllAt(fd, data, size, offset);
        offset += size;
    };
    const ContentsSink sink = [&](std::string_view piece)
    {
        if (error)
            return;
        if (block.size() + piece.size() > kBlock)
        {
            put(block.data(), block.size());
            block.clear();
        }
        if (!error && piece.size() >= kBlock)
            put(piece.data(), piece.size());
        else if (!error)
            block.append(piece);
    };
    write(sink);
    if (!error)
        put(block.data(), block.size());
    if (!error)
        error = SetPermissions(fd, mode);
    if (!error)
        error = Flush(fd);
    if (::_close(fd) != 0 && !error)
        error = LastError();
    if (!error)
        error = RenameBelow(folderFd, tempName, folderFd, name, RenameMode::Replace);
    if (error)
        RemoveBelow(folderFd, tempName, false);
    return error;
}

namespace
{
class FileErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "ferrule-file"; }
    std::string message(int) const override { return "a symbolic link, not followed"; }
};
} // namespace

std::error_code LinkNotFollowedError()
{
    static const FileErrorCategory s_category;
    return std::error_code(1, s_category);
}

FolderAt MakeFolderAt(int parentFd, const std::string& name)
{
    FolderAt folder;
    const HANDLE parent = win::HandleOf(parentFd, &folder.error);
    if (parent == INVALID_HANDLE_VALUE)
        return folder;
    std::wstring wide;
    if ((folder.error = win::LevelName(name, &wide)))
        return folder;
    if (wide.empty())
    {
        folder.error = Errno(EEXIST);
        return folder;
    }
    win::RelativeOpen how;
    how.access = win::kFolderAccess | READ_CONTROL;
    how.disposition = FILE_CREATE;
    how.options = FILE_DIRECTORY_FILE;
    HANDLE handle = win::OpenRelative(parent, wide, how, &folder.error);
    if (handle != INVALID_HANDLE_VALUE)
        folder.made = true;
    else if (folder.error.value() != EEXIST)
        return folder;
    else
    {
        // Something is there: opened as itself, a link not followed.
        how.disposition = FILE_OPEN;
        how.options = 0;
        handle = win::OpenRelative(parent, wide, how, &folder.error);
        if (handle == INVALID_HANDLE_VALUE)
            return folder;
        FILE_BASIC_INFO basic = {};
        const bool known = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
        if (!known || win::IsLink(handle) || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            folder.error = !known                  ? win::LastWin32Error()
                           : win::IsLink(handle) ? LinkNotFollowedError()
                                                   : Errno(ENOTDIR);
            CloseHandle(handle);
            return folder;
        }
    }
    folder.fd = win::DescriptorOf(handle, &folder.error);
    return folder;
}

PlaceFolder OpenFolderBelowPlace(const std::string& place, const std::string& relative,
                                 std::vector<std::string>* created)
{
    PlaceFolder folder;
    folder.failed = place;
    if (!IsAbsolute(place))
    {
        folder.error = Errno(ENOENT);
        return folder;
    }
    folder.error = MakeDirectories(place, created);
    if (folder.error)
        return folder;
    folder.fd = OpenPath(place, OpenAs::Folder, &folder.error);
    if (!folder.fd.Valid())
        return folder;
    std::string path = place;
    while (path.size() > RootLength(path) && IsSeparator(path.back()))
        path.pop_back();
    for (const std::string& level : NamedLevels(relative))
    {
        path += (IsSeparator(path.back()) ? "" : "/") + level;
        if (level == "..")
        {
            folder.fd = FileDescriptor();
            folder.failed = path;
            folder.error = std::make_error_code(std::errc::invalid_argument);
            return folder;
        }
        const FolderAt made = MakeFolderAt(folder.fd.Get(), level);
        if (made.made && created)
            created->push_back(path);
        folder.fd = FileDescriptor(made.fd);
        if (!folder.fd.Valid())
        {
            folder.failed = path;
            folder.error = made.error;
            return folder;
        }
    }
    folder.failed.clear();
    folder.error = {};
    return folder;
}

bool PathOfDescriptor(int fd, std::string* path)
{
    const HANDLE handle = win::HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // A file whose name is removed keeps it until its last open is closed: it has lost its place.
    FILE_STANDARD_INFO standard = {};
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending)
        return false;
    std::wstring buffer;
    if (!win::FinalPathOf(handle, &buffer))
        return false;
    std::string found = win::ProgramPath(buffer);
    if (!IsAbsolute(found))
        return false;
    // A volume's root ends in a separator ("D:/"): without it the paths below it are the root, '/'
    // and the rest, as for any other folder.
    if (IsSeparator(found.back()))
        found.pop_back();
    *path = std::move(found);
    return true;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder)
{
    // Names compare without case, as NTFS and Windows' other file systems compare them.
    std::wstring widePath, wideFolder;
    if (!win::ToWide(path, &widePath) || !win::ToWide(folder, &wideFolder) || wideFolder.empty() ||
        widePath.size() < wideFolder.size())
        return false;
    if (CompareStringOrdinal(widePath.c_str(), static_cast<int>(wideFolder.size()), wideFolder.c_str(),
                             static_cast<int>(wideFolder.size()), TRUE) != CSTR_EQUAL)
        return false;
    return widePath.size() == wideFolder.size() || wideFolder.back() == L'/' || widePath[wideFolder.size()] == L'/';
}

mode_t CurrentUmask()
{
    // Windows has no umask: a new file's access comes from its folder's inherited ACL.
    return 0;
}
} // namespace platform
