// File-system primitives: folder creation, atomic file writes and modes.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/path_rules.h"

namespace platform
{
namespace
{
bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes `fd`, keeping the first error seen.
void CloseKeepingError(int fd, std::error_code* error)
{
    if (::close(fd) != 0 && !*error)
        *error = LastError();
}
} // namespace

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileDescriptor::Close()
{
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
}

std::error_code LastError()
{
    return std::error_code(errno, std::generic_category());
}

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string DescribeFailure(const std::string& action, const std::string& path, std::error_code error)
{
    return action + " " + path + ": " + error.message();
}

std::error_code MakeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const std::error_code error = LastError();
    if (error.value() == EEXIST && IsDirectory(path))
        return {};
    return error;
}

std::error_code MakeDirectories(const std::string& path, std::vector<std::string>* created)
{
    if (path.empty())
        return std::error_code(ENOENT, std::generic_category());

    // Walk the levels from the top: each prefix that ends just before a separator (or at the
    // end) names one level. Repeated separators name no new level.
    std::size_t end = 0;
    while (end < path.size())
    {
        end = path.find('/', end + 1);
        if (end == std::string::npos)
            end = path.size();
        if (path[end - 1] == '/')
            continue;
        const std::string level = path.substr(0, end);

        struct stat st;
        if (::stat(level.c_str(), &st) == 0)
        {
            if (!S_ISDIR(st.st_mode))
                return std::error_code(ENOTDIR, std::generic_category());
            continue;
        }
        if (errno != ENOENT)
            return LastError();
        if (::mkdir(level.c_str(), 0777) == 0)
        {
            if (created)
                created->push_back(level);
            continue;
        }
        // Someone else may have made it since the stat.
        const std::error_code error = LastError();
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
    if (s_state == 0 && ::getrandom(&s_state, sizeof s_state, GRND_NONBLOCK) != sizeof s_state)
        s_state = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                  static_cast<std::uint64_t>(::time(nullptr));
    s_state |= 1;

    std::string name = kTempFilePrefix;
    for (int i = 0; i < 6; ++i)
    {
        // xorshift64: cheap, and unpredictable enough for names that O_EXCL guards anyway.
        s_state ^= s_state << 13;
        s_state ^= s_state >> 7;
        s_state ^= s_state << 17;
        name += kLetters[s_state % (sizeof kLetters - 1)];
    }
    return name;
}

namespace
{
// Opens a new file named `folder` + TempFileName(), relative to `folderFd`.
int CreateTempFile(int folderFd, const std::string& folder, std::string* name, std::error_code* error,
                   mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        *name = folder + TempFileName();
        const int fd =
            ::openat(folderFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
        {
            // Held while the file is open, so that a later run can tell a leftover of a killed
            // run from a file that another process is still writing.
            ::flock(fd, LOCK_EX | LOCK_NB);
            *error = {};
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    *error = LastError();
    return -1;
}
} // namespace

int CreateTempFileBeside(const std::string& path, std::string* tempPath, std::error_code* error, mode_t mode)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return CreateTempFile(AT_FDCWD, folder, tempPath, error, mode);
}

int CreateTempFileIn(int folderFd, std::string* tempName, std::error_code* error, mode_t mode)
{
    return CreateTempFile(folderFd, std::string(), tempName, error, mode);
}

namespace
{
// Writes `size` bytes at `data` to `fd`; the failure.
std::error_code WriteAll(int fd, const char* data, std::size_t left)
{
    while (left > 0)
    {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0)
        {
            if (errno != EINTR)
                return LastError();
            continue;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

// Gives the new file open as `fd` `mode`, flushes and closes it, unless `error` is set already
// (it is closed all the same).
std::error_code FinishAndClose(int fd, std::error_code error, mode_t mode)
{
    if (!error && ::fchmod(fd, mode) != 0)
        error = LastError();
    if (!error && ::fsync(fd) != 0)
        error = LastError();
    CloseKeepingError(fd, &error);
    return error;
}

// Writes `contents` to the new file open as `fd`, gives it `mode`, flushes and closes it.
std::error_code FillAndClose(int fd, const std::string& contents, mode_t mode)
{
    return FinishAndClose(fd, WriteAll(fd, contents.data(), contents.size()), mode);
}

// Renames the temporary file `tempName` of the folder open as `folderFd` to `name` unless `error`
// is set; removes it when that or the rename fails.
std::error_code RenameInto(int folderFd, const std::string& tempName, const std::string& name, std::error_code error)
{
    if (!error && ::renameat(folderFd, tempName.c_str(), folderFd, name.c_str()) != 0)
        error = LastError();
    if (error)
        ::unlinkat(folderFd, tempName.c_str(), 0);
    return error;
}
} // namespace

std::error_code WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode)
{
    std::string tempPath;
    std::error_code error;
    const int fd = CreateTempFileBeside(path, &tempPath, &error);
    if (fd < 0)
        return error;
    error = FillAndClose(fd, contents, mode);
    if (!error && ::rename(tempPath.c_str(), path.c_str()) != 0)
        error = LastError();
    if (error)
        ::unlink(tempPath.c_str());
    return error;
}

std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& contents,
                                      mode_t mode)
{
    std::string tempName;
    std::error_code error;
    const int fd = CreateTempFileIn(folderFd, &tempName, &error);
    if (fd < 0)
        return error;
    return RenameInto(folderFd, tempName, name, FillAndClose(fd, contents, mode));
}

std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name,
                                      const std::function<void(const ContentsSink& sink)>& write, mode_t mode)
{
    std::string tempName;
    std::error_code error;
    const int fd = CreateTempFileIn(folderFd, &tempName, &error);
    if (fd < 0)
        return error;
    // The pieces are gathered into blocks of 64 KiB, each written at once.
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock);
    const ContentsSink sink = [&](std::string_view piece)
    {
        if (error)
            return;
        if (block.size() + piece.size() > kBlock)
        {
            error = WriteAll(fd, block.data(), block.size());
            block.clear();
        }
        if (!error && piece.size() >= kBlock)
            error = WriteAll(fd, piece.data(), piece.size());
        else if (!error)
            block.append(piece);
    };
    write(sink);
    if (!error)
        error = WriteAll(fd, block.data(), block.size());
    return RenameInto(folderFd, tempName, name, FinishAndClose(fd, error, mode));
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
    if (::mkdirat(parentFd, name.c_str(), 0777) == 0)
        folder.made = true;
    else if (errno != EEXIST)
    {
        folder.error = LastError();
        return folder;
    }
    folder.fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd >= 0)
        return folder;
    folder.error = LastError();
    // O_NOFOLLOW refuses a link with ELOOP; with O_DIRECTORY some kernels say ENOTDIR first.
    struct stat st;
    if ((errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        folder.error = LinkNotFollowedError();
    return folder;
}

PlaceFolder OpenFolderBelowPlace(const std::string& place, const std::string& relative,
                                 std::vector<std::string>* created)
{
    PlaceFolder folder;
    folder.failed = place;
    if (place.empty() || place[0] != '/')
    {
        folder.error = std::error_code(ENOENT, std::generic_category());
        return folder;
    }
    folder.error = MakeDirectories(place, created);
    if (folder.error)
        return folder;
    folder.fd = FileDescriptor(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.fd.Valid())
    {
        folder.error = LastError();
        return folder;
    }
    std::string path = place;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const std::string& level : NamedLevels(relative))
    {
        path += (path == "/" ? "" : "/") + level;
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
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(256, '\0');
    for (;;)
    {
        const ssize_t length = ::readlink(link.c_str(), &buffer[0], buffer.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < buffer.size())
        {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Anything but an absolute path ("pipe:[...]", "anon_inode:...", a file that was removed
    // and now reads "... (deleted)" is still absolute, but has lost its place) cannot be judged.
    constexpr const char kDeleted[] = " (deleted)";
    constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (buffer.empty() || buffer[0] != '/')
        return false;
    if (buffer.size() > kDeletedLength &&
        buffer.compare(buffer.size() - kDeletedLength, kDeletedLength, kDeleted) == 0)
    {
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0)
            return false;
    }
    *path = std::move(buffer);
    return true;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

mode_t CurrentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status))
        {
            if (std::strncmp(line, "Umask:", 6) == 0)
            {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            }
        }
        std::fclose(status);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace platform
