// File-system primitives for the installer: folder creation, atomic file writes and modes.
// Paths are byte strings; nothing here converts or normalises names. The POSIX implementation is
// file_ops.cpp, the Windows one win/file_ops.cpp: there, modes only set or clear a file's read-only
// attribute (from the owner's write bit), and a new file or folder gets the ACL its folder hands
// down.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform
{
/// Prefix of every temporary file this program writes next to a file it replaces. A file with this
/// prefix that is still there after a run is a leftover of an interrupted write.
constexpr const char* kTempFilePrefix = ".ferrule-tmp-";

/// Closes a descriptor when it goes out of scope; -1 holds nothing. Moving hands the descriptor on;
/// a move assignment swaps, so the descriptor held before is closed when the moved-from object goes.
/// On Windows a C runtime descriptor that owns a HANDLE: closing it closes the handle.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    /// Closes now and returns the result of close().
    int Close();
    /// Hands the descriptor to the caller, who closes it; holds nothing after.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

/// Creates the folder `path` (one level, mode 0777 less the umask). The parent must exist.
/// An existing folder, or a symbolic link to one, is no error; an existing entry of another kind
/// gives `EEXIST`. Returns the errno of the failure, or an empty code.
std::error_code MakeDirectory(const std::string& path);

/// Creates `path` with every missing level (mode 0777 less the umask), like `mkdir -p`.
/// Appends each level it created, shallowest first, to `*created` when given; on failure the
/// levels made before it stay on disk and in `*created`. An empty path gives `ENOENT`; a level
/// that exists but is not a folder gives `ENOTDIR`. It cannot know whether another process
/// removes a level while it works.
std::error_code MakeDirectories(const std::string& path, std::vector<std::string>* created = nullptr);

/// Replaces `path` with a file holding `contents`, with the mode bits `mode` exactly (the umask
/// does not apply). The data goes to a temporary file in the same folder (named with
/// kTempFilePrefix), is flushed to disk and then renamed over `path`, so `path` holds either the
/// old contents or the whole new contents, never a part. On failure the temporary file is removed
/// and an existing `path` is left as it was. If `path` is a symbolic link, the link itself is
/// replaced, not the file it points to.
std::error_code WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode);

/// Creates a new, empty temporary file in the folder of `path`, named with kTempFilePrefix and six
/// random characters, opened for writing with close-on-exec, with `mode` less the umask (or the
/// folder's default ACL). Stores its name in `*tempPath` and returns its descriptor, or -1 with
/// `*error` set. The descriptor holds an exclusive flock(2) on the file, which tells that the file
/// is still being written (on Windows the byte lock of TryLockExclusive). The caller closes the
/// descriptor and renames or removes the file.
int CreateTempFileBeside(const std::string& path, std::string* tempPath, std::error_code* error,
                         mode_t mode = 0600);

/// A fresh temporary file name: kTempFilePrefix followed by six random letters and digits.
std::string TempFileName();

/// Like CreateTempFileBeside, in the folder open as `folderFd`; `*tempName` is the bare file name.
int CreateTempFileIn(int folderFd, std::string* tempName, std::error_code* error, mode_t mode = 0600);

/// Like WriteFileAtomically, for the file `name` of the folder open as `folderFd`: the temporary
/// file is made in that folder and renamed there, so that no symbolic link on the way to it is
/// followed; a symbolic link at `name` is replaced itself. `name` must be one level (no '/'):
/// levels in it would be walked by path, following links.
std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& contents,
                                      mode_t mode);

/// Appends a piece of a file's contents (WriteFileAtomicallyAt with a writer).
using ContentsSink = std::function<void(std::string_view piece)>;

/// Like WriteFileAtomicallyAt, with the contents made while they are written: `write` is called
/// once, and gives each piece in order to the sink it is handed, which writes them out in blocks;
/// so contents of many pieces are never held whole. After a write fails the sink takes no more,
/// and the failure is returned once `write` is back.
std::error_code WriteFileAtomicallyAt(int folderFd, const std::string& name,
                                      const std::function<void(const ContentsSink& sink)>& write, mode_t mode);

/// The reason given for a symbolic link found where a folder of ours is to be made or entered:
/// below a folder that the user chose, no link is followed (its message is "a symbolic link, not
/// followed").
std::error_code LinkNotFollowedError();

/// A folder made (or found) below a folder that is open, and opened.
struct FolderAt
{
    int fd = -1;           ///< open O_RDONLY | O_DIRECTORY, close-on-exec; -1 on failure
    bool made = false;     ///< this call created it
    std::error_code error; ///< when fd is -1: LinkNotFollowedError() for a symbolic link, else errno
};

/// Makes the folder `name` (one level, no separator) in the folder open as `parentFd`, with mode
/// 0777 less the umask, unless something of that name is there already, and opens it with
/// O_NOFOLLOW: a symbolic link at `name` is not followed, whatever it leads to, and gives
/// LinkNotFollowedError(); a file gives ENOTDIR. The caller closes the descriptor. It cannot know
/// whether the folder it opens is the one it made when another process swaps them in between;
/// it only knows that what it opened is a folder reached without a link.
FolderAt MakeFolderAt(int parentFd, const std::string& name);

/// A folder of a place that entries are written into, made where missing and opened.
struct PlaceFolder
{
    FileDescriptor fd;     ///< open O_RDONLY | O_DIRECTORY, close-on-exec; invalid on failure
    std::string failed;    ///< on failure: the level that could not be made or opened
    std::error_code error; ///< on failure: why; LinkNotFollowedError() for a symbolic link below `place`
};

/// Opens the folder `relative` below the place `place` (absolute): the place is made with its
/// missing levels (MakeDirectories) and opened by its path, following links, since it is the
/// folder chosen for the user; below it each named level of `relative` is made and opened with
/// MakeFolderAt, so a symbolic link there fails it (on Windows `place` is "C:/..." or
/// "//server/share/..."). Each level made is appended to `*created`
/// ("place/level/..."); a ".." level is refused (EINVAL). It cannot know whether the place is
/// swapped after it is opened.
PlaceFolder OpenFolderBelowPlace(const std::string& place, const std::string& relative,
                                 std::vector<std::string>* created);

/// The path of the file or folder open as `fd` as the kernel names it (/proc/self/fd), without
/// symbolic links; false when /proc cannot tell (not mounted) or the file has no name any more. On
/// Windows GetFinalPathNameByHandleW's path as "C:/..." or "//server/share/...", a volume's root
/// without its last '/' ("D:"), false for a file whose removal waits for its last open to close.
bool PathOfDescriptor(int fd, std::string* path);

/// True when `path` is `folder` or lies below it; both absolute and without symbolic links, ".."
/// or repeated separators (as PathOfDescriptor gives them). On Windows names compare without case
/// (ordinally, as NTFS compares them), and `folder` may be a root that ends in '/' ("C:/").
bool IsSameOrBelow(const std::string& path, const std::string& folder);

/// The process's current umask, read without changing it (from /proc/self/status; where that is
/// unreadable, by setting and restoring it, which another thread creating a file at that moment
/// could notice). 0 on Windows, which has none.
mode_t CurrentUmask();

/// "<action> <path>: <reason>", the form in which every file-system failure is reported.
std::string DescribeFailure(const std::string& action, const std::string& path, std::error_code error);

/// The current errno as a std::error_code.
std::error_code LastError();

/// The system's text for the errno value `error` ("No such file or directory"). On Windows glibc's
/// text for the values that file calls give, so that messages read the same on both systems (the
/// C runtime there words some otherwise and has none for ELOOP or EOPNOTSUPP); DescribeFailure
/// uses it for errno values.
std::string ErrnoText(int error);
} // namespace platform
