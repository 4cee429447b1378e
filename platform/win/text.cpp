/*
 * Converts the program's UTF-8 strings to and from the UTF-16 of the wide Win32 calls, and turns
 * Win32 errors and NTSTATUS values into errno codes of the generic category. Each conversion calls
 * the Win32 converter twice: first with no buffer to measure the result, then into a string of
 * exactly that size. ErrorFromWin32, LastWin32Error and the NTSTATUS mapping all end in
 * ErrnoFromWin32, so one switch decides the errno that every Win32 error gets.
 */
#include "platform/win/text.h"

#include <cerrno>
#include <vector>

#include <winternl.h>

namespace platform::win
{
bool ToWide(const std::string& text, std::wstring* wide)
{
    wide->clear();
    // Empty input is a success with an empty result, not a failure: MultiByteToWideChar would
    // return 0 for it, which the check below reads as an error.
    if (text.empty())
        return true;
    // A NUL anywhere is refused before conversion, because UTF-8 can encode it and the wide string
    // would then be cut short at that point.
    if (text.find('\0') != std::string::npos)
        return false;
    // With MB_ERR_INVALID_CHARS, bad UTF-8 makes the measuring call return 0, which turns into
    // false below instead of becoming a replacement character.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return false;
    wide->resize(static_cast<std::size_t>(length));
    // The second call must write exactly the measured count; any other result counts as a failure.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                               wide->data(), length) == length;
}

std::string FromWide(const wchar_t* wide, std::size_t length)
{
    // Empty input returns early, since a length of 0 would make the measuring call fail.
    if (length == 0)
        return std::string();
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD instead of failing.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}

std::string FromWide(const std::wstring& wide)
{
    return FromWide(wide.data(), wide.size());
}

std::error_code IllegalNameError()
{
    return std::error_code(EILSEQ, std::generic_category());
}

// ERROR_SUCCESS maps to 0, so ErrorFromWin32(ERROR_SUCCESS) gives a code that tests false, like an
// empty std::error_code.
int ErrnoFromWin32(DWORD error)
{
    switch (error)
    {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return ENOSYS;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
        return ELOOP;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MARKED_INVALID:
        return ENOEXEC;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_OPERATION_ABORTED:
        return EINTR;
    // These hardware and device errors are listed even though they end in the same EIO as any
    // unmatched error.
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    default:
        return EIO;
    }
}

std::error_code ErrorFromWin32(DWORD error)
{
    return std::error_code(ErrnoFromWin32(error), std::generic_category());
}

std::error_code LastWin32Error()
{
    // This must run straight after the failing call, before another Win32 call can overwrite the
    // thread's last error.
    return ErrorFromWin32(GetLastError());
}

int ErrnoFromNtStatus(long status)
{
    // STATUS_STOPPED_ON_SYMLINK, STATUS_REPARSE_POINT_NOT_RESOLVED: a link that is not followed.
    if (status == static_cast<long>(0x8000002DL) || status == static_cast<long>(0xC0000280L))
        return ELOOP;
    // STATUS_OBJECT_NAME_INVALID: among others a ".." or a separator in a handle-relative name.
    if (status == static_cast<long>(0xC0000033L))
        return EINVAL;
    // STATUS_NOT_A_DIRECTORY, STATUS_FILE_IS_A_DIRECTORY
    if (status == static_cast<long>(0xC0000103L))
        return ENOTDIR;
    // This is the second status of the pair named above.
    if (status == static_cast<long>(0xC00000BAL))
        return EISDIR;
    // The statuses above are tested first, so they keep their own errno whatever Win32 error
    // RtlNtStatusToDosError would give them.
    return ErrnoFromWin32(RtlNtStatusToDosError(status));
}

std::error_code ErrorFromNtStatus(long status)
{
    return std::error_code(ErrnoFromNtStatus(status), std::generic_category());
}
} // namespace platform::win
