// Windows only, private to platform/: the descriptors of the file-system seam as the handles they
// own, and the opens one level below an open folder (NtCreateFile relative to the folder's handle)
// that file_system.cpp, file_ops.cpp and file_data.cpp share.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include <windows.h>
#include <winternl.h>

namespace platform::win
{
/// The handle that the C runtime descriptor `fd` owns, or INVALID_HANDLE_VALUE (then `*error`,
/// when given, is EBADF).
HANDLE HandleOf(int fd, std::error_code* error = nullptr);

/// A C runtime descriptor that owns `handle` from now on (closing it closes the handle); -1 with
/// `*error` set (and `handle` closed) when the runtime has no descriptor left.
int DescriptorOf(HANDLE handle, std::error_code* error);

/// The access that each kind of open asks for. Every open shares reading, writing and deleting
/// with other opens, as POSIX does, so that a file open here may still be renamed or removed.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kReadAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr ACCESS_MASK kReferenceAccess = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr ACCESS_MASK kWriteAccess = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES |
                                     FILE_WRITE_ATTRIBUTES | READ_CONTROL | DELETE | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// What OpenRelative makes of a name.
struct RelativeOpen
{
    ACCESS_MASK access = kReferenceAccess;
    ULONG disposition = FILE_OPEN;   ///< FILE_OPEN, FILE_CREATE, ...
    ULONG options = 0;               ///< FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
    bool followLink = false;         ///< else the reparse point itself is opened (FILE_OPEN_REPARSE_POINT)
};

/// Checks that `name` names one level of a folder (not empty, no '/', '\\' or ':', which would name
/// a level, a drive or a stream, not "..") and converts it; "." gives the empty name, which opens
/// the folder itself. EINVAL, or EILSEQ for a name that is not UTF-8.
std::error_code LevelName(const std::string& name, std::wstring* wide);

/// Opens `name` (as LevelName converts it) of the folder open as `folder`, synchronous, not
/// inherited. INVALID_HANDLE_VALUE with `*error` set on failure.
HANDLE OpenRelative(HANDLE folder, const std::wstring& name, const RelativeOpen& how, std::error_code* error);

/// True when the open `handle` is a symbolic link or a junction (a name-surrogate reparse point)
/// rather than what one leads to; other reparse points (placeholders of cloud files, deduplicated
/// files) are the files they stand for.
bool IsLink(HANDLE handle);

/// What the open `handle` is as a reparse point: none, a link (as IsLink), or another kind, which
/// stands for a file that its filter makes (a placeholder of a cloud file, a deduplicated file):
/// opened as itself, such a file's data are not to be read, so it is opened again, followed.
enum class Reparse
{
    None,
    Link,
    Other,
};
Reparse ReparseOf(HANDLE handle);

/// `path` (UTF-8, '/' or '\\' between levels) for a wide Win32 call: an absolute path too long for
/// the plain form gets the \\?\ form, and a bare drive ("D:") is its root. False for a path that
/// is not UTF-8.
bool PathForWin32(const std::string& path, std::wstring* wide);

/// The final path of the file open as `handle` (GetFinalPathNameByHandleW, links resolved) into
/// `*path`, as Windows gives it (\\?\C:\...); where that call cannot tell and the object's own
/// name is a DOS path (Wine, for a path longer than MAX_PATH), that name. False when neither tells.
bool FinalPathOf(HANDLE handle, std::wstring* path);

/// A path that Windows gives (GetFinalPathNameByHandleW, GetCurrentDirectoryW) in the program's
/// form: without the \\?\ prefix (\\?\UNC\server\share becomes //server/share), '/' between levels.
std::string ProgramPath(const std::wstring& path);

/// The byte, far beyond the end of any file, that TryLockExclusive and the writer of a temporary
/// file lock: a lock on Windows keeps other opens from the bytes it covers, and none of the file's
/// own bytes may be kept from a reader.
constexpr std::uint64_t kLockOffset = std::uint64_t(1) << 62;

/// Takes the exclusive lock on kLockOffset of `handle` without waiting; EWOULDBLOCK when another
/// open holds it.
std::error_code LockExclusive(HANDLE handle);
} // namespace platform::win

extern "C"
{
    // ntdll: the listing of a folder (winternl.h declares the other Nt* calls used here).
    NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                                        PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation, ULONG Length,
                                        FILE_INFORMATION_CLASS FileInformationClass, BOOLEAN ReturnSingleEntry,
                                        PUNICODE_STRING FileName, BOOLEAN RestartScan);
}
