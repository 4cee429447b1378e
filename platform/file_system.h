// The file-system seam: the primitives that every part of the installer uses for work below a
// folder that it opened. A folder or file is held as a FileDescriptor (file_ops.h), the one owning
// descriptor type; everything below it is reached one level at a time, by name, relative to it.
// The POSIX implementation is file_system.cpp; no code outside platform/ makes these calls itself.
// Names are byte strings of one level (no '/'), unless a function says otherwise.
// The Windows implementation is win/file_system.cpp: a descriptor is a C runtime descriptor that
// owns the file's HANDLE; a name below a folder is opened with NtCreateFile relative to the
// folder's handle, and compares without case; a name that is "..", holds '\\' or ':' (which would
// name a level, a drive or a stream) or is not UTF-8 is refused with EINVAL or EILSEQ; a "link" is
// a symbolic link or a junction (a name-surrogate reparse point), and another reparse point (a
// placeholder of a cloud file, a deduplicated file) is opened as the file it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace platform
{
/// Which file an open descriptor or a name is: equal identities are the same file, as long as
/// both were taken while it existed. On Windows: the volume's serial number and the file's index.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

/// What kind of entry a name or a descriptor is.
enum class FileKind
{
    Unknown, ///< the file system did not say (a listing on some file systems)
    File,
    Folder,
    Link,
    Fifo,
    Socket,
    CharDevice,
    BlockDevice,
};

/// What the file system says of a file at one moment.
struct FileStatus
{
    FileKind kind = FileKind::Unknown;
    /// The mode bits 07777. On Windows made from the attributes: a folder 0755, a link 0777, a file
    /// 0644, with 0111 when its name ends in .exe, .com, .bat or .cmd (any case), less 0222 when it
    /// is read-only.
    std::uint32_t permissions = 0;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;   ///< bytes allocated on disk (less than size for a file with holes)
    FileIdentity identity;
    /// The owning user's id. On Windows: EffectiveUser() when the owner is this process's user, 0
    /// for the Administrators group, SYSTEM or TrustedInstaller (the owners of what an elevated
    /// process or the system makes), else the owner's relative id (the last part of its SID);
    /// 4294967294 when the owner cannot be read.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;       ///< 0 on Windows
    std::uint64_t links = 0;       ///< the number of hard links
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0; ///< the last change of the inode (ctime)
    std::int64_t changedNanoseconds = 0;
};

/// The status of the file open as `fd`. It cannot know whether the file changes just after.
std::error_code StatusOf(int fd, FileStatus* status);

/// The status of the entry `name` of the folder open as `folderFd`, without following a symbolic
/// link (a link gives FileKind::Link). It cannot know whether the entry is replaced just after.
std::error_code StatusBelow(int folderFd, const std::string& name, FileStatus* status);

/// The status of `path`, by path: following every link when `followLast`, else all but the last.
/// For places named by the user or the system, never for anything below a folder we opened.
std::error_code StatusOfPath(const std::string& path, FileStatus* status, bool followLast);

/// How a file or folder is opened.
enum class OpenAs
{
    Folder,    ///< for listing and for opening below it (read-only, must be a folder)
    Reading,   ///< read-only, without waiting (a FIFO or a device in its place does not block
               ///< the open) and without taking a terminal
    Reference, ///< only to learn what it is and to open below it: nothing is read (O_PATH; on
               ///< Windows the right to read the attributes and the security descriptor)
};

/// Whether a symbolic link at the name opened is followed.
enum class Links
{
    Refuse, ///< a link gives ELOOP (or ENOTDIR for a folder), whatever it leads to
    Follow, ///< a link is followed, wherever it leads: only for a link that was checked
};

/// Opens the entry `name` of the folder open as `folderFd` (`name` "." reopens the folder itself),
/// close-on-exec. Returns an invalid descriptor with `*error` set on failure. It cannot know whether
/// what it opened is still at `name` afterwards: compare identities where that matters.
FileDescriptor OpenBelow(int folderFd, const std::string& name, OpenAs as, Links links, std::error_code* error);

/// Opens `path` by path, following links, close-on-exec: for a place that the user or the system
/// named (a medium's root, a chosen destination), never for anything below one.
FileDescriptor OpenPath(const std::string& path, OpenAs as, std::error_code* error);

/// A second descriptor, close-on-exec, of what `fd` holds open.
FileDescriptor Duplicate(int fd, std::error_code* error);

/// One entry of a folder as a listing gives it.
struct FolderEntry
{
    std::string name;
    FileKind kind = FileKind::Unknown; ///< Unknown when the file system does not say: ask StatusBelow
};

/// Appends the entries of the folder open as `folderFd` to `*entries`, without "." and "..", in
/// the file system's order, from the start whatever was read before. Needs only the right to read
/// the folder, not to search it. On a failure part-way, the entries read before it stay appended.
/// It cannot know of entries added or removed while it reads.
std::error_code ListFolder(int folderFd, std::vector<FolderEntry>* entries);
/// The same, calling `each` with the name and kind of every entry instead of keeping them.
std::error_code ListFolder(int folderFd, const std::function<void(const char* name, FileKind kind)>& each);

/// Removes the entry `name` of the folder open as `folderFd`: an empty folder when `folder`, else
/// a file or a link (never followed). It cannot know whether `name` is still what the caller
/// looked at: another process may have swapped it in between. On Windows a read-only file is
/// removed too (as a POSIX file in a writable folder is); where the file system cannot remove a
/// name at once (before Windows 10's POSIX deletion, and under Wine), a file that another process
/// holds open keeps its name until the last open of it is closed.
std::error_code RemoveBelow(int folderFd, const std::string& name, bool folder);

/// Removes the file `name` of the folder open as `folderFd`, which may be the running program's
/// own file: RemoveBelow. On Windows, where the file of a running program cannot be removed, a
/// refused removal moves the file instead into a new folder of the user's temporary folder
/// (GetTempPathW) that only the user may enter, and asks the system to remove both at its next
/// start (which only an elevated process may ask; else they stay for the system's clean-up of
/// temporary files): the name is gone from `folderFd` all the same. The move needs the temporary
/// folder on the same volume; where it is not, the removal's error is returned.
std::error_code RemoveOwnFileBelow(int folderFd, const std::string& name);

/// What a rename does to an entry already at the new name.
enum class RenameMode
{
    Replace,   ///< replaces it (a folder only by an empty folder)
    NoReplace, ///< fails with EEXIST
    Exchange,  ///< swaps the two, both of which must exist
};

/// Renames `from` of the folder `fromFolderFd` to `to` of `toFolderFd` (one file system). Where
/// the file system cannot do NoReplace or Exchange atomically, fails with EINVAL or ENOSYS rather
/// than doing it in two steps. On Windows Exchange always fails with ENOSYS, and Replace replaces
/// a read-only file too, but no folder.
std::error_code RenameBelow(int fromFolderFd, const std::string& from, int toFolderFd, const std::string& to,
                            RenameMode mode);

/// Adds the name `name` in the folder `folderFd` to the file open as `fd` (a hard link, or the
/// first name of an unnamed file); fails with EEXIST when the name is taken. A file made by
/// OpenUnnamedFile gets its name this way once it is whole. On Windows a hard link made through the
/// handle (FileLinkInformation), where the file system has them.
std::error_code LinkOpenFile(int fd, int folderFd, const std::string& name);

/// An unnamed file in the folder open as `folderFd`, open for writing, with `mode` less the umask:
/// it has no name until LinkOpenFile gives it one, and vanishes when closed without one. Fails with
/// EOPNOTSUPP (or EISDIR, EINVAL) where the file system cannot make one; the caller then writes a
/// temporary name (CreateTempFileIn) and renames it. Windows always fails with EOPNOTSUPP.
FileDescriptor OpenUnnamedFile(int folderFd, std::uint32_t mode, std::error_code* error);

/// The target of the symbolic link `name` of the folder `folderFd`, as written in it; EINVAL when
/// it is no link. On Windows '\\' becomes '/', and an absolute target is "C:/..." or
/// "//server/share/..." (the \??\ prefix dropped).
std::error_code ReadLinkBelow(int folderFd, const std::string& name, std::string* target);

/// Whether the effective user may read `name` of the folder `folderFd` (following a link at it):
/// an empty code when it may, EACCES or the failure otherwise. It cannot know of access control
/// that only an open would meet (a lock, a FUSE file system that refuses the open).
std::error_code CheckReadable(int folderFd, const std::string& name);

/// Reads up to `size` bytes at `offset` of `fd` into `buffer`; `*got` 0 at the end of the file.
/// Interrupted reads are retried. The position of `fd` stays where it was (on Windows it is put
/// back, so another thread reading the same descriptor by position meanwhile would be disturbed).
std::error_code ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, std::size_t* got);

/// Reads up to `size` bytes from the position of `fd`; `*got` 0 at the end. Retries interruptions.
std::error_code ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got);

/// Writes all `size` bytes at `offset` of `fd`, retrying short writes and interruptions; the
/// position stays, as for ReadAt.
std::error_code WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

/// Sets the mode bits of the file open as `fd` to `permissions` exactly. On Windows only the
/// read-only attribute of a file follows them (set without the owner's write bit, cleared with
/// it); nothing else is changed, and a folder is left as it is (its read-only attribute keeps no
/// file from being written in it). The file must be open with the right to write attributes.
std::error_code SetPermissions(int fd, std::uint32_t permissions);

/// Sets the size of the file open for writing as `fd`; a larger size adds a hole (on Windows,
/// zeros, unless the file is marked sparse).
std::error_code SetSize(int fd, std::uint64_t size);

/// Gives the file open as `fd` the modification time of `from` (its access time is left as is).
std::error_code SetModifiedTime(int fd, const FileStatus& from);

/// Flushes the data and the metadata of `fd` to the disk.
std::error_code Flush(int fd);

/// The effective user's id, and whether it is the superuser. On Windows 0 when the process runs
/// elevated (its token's TokenElevation), so that RunningAsRoot() means elevated; else the relative
/// id of the process's user (the last part of its SID, 1000 and above for ordinary accounts).
std::uint32_t EffectiveUser();
inline bool RunningAsRoot() { return EffectiveUser() == 0; }

/// Why an entry of `kind` cannot be copied as a file: "not a regular file: a FIFO" (a socket, a
/// character device, a block device), or "not a regular file" for any other kind.
std::string NotARegularFileReason(FileKind kind);

// Users, programs and resolved paths, for the installation's record, its entries and the medium
/// The name that the system's user database gives the user `user`, or empty when it has none or
/// the database cannot be read. It cannot know a name that a directory service out of reach would
/// give. On Windows 0 names the Administrators group; another id, the account of that relative id
/// in the domain (or machine) of the process's user.
std::string UserName(std::uint32_t user);

/// Whether the real user (not the effective one) may run the file at `path`, following links: an
/// empty code when it may, EACCES or the failure otherwise. It cannot know whether the file is a
/// program that starts. On Windows, which has no real user apart from the effective one, whether it
/// opens with the right to execute.
std::error_code CheckRunnablePath(const std::string& path);

/// `path` as the system resolves it at this moment: absolute, without symbolic links, "." or ".."
/// levels, into `*resolved`; every level must exist. For a place named by the user or the system.
/// It cannot know whether a level is replaced just after. On Windows the final path of the file
/// opened (GetFinalPathNameByHandleW) as "C:/..." or "//server/share/...".
std::error_code ResolvePath(const std::string& path, std::string* resolved);
} // namespace platform

// The uninstaller's removal
namespace platform
{
/// Like OpenPath, but with `last` saying whether a symbolic link at the last level of `path` is
/// followed (the levels before it always are): for a place that the user or the system named, of
/// which only the last level must be what it says. It cannot know whether that is still so after.
FileDescriptor OpenPath(const std::string& path, OpenAs as, Links last, std::error_code* error);

/// The target of the symbolic link `path`, by path (links on the way to it are followed): for a
/// link that the system names, such as /proc/self/exe. It cannot know whether the link changes after.
std::error_code ReadLinkPath(const std::string& path, std::string* target);

/// The folder that holds the folder open as `folderFd`, following links: its "..", so that the
/// level is the one that holds the open folder now, whatever its path; the root gives itself. On
/// Windows, where no ".." is opened below a handle, the folder of its final path
/// (GetFinalPathNameByHandleW) less the last level, opened by that path: it cannot know whether
/// that level is renamed between the two calls. A drive's or share's root gives itself.
FileDescriptor OpenParentFolder(int folderFd, std::error_code* error);
} // namespace platform

// The tree copy: a file reopened for reading, the leftovers' locks, the free space of a
// destination.

namespace platform
{
/// Opens for reading (as OpenAs::Reading) the file that `fd`, opened as OpenAs::Reference, holds,
/// close-on-exec, without looking a name up again (through /proc/self/fd; on Windows by an open
/// relative to the handle of the empty name). It cannot know whether the file is still at the name
/// that `fd` was opened by.
FileDescriptor ReopenForReading(int fd, std::error_code* error);

/// Takes an exclusive lock on the file open as `fd` without waiting; EWOULDBLOCK when another open
/// file holds one. Each writer of a temporary file (CreateTempFileIn) holds one while it is open.
/// It cannot know of a process that writes a file without taking the lock. On Windows the lock is
/// on one byte far beyond the end of any file (LockFileEx), so that it keeps no reader from the
/// file's data.
std::error_code TryLockExclusive(int fd);

/// The room on a file system for the effective user.
struct FreeRoom
{
    std::uint64_t available = 0; ///< the bytes it may still write
    std::uint64_t blockSize = 0; ///< the unit of allocation (the fragment size, else the block size;
                                 ///< on Windows the cluster)
};

/// The room on the file system that holds `path` (followed through links), for a place that the
/// user or the system named. It cannot know what other programs write in the meantime.
std::error_code FreeRoomAt(const std::string& path, FreeRoom* room);
} // namespace platform

// The checker and the wizard's start-up
namespace platform
{
/// Whether the real user (not the effective one) may enter the folder `path`, following links:
/// an empty code when `path` opens as a folder (ENOTDIR when it is none) and may be searched,
/// EACCES or the failure otherwise. It cannot know whether a file below it can be read. On Windows
/// whether it opens with the right to traverse.
std::error_code CheckEnterablePath(const std::string& path);

/// The process's working folder as an absolute path, into `*path`: the failure when it has no
/// path that can be told (ENOENT when it was removed, ERANGE when longer than a megabyte). It
/// cannot know whether the folder is still at that path afterwards.
std::error_code CurrentFolder(std::string* path);
} // namespace platform
