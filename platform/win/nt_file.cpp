/*
 * Bridges a POSIX-style file layer to Win32 and NT native calls. It converts between CRT
 * descriptors and handles, opens one path level relative to a folder handle through NtCreateFile,
 * and sorts reparse points into links and others. It also converts paths between the program's
 * UTF-8, forward-slash form and the wide Win32 form, with long-path prefixes. Errors come back as
 * std::error_code: generic errno values where one fits, otherwise codes mapped from NT status or
 * Win32 errors. A name checked by LevelName is meant for OpenRelative, where the empty name
 * produced for "." opens the folder itself.
 */
#include "platform/win/nt_file.h"

#include <io.h>

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include "platform/win/text.h"

namespace platform::win
{
namespace
{
std::error_code Errno(int value) { return std::error_code(value, std::generic_category()); }
} // namespace

HANDLE HandleOf(int fd, std::error_code* error)
{
    // Negative descriptors skip _get_osfhandle. An unknown descriptor also yields
    // INVALID_HANDLE_VALUE, reported as EBADF only when error is non-null.
    const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE && error)
        *error = Errno(EBADF);
    return handle;
}

int DescriptorOf(HANDLE handle, std::error_code* error)
{
    // On success the descriptor owns the handle. On failure the handle is closed here, so the
    // caller must drop it either way. Here error must be non-null.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0)
    {
        CloseHandle(handle);
        *error = Errno(EMFILE);
        return -1;
    }
    error->clear();
    return fd;
}

std::error_code LevelName(const std::string& name, std::wstring* wide)
{
    if (name == ".")
    {
        wide->clear();
        return {};
    }
    // Only one path level passes. Empty names, "..", separators and drive colons give EINVAL, so
    // the name cannot step outside the folder it is opened relative to.
    if (name.empty() || name == ".." || name.find_first_of("/\\:") != std::string::npos)
        return Errno(EINVAL);
    if (!ToWide(name, wide))
        return IllegalNameError();
    return {};
}

HANDLE OpenRelative(HANDLE folder, const std::wstring& name, const RelativeOpen& how, std::error_code* error)
{
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    // Length counts bytes in a USHORT, so 32767 characters (65534 bytes) is the most it can
    // describe.
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    if (name.size() > 32767)
    {
        *error = Errno(ENAMETOOLONG);
        return INVALID_HANDLE_VALUE;
    }
    OBJECT_ATTRIBUTES attributes;
    // Names compare without case, as Win32 compares them.
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // FILE_SYNCHRONOUS_IO_NONALERT needs the SYNCHRONIZE access added below. Without followLink,
    // FILE_OPEN_REPARSE_POINT opens the link itself, not its target.
    const ULONG options = how.options | FILE_SYNCHRONOUS_IO_NONALERT | (how.followLink ? 0 : FILE_OPEN_REPARSE_POINT);
    const NTSTATUS status = NtCreateFile(&handle, how.access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         how.attributes, kShareAll, how.disposition, options, nullptr, 0);
    // Any negative NTSTATUS counts as failure, as with NT_SUCCESS.
    if (status < 0)
    {
        *error = ErrorFromNtStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    error->clear();
    return handle;
}

Reparse ReparseOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    // A failed query is treated as no reparse point. Name-surrogate tags become Link.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return Reparse::None;
    return IsReparseTagNameSurrogate(tag.ReparseTag) ? Reparse::Link : Reparse::Other;
}

bool IsLink(HANDLE handle) { return ReparseOf(handle) == Reparse::Link; }

bool PathForWin32(const std::string& path, std::wstring* wide)
{
    if (!ToWide(path, wide))
        return false;
    // A bare drive ("D:", as PathOfDescriptor names a volume's root) is its root, never the
    // folder that the process last used on that drive.
    if (wide->size() == 2 && (*wide)[1] == L':')
        *wide += L'\\';
    // The plain form holds MAX_PATH (260) characters at most, a folder 12 fewer.
    if (wide->size() < MAX_PATH - 12 || wide->compare(0, 4, L"\\\\?\\") == 0)
        return true;
    // The first call returns the size including the terminator, and the second the length without
    // it. If either fails, the unprefixed path is kept and true is still returned.
    const DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return true;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return true;
    full.resize(length);
    // For example, "\\server\share\x" becomes "\\?\UNC\server\share\x".
    if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\')
        *wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
        *wide = L"\\\\?\\" + full;
    return true;
}

bool FinalPathOf(HANDLE handle, std::wstring* path)
{
    std::wstring buffer(512, L'\0');
    for (;;)
    {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            break;
        // A too-small buffer makes the call return the size it needs, terminator included, so the
        // loop grows the buffer and retries.
        if (length < buffer.size())
        {
            buffer.resize(length);
            *path = std::move(buffer);
            return true;
        }
        buffer.resize(length + 1);
    }
    // This fallback is used when GetFinalPathNameByHandleW fails. The buffer holds a header plus a
    // maximal UNICODE_STRING, in ULONGLONG units for alignment.
    std::vector<ULONGLONG> name(70000 / sizeof(ULONGLONG));
    ULONG got = 0;
    if (NtQueryObject(handle, ObjectNameInformation, name.data(), static_cast<ULONG>(name.size() * sizeof(ULONGLONG)),
                      &got) < 0)
        return false;
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(name.data());
    const std::wstring object(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
    if (object.compare(0, 4, L"\\??\\") != 0 || object.size() < 7 || object[5] != L':')
        return false;
    *path = L"\\\\?\\" + object.substr(4);
    return true;
}

std::string ProgramPath(const std::wstring& path)
{
    std::wstring plain = path;
    // For example, "\\?\UNC\srv\sh\a" becomes "//srv/sh/a", and "\\?\C:\a" becomes "C:/a".
    if (plain.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        plain = L"\\\\" + plain.substr(8);
    else if (plain.compare(0, 4, L"\\\\?\\") == 0)
        plain = plain.substr(4);
    for (wchar_t& c : plain)
        if (c == L'\\')
            c = L'/';
    return FromWide(plain);
}

std::error_code LockExclusive(HANDLE handle)
{
    OVERLAPPED at = {};
    // One byte at kLockOffset is locked, with the 64-bit offset split into its low and high
    // halves.
    at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return {};
    const DWORD error = GetLastError();
    // With LOCKFILE_FAIL_IMMEDIATELY, a lock held elsewhere reports ERROR_LOCK_VIOLATION, which
    // maps to EWOULDBLOCK.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return Errno(EWOULDBLOCK);
    return ErrorFromWin32(error);
}
} // namespace platform::win
