// The POSIX implementation of the file-system seam (Linux: O_PATH, O_TMPFILE, renameat2).
#include "platform/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>

namespace platform
{
namespace
{
// Tests the file-type bits of `st_mode` one kind at a time; a mode that matches none of the tests
// gives Unknown.
FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::File;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISLNK(mode))
        return FileKind::Link;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISCHR(mode))
        return FileKind::CharDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    return FileKind::Unknown;
}

// Maps a readdir `d_type` to FileKind. DT_UNKNOWN, which some file systems give for every entry,
// falls to the default and gives Unknown, so the caller must ask StatusBelow.
FileKind KindOfEntryType(unsigned char type)
{
    switch (type)
    {
    case DT_REG: return FileKind::File;
    case DT_DIR: return FileKind::Folder;
    case DT_LNK: return FileKind::Link;
    case DT_FIFO: return FileKind::Fifo;
    case DT_SOCK: return FileKind::Socket;
    case DT_CHR: return FileKind::CharDevice;
    case DT_BLK: return FileKind::BlockDevice;
    default: return FileKind::Unknown;
    }
}

void Fill(const struct stat& st, FileStatus* status)
{
    status->kind = KindOfMode(st.st_mode);
    // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file-type
    // bits.
    status->permissions = st.st_mode & 07777;
    status->size = static_cast<std::uint64_t>(st.st_size);
    // `st_blocks` counts 512-byte units whatever the file system's block size: 8 blocks give 4096
    // bytes, and a file with holes can give less than `size`.
    status->allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    status->identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    status->owner = st.st_uid;
    status->group = st.st_gid;
    status->links = st.st_nlink;
    status->modifiedSeconds = st.st_mtim.tv_sec;
    status->modifiedNanoseconds = st.st_mtim.tv_nsec;
    status->changedSeconds = st.st_ctim.tv_sec;
    status->changedNanoseconds = st.st_ctim.tv_nsec;
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOCTTY keeps a terminal opened
// for reading from becoming the controlling terminal.
int FlagsOf(OpenAs as)
{
    switch (as)
    {
    case OpenAs::Folder: return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    case OpenAs::Reading: return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    case OpenAs::Reference: return O_PATH | O_CLOEXEC;
    }
    // Reached only for a value outside the enum, so the function never ends without a value.
    return O_RDONLY | O_CLOEXEC;
}

// Reads errno at once after the failing call, before anything else can change it. On success it
// clears `*error`, so a caller may test either the descriptor or the code. A negative `fd` yields
// an invalid FileDescriptor.
FileDescriptor Opened(int fd, std::error_code* error)
{
    if (fd < 0)
        *error = LastError();
    else
        error->clear();
    return FileDescriptor(fd);
}

// For calls that return 0 on success and -1 with errno set otherwise.
std::error_code Checked(int rc) { return rc == 0 ? std::error_code() : LastError(); }
} // namespace

std::error_code StatusOf(int fd, FileStatus* status)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return LastError();
    Fill(st, status);
    return {};
}

std::error_code StatusBelow(int folderFd, const std::string& name, FileStatus* status)
{
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link at `name` describe itself, as FileKind::Link.
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    Fill(st, status);
    return {};
}

std::error_code StatusOfPath(const std::string& path, FileStatus* status, bool followLast)
{
    struct stat st;
    // stat follows every link; lstat follows all but the last level.
    if ((followLast ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return LastError();
    Fill(st, status);
    return {};
}

FileDescriptor OpenBelow(int folderFd, const std::string& name, OpenAs as, Links links, std::error_code* error)
{
    // O_NOFOLLOW acts only on the last level of a name. Since `name` is one level below
    // `folderFd`, that is the whole lookup.
    const int flags = FlagsOf(as) | (links == Links::Refuse ? O_NOFOLLOW : 0);
    return Opened(::openat(folderFd, name.c_str(), flags), error);
}

FileDescriptor OpenPath(const std::string& path, OpenAs as, std::error_code* error)
{
    // No O_NOFOLLOW here, so every link on the path is followed.
    return Opened(::open(path.c_str(), FlagsOf(as)), error);
}

// F_DUPFD_CLOEXEC sets close-on-exec in the same step as the duplicate. The copy shares the file
// position and status flags of `fd`.
FileDescriptor Duplicate(int fd, std::error_code* error) { return Opened(::fcntl(fd, F_DUPFD_CLOEXEC, 0), error); }

std::error_code ListFolder(int folderFd, std::vector<FolderEntry>* entries)
{
    // Each entry is pushed as it is read, so entries read before a failure stay in `*entries`.
    return ListFolder(folderFd, [entries](const char* name, FileKind kind) { entries->push_back({name, kind}); });
}

std::error_code RemoveBelow(int folderFd, const std::string& name, bool folder)
{
    // With AT_REMOVEDIR unlinkat acts as rmdir and refuses a folder that is not empty. Without it
    // a folder is refused, and a link is removed, not followed.
    return Checked(::unlinkat(folderFd, name.c_str(), folder ? AT_REMOVEDIR : 0));
}

std::error_code RemoveOwnFileBelow(int folderFd, const std::string& name)
{
    // POSIX lets the file of a running program be unlinked, so a plain removal is enough.
    return RemoveBelow(folderFd, name, false);
}

std::error_code RenameBelow(int fromFolderFd, const std::string& from, int toFolderFd, const std::string& to,
                            RenameMode mode)
{
    // Plain renameat has no flags. Only NoReplace and Exchange need renameat2, which fails rather
    // than emulating them where the file system cannot.
    if (mode == RenameMode::Replace)
        return Checked(::renameat(fromFolderFd, from.c_str(), toFolderFd, to.c_str()));
    const unsigned flags = mode == RenameMode::NoReplace ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    return Checked(::renameat2(fromFolderFd, from.c_str(), toFolderFd, to.c_str(), flags));
}

std::error_code LinkOpenFile(int fd, int folderFd, const std::string& name)
{
    // AT_EMPTY_PATH with an empty name links the file that `fd` itself refers to. linkat never
    // replaces an existing name, hence EEXIST.
    return Checked(::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH));
}

FileDescriptor OpenUnnamedFile(int folderFd, std::uint32_t mode, std::error_code* error)
{
    // O_TMPFILE with "." makes an unnamed regular file in the folder. It must be opened for
    // writing; `mode` is reduced by the umask.
    return Opened(::openat(folderFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode)), error);
}

std::error_code ReadLinkBelow(int folderFd, const std::string& name, std::string* target)
{
    // readlinkat neither ends the text with a NUL nor reports truncation. A result that fills the
    // buffer may therefore be cut, and the loop retries with double the size. From 256 bytes the
    // buffer doubles to 1 MiB, then once more to 2 MiB; a 2 MiB result still full gives
    // ENAMETOOLONG.
    std::string buffer(256, '\0');
    for (;;)
    {
        const ssize_t length = ::readlinkat(folderFd, name.c_str(), &buffer[0], buffer.size());
        if (length < 0)
            return LastError();
        if (static_cast<std::size_t>(length) < buffer.size())
        {
            buffer.resize(static_cast<std::size_t>(length));
            *target = std::move(buffer);
            return {};
        }
        if (buffer.size() > (1u << 20))
            return std::error_code(ENAMETOOLONG, std::generic_category());
        buffer.resize(buffer.size() * 2);
    }
}

std::error_code CheckReadable(int folderFd, const std::string& name)
{
    // AT_EACCESS checks with the effective ids; without it faccessat uses the real ones. A link at
    // `name` is followed.
    return Checked(::faccessat(folderFd, name.c_str(), R_OK, AT_EACCESS));
}

std::error_code ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, std::size_t* got)
{
    for (;;)
    {
        // pread leaves the descriptor's position alone. EINTR is retried, and 0 means end of file.
        const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0)
        {
            *got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR)
            return LastError();
    }
}

std::error_code ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got)
{
    for (;;)
    {
        // Unlike ReadAt, read advances the descriptor's position.
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
        {
            *got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR)
            return LastError();
    }
}

std::error_code WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size)
    {
        // Writing at `offset + written` resumes a short write where it stopped. A write of 0 bytes
        // with data left would loop forever, so it is reported as EIO.
        const ssize_t n = ::pwrite(fd, bytes + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (n == 0)
            return std::error_code(EIO, std::generic_category());
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code SetPermissions(int fd, std::uint32_t permissions)
{
    return Checked(::fchmod(fd, static_cast<mode_t>(permissions)));
}

std::error_code SetSize(int fd, std::uint64_t size) { return Checked(::ftruncate(fd, static_cast<off_t>(size))); }

std::error_code SetModifiedTime(int fd, const FileStatus& from)
{
    // `times[0]` is the access time, which UTIME_OMIT leaves unchanged; `times[1]` is the
    // modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {from.modifiedSeconds, from.modifiedNanoseconds}};
    return Checked(::futimens(fd, times));
}

std::error_code Flush(int fd) { return Checked(::fsync(fd)); }

std::uint32_t EffectiveUser() { return ::geteuid(); }

std::string NotARegularFileReason(FileKind kind)
{
    switch (kind)
    {
    case FileKind::Fifo: return "not a regular file: a FIFO";
    case FileKind::Socket: return "not a regular file: a socket";
    case FileKind::CharDevice: return "not a regular file: a character device";
    case FileKind::BlockDevice: return "not a regular file: a block device";
    default: return "not a regular file";
    }
}
} // namespace platform

// The uninstaller's removal
namespace platform
{
FileDescriptor OpenPath(const std::string& path, OpenAs as, Links last, std::error_code* error)
{
    // O_NOFOLLOW acts only on the last level; every earlier link in `path` is still followed.
    const int flags = FlagsOf(as) | (last == Links::Refuse ? O_NOFOLLOW : 0);
    return Opened(::open(path.c_str(), flags), error);
}

std::error_code ReadLinkPath(const std::string& path, std::string* target)
{
    // With AT_FDCWD a relative `path` is resolved from the working folder, and an absolute one as
    // it stands.
    return ReadLinkBelow(AT_FDCWD, path, target);
}

FileDescriptor OpenParentFolder(int folderFd, std::error_code* error)
{
    // The kernel resolves ".." from where the open folder is now, not from any path. At the root,
    // ".." is the root itself.
    return OpenBelow(folderFd, "..", OpenAs::Folder, Links::Follow, error);
}
} // namespace platform

// Users, programs and resolved paths, for the installation's record, its entries and the medium

namespace platform
{
std::string UserName(std::uint32_t user)
{
    // getpwuid_r reports ERANGE when the buffer is too small. Sizes double from 16 KiB up to 1
    // MiB; an ERANGE at 1 MiB gives an empty name, as does a missing entry (error 0, `found`
    // null).
    std::vector<char> buffer(16384);
    for (;;)
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error =
            ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20))
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr ? std::string(found->pw_name) : std::string();
    }
}

// access checks with the real ids, not the effective ones.
std::error_code CheckRunnablePath(const std::string& path) { return Checked(::access(path.c_str(), X_OK)); }

std::error_code ResolvePath(const std::string& path, std::string* resolved)
{
    // With a null buffer realpath allocates the result with malloc, so it is copied and then
    // freed.
    char* full = ::realpath(path.c_str(), nullptr);
    if (full == nullptr)
        return LastError();
    *resolved = full;
    std::free(full);
    return {};
}
} // namespace platform

// The tree copy: a file reopened for reading, the leftovers' locks, the free space of a
// destination.

namespace platform
{
std::error_code ListFolder(int folderFd, const std::function<void(const char* name, FileKind kind)>& each)
{
    // A duplicate needs only the right to read the folder (opening "." again would need the right
    // to search it too). It shares the position of `folderFd`, which is rewound first.
    const int readFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    // On success fdopendir owns `readFd`, and closedir closes it. `readFd` is closed here only
    // when fdopendir failed.
    DIR* dir = readFd < 0 ? nullptr : ::fdopendir(readFd);
    if (dir == nullptr)
    {
        const std::error_code error = LastError();
        if (readFd >= 0)
            ::close(readFd);
        return error;
    }
    ::rewinddir(dir);
    std::error_code error;
    for (;;)
    {
        // readdir returns null both at the end and on failure. Zeroing errno first is the only way
        // to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
        {
            if (errno != 0)
                error = LastError();
            break;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; other names that begin with a dot are listed.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        each(name, KindOfEntryType(entry->d_type));
    }
    ::closedir(dir);
    return error;
}

FileDescriptor ReopenForReading(int fd, std::error_code* error)
{
    // Opening /proc/self/fd/N follows the kernel's link to the file itself. An O_PATH descriptor
    // thus gains read access without its name being looked up again. This fails where /proc is not
    // mounted.
    const std::string reopen = "/proc/self/fd/" + std::to_string(fd);
    return Opened(::open(reopen.c_str(), FlagsOf(OpenAs::Reading)), error);
}

std::error_code TryLockExclusive(int fd)
{
    // LOCK_NB gives EWOULDBLOCK instead of waiting. A flock lock belongs to the open file, so
    // descriptors duplicated from it share the lock.
    return Checked(::flock(fd, LOCK_EX | LOCK_NB));
}

std::error_code FreeRoomAt(const std::string& path, FreeRoom* room)
{
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0)
        return LastError();
    // `f_bavail` counts blocks of `f_frsize` and excludes blocks reserved for the superuser. A
    // zero `f_frsize` falls back to `f_bsize`. For example, 1000 blocks of 4096 bytes give
    // 4,096,000 bytes.
    room->blockSize = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    room->available = static_cast<std::uint64_t>(fs.f_bavail) * room->blockSize;
    return {};
}
} // namespace platform

// The checker and the wizard's start-up
namespace platform
{
std::error_code CheckEnterablePath(const std::string& path)
{
    // O_PATH | O_DIRECTORY opens without needing read permission and gives ENOTDIR for a
    // non-folder. access then tests search permission for the real user. The descriptor is closed
    // on return.
    FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return LastError();
    return Checked(::access(path.c_str(), X_OK));
}

std::error_code CurrentFolder(std::string* path)
{
    std::vector<char> buffer(4096);
    // getcwd gives ERANGE when the buffer is too short. Sizes double from 4 KiB to 1 MiB, and an
    // ERANGE at 1 MiB is returned.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return LastError();
        buffer.resize(buffer.size() * 2);
    }
    *path = buffer.data();
    return {};
}
} // namespace platform
