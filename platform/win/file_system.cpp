// The Windows implementation of the file-system seam: every level below an open folder is opened
// with NtCreateFile relative to the folder's handle (one name, never "..", a reparse point opened
// as itself unless a link is to be followed), identities are the volume's serial number and the
// file's index, and the mode bits are made from the attributes (see file_system.h).
#include "platform/file_system.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <memory>
#include <vector>

#include "platform/win/nt_file.h"
#include "platform/win/text.h"

namespace platform
{
namespace
{
using win::HandleOf;
using win::RelativeOpen;

// NtQueryDirectoryFile returns this status once the listing has no entries left; ListFolder treats
// it as the normal end, not as a failure.
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
// ListFolder gets this status when the handle it lists is not a folder, and then checks the
// attributes so that it can report ENOTDIR instead.
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
// FILE_DISPOSITION_INFORMATION_EX's flags: the name goes at once, as on POSIX, and a read-only
// file goes too.
constexpr ULONG kDispositionDelete = 0x1;
// With this flag the name leaves the folder at once, even while other handles still have the file
// open. Without it, the name stays until the last open handle is closed.
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;
// FileDispositionInfoEx, which the headers declare only for Windows 10.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// The owner reported when the file's owner cannot be read: a number no account has.
constexpr std::uint32_t kUnknownOwner = 0xFFFFFFFEu;
// From 1601-01-01 (FILETIME) to 1970-01-01, in units of 100 ns.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

// Wraps a POSIX errno value in the generic category, so callers can compare it with std::errc
// whatever Win32 or NT code the other paths map from.
std::error_code Errno(int value) { return std::error_code(value, std::generic_category()); }

// Closes a handle that no descriptor owns when it goes out of scope.
class OwnedHandle
{
public:
    // Defaults to INVALID_HANDLE_VALUE, so an empty OwnedHandle can be filled later through Reset,
    // as the retry paths below do.
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~OwnedHandle()
    {
        // Win32 calls report failure either as INVALID_HANDLE_VALUE or as null, so Valid rejects
        // both and neither is ever passed to CloseHandle.
        if (Valid())
            CloseHandle(m_handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // Closes the held handle before taking the new one. A retry can therefore Reset to a fresh
    // open, or to INVALID_HANDLE_VALUE on failure, without leaking the first handle.
    void Reset(HANDLE handle)
    {
        if (Valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }
    // Gives up ownership without closing, so the destructor leaves the handle alone. Use it when
    // the handle goes on into a FileDescriptor.
    HANDLE Release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

// A failed open yields an empty descriptor, and the error the open already set is kept. Otherwise
// win::DescriptorOf turns the handle into a descriptor number and reports its own error through
// `error`.
FileDescriptor Wrapped(HANDLE handle, std::error_code* error)
{
    if (handle == INVALID_HANDLE_VALUE)
        return FileDescriptor();
    return FileDescriptor(win::DescriptorOf(handle, error));
}

// Maps the purpose of an open to the access it asks for. A folder also gets READ_CONTROL so that
// Fill can read the owner through the folder's descriptor.
ACCESS_MASK AccessOf(OpenAs as)
{
    switch (as)
    {
    case OpenAs::Folder: return win::kFolderAccess | READ_CONTROL;
    case OpenAs::Reading: return win::kReadAccess;
    case OpenAs::Reference: return win::kReferenceAccess;
    }
    // Reached only for a value outside the three enumerators; it falls back to the narrowest
    // access.
    return win::kReferenceAccess;
}

// FILETIME counts 100 ns units from 1601, and this splits it into POSIX seconds and nanoseconds.
// For a time 15000000 units past 1970: 1 s and 500000000 ns. Division rounds toward zero, so the
// remainder is moved into 0..9999999. Units = -5000000 gives whole 0 and rest -5000000, which
// becomes -1 s plus 500000000 ns, that is -0.5 s.
void SplitTime(std::int64_t fileTime, std::int64_t* seconds, std::int64_t* nanoseconds)
{
    const std::int64_t units = fileTime - kEpochDifference;
    std::int64_t whole = units / 10000000;
    std::int64_t rest = units % 10000000;
    if (rest < 0)
    {
        rest += 10000000;
        --whole;
    }
    *seconds = whole;
    *nanoseconds = rest * 100;
}

// The token of this process, for the user's SID and its elevation.
struct ProcessUser
{
    // Holds a copy of the SID bytes, so the token can be closed while the SID is still compared
    // and edited later.
    std::vector<unsigned char> sid; // the user's SID, empty when the token cannot be read
    bool elevated = false;
};

// The function-local static is built once, on first use; C++ makes that first initialisation
// thread-safe. If any token query fails, the defaults stay: an empty SID and not elevated.
const ProcessUser& TheProcessUser()
{
    static const ProcessUser s_user = []
    {
        ProcessUser user;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return user;
        DWORD size = 0;
        // The first call, with no buffer, only reports the size TokenUser needs. A size of 0 means
        // the query failed, and the SID is left empty.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        {
            const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            const DWORD length = GetLengthSid(sid);
            user.sid.assign(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + length);
        }
        TOKEN_ELEVATION elevation = {};
        if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
            user.elevated = elevation.TokenIsElevated != 0;
        CloseHandle(token);
        return user;
    }();
    return s_user;
}

// The last sub-authority of `sid` (the relative identifier of an account), 0 when it has none.
std::uint32_t RelativeId(PSID sid)
{
    // The count is a UCHAR, so count - 1 is computed as unsigned; the zero case is therefore
    // checked first. For a SID whose last sub-authority is 1001, the result is 1001.
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    return count == 0 ? 0 : static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1u));
}

// The number that stands for the account `sid` (see UserName and EffectiveUser).
std::uint32_t UserNumber(PSID sid)
{
    // Owners are given POSIX-style numbers. The process's own user takes EffectiveUser, so an
    // elevated process sees its own files as owned by 0. Administrators, LocalSystem and
    // TrustedInstaller all map to 0. Any other account maps to its relative identifier.
    const ProcessUser& user = TheProcessUser();
    if (!user.sid.empty() && EqualSid(sid, const_cast<unsigned char*>(user.sid.data())))
        return EffectiveUser();
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return 0;
    // NT SERVICE\TrustedInstaller, which owns the system's own files: S-1-5-80-956008885-...
    PSID trusted = nullptr;
    // The string SID is converted again on every call. A conversion failure is not an error: the
    // account then simply falls through to its relative identifier.
    if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trusted))
    {
        const bool same = EqualSid(sid, trusted) != 0;
        LocalFree(trusted);
        if (same)
            return 0;
    }
    return RelativeId(sid);
}

// Reading the owner needs READ_CONTROL on the handle. Without it GetSecurityInfo fails and the
// owner becomes kUnknownOwner; that is how StatusBelow's retry without READ_CONTROL still yields a
// status.
std::uint32_t OwnerOf(HANDLE handle)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return kUnknownOwner;
    const std::uint32_t number = owner != nullptr ? UserNumber(owner) : kUnknownOwner;
    // The owner SID points into `descriptor`, so the number must be taken from it before the
    // descriptor is freed.
    LocalFree(descriptor);
    return number;
}

// True when `name` ends with an extension that Windows starts as a program.
bool RunnableName(const std::wstring& name)
{
    // Only a dot in the last level counts. "dir.v2/tool" has a '/' after its dot, so it is not
    // runnable, while "Setup.EXE" lowercases to "exe" and is.
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.find_first_of(L"\\/", dot) != std::wstring::npos)
        return false;
    std::wstring extension = name.substr(dot + 1);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension == L"exe" || extension == L"com" || extension == L"bat" || extension == L"cmd";
}

// The name of the file open as `handle` (its path on the volume), empty when it cannot be told.
std::wstring NameOf(HANDLE handle)
{
    // Starts with 4096 bytes in ULONGLONG words, which keeps FILE_NAME_INFO aligned. When the name
    // is longer, the failed call leaves FileNameLength filled in, and the buffer grows to the
    // header plus that many bytes plus one word.
    std::vector<ULONGLONG> buffer(4096 / sizeof(ULONGLONG));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG))))
    {
        if (GetLastError() != ERROR_MORE_DATA)
            return std::wstring();
        buffer.resize((info->FileNameLength + sizeof(FILE_NAME_INFO)) / sizeof(ULONGLONG) + 1);
        info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
        if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                          static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG))))
            return std::wstring();
    }
    // FileNameLength is in bytes and the name carries no terminator, so the length is halved to
    // get wchar_t units.
    return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// The status of the file open as `handle`; `name` (its last level, or null) decides whether it is
// runnable, else the handle's own name does.
std::error_code Fill(HANDLE handle, const std::wstring* name, FileStatus* status)
{
    *status = FileStatus();
    // Pipes and character devices have no file index or attributes to read. They get fixed
    // answers: owner read and write, owned by the effective user, with size and times left as
    // FileStatus's defaults.
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR)
    {
        status->kind = type == FILE_TYPE_PIPE ? FileKind::Fifo : FileKind::CharDevice;
        status->permissions = 0600;
        status->owner = EffectiveUser();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return win::LastWin32Error();
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return win::LastWin32Error();

    const DWORD attributes = info.dwFileAttributes;
    // Only a reparse point that win::IsLink accepts is a link. Any other reparse point, for
    // example on a folder, is classified by its directory attribute instead.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && win::IsLink(handle))
        status->kind = FileKind::Link;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status->kind = FileKind::Folder;
    else
        status->kind = FileKind::File;

    if (status->kind == FileKind::File)
    {
        // Windows has no mode bits, so they are made up. A file starts at 0644, gains 0111 for a
        // runnable extension, and loses all write bits when read-only. For "setup.exe" marked
        // read-only: 0644 | 0111 = 0755, then & ~0222 = 0555.
        status->permissions = 0644;
        if (RunnableName(name != nullptr ? *name : NameOf(handle)))
            status->permissions |= 0111;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            status->permissions &= ~0222u;
    }
    else
        status->permissions = status->kind == FileKind::Link ? 0777 : 0755;

    status->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status->allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    // The volume serial number and the 64-bit file index together name the file on this machine,
    // and hard links to it share them. This plays the role of a device and inode pair.
    status->identity = {info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status->owner = OwnerOf(handle);
    status->group = 0;
    status->links = info.nNumberOfLinks;
    SplitTime(basic.LastWriteTime.QuadPart, &status->modifiedSeconds, &status->modifiedNanoseconds);
    // A ChangeTime of 0 means the file system does not keep one, so the last write time stands in
    // as the change time.
    SplitTime(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart,
              &status->changedSeconds, &status->changedNanoseconds);
    return {};
}

// Opens `path` with CreateFileW: `access`, every kind of sharing, folders too; a link at its last
// level opened as itself unless `follow`.
HANDLE OpenByPath(const std::string& path, DWORD access, bool follow, std::error_code* error)
{
    std::wstring wide;
    // A path that cannot be put in Win32 form is reported as an illegal name. A path that converts
    // to nothing is reported as ENOENT, since CreateFileW would be given an empty name.
    if (!win::PathForWin32(path, &wide))
    {
        *error = win::IllegalNameError();
        return INVALID_HANDLE_VALUE;
    }
    if (wide.empty())
    {
        *error = Errno(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders too. The price is that files open
    // as well when a folder was wanted, so OpenPath checks the directory attribute afterwards.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // Every kind of sharing is granted, so this open never keeps other processes from reading,
    // writing or deleting the file while the handle is held.
    const HANDLE handle = CreateFileW(wide.c_str(), access, win::kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        *error = win::LastWin32Error();
    else
        error->clear();
    return handle;
}

// The last level of `path`, for the runnable names.
std::wstring LastLevel(const std::string& path)
{
    // Either separator ends a level, so "C:/tools\\run.cmd" gives "run.cmd". A path without a
    // separator is returned whole.
    std::wstring wide;
    win::ToWide(path, &wide);
    const auto slash = wide.find_last_of(L"/\\");
    return slash == std::wstring::npos ? wide : wide.substr(slash + 1);
}

// Opens `name` below `folderFd` as `how` says; INVALID_HANDLE_VALUE with `*error` on failure.
HANDLE OpenNameBelow(int folderFd, const std::string& name, const RelativeOpen& how, std::error_code* error)
{
    // HandleOf sets `error` when the descriptor has no handle. Then INVALID_HANDLE_VALUE is
    // returned as it is, and the name is never converted.
    const HANDLE folder = HandleOf(folderFd, error);
    if (folder == INVALID_HANDLE_VALUE)
        return folder;
    std::wstring wide;
    // win::LevelName converts the name and checks that it is a single level. Its error, when there
    // is one, is stored in `*error` and returned at once.
    if ((*error = win::LevelName(name, &wide)))
        return INVALID_HANDLE_VALUE;
    return win::OpenRelative(folder, wide, how, error);
}

// The target of the link open as `handle`, as written in it, with '/' between levels.
std::error_code LinkTarget(HANDLE handle, std::string* target)
{
    // Like readlink, anything that is not a link gives EINVAL. That covers plain files as well as
    // reparse points of other kinds.
    if (!win::IsLink(handle))
        return Errno(EINVAL);
    // MAXIMUM_REPARSE_DATA_BUFFER_SIZE holds any reparse data, so one call is enough. The
    // ULONGLONG words keep the structure aligned.
    std::vector<ULONGLONG> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(ULONGLONG));
    DWORD got = 0;
    if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &got, nullptr))
        return win::LastWin32Error();
    // REPARSE_DATA_BUFFER, which only the driver kit's headers declare.
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    // Layout: the tag at byte 0, the data length and reserved field up to byte 8, then four
    // USHORTs from byte 8: substitute offset, substitute length, print offset and print length. A
    // symbolic link then has a 4-byte flags field at 16 and its names from 20; a mount point has
    // its names from 16.
    const ULONG tag = *reinterpret_cast<const ULONG*>(bytes);
    const auto* names = reinterpret_cast<const USHORT*>(bytes + 8);
    const USHORT substituteOffset = names[0], substituteLength = names[1];
    const USHORT printOffset = names[2], printLength = names[3];
    std::size_t pathStart;
    bool relative = false;
    if (tag == IO_REPARSE_TAG_SYMLINK)
    {
        relative = (*reinterpret_cast<const ULONG*>(bytes + 16) & 1u) != 0; // SYMLINK_FLAG_RELATIVE
        pathStart = 20;
    }
    else if (tag == IO_REPARSE_TAG_MOUNT_POINT)
        pathStart = 16;
    else
        return Errno(EINVAL);
    const auto* pathBuffer = reinterpret_cast<const wchar_t*>(bytes + pathStart);
    // The offsets and lengths count bytes, so they are halved for wchar_t. The print name is
    // preferred, being the form written by the creator; the substitute name is used when there is
    // no print name.
    std::wstring text = printLength != 0
                            ? std::wstring(pathBuffer + printOffset / 2, printLength / 2)
                            : std::wstring(pathBuffer + substituteOffset / 2, substituteLength / 2);
    if (!relative && text.compare(0, 8, L"\\??\\UNC\\") == 0)
        text = L"\\\\" + text.substr(8);
    else if (!relative && text.compare(0, 4, L"\\??\\") == 0)
        text = text.substr(4);
    *target = win::ProgramPath(text);
    return {};
}

// Keeps the position of a synchronous handle, which ReadFile and WriteFile at an offset move, as
// pread and pwrite keep it: saved when made, put back when gone. A handle without a position (a
// pipe) has nothing to keep.
class PositionKept
{
public:
    // Reads the current position by moving zero bytes from FILE_CURRENT. The call fails on a
    // handle without a position, and m_kept records whether there is anything to restore.
    explicit PositionKept(HANDLE handle) : m_handle(handle)
    {
        m_kept = SetFilePointerEx(handle, LARGE_INTEGER{}, &m_position, FILE_CURRENT) != 0;
    }
    ~PositionKept()
    {
        if (m_kept)
            SetFilePointerEx(m_handle, m_position, nullptr, FILE_BEGIN);
    }
    PositionKept(const PositionKept&) = delete;
    PositionKept& operator=(const PositionKept&) = delete;

private:
    HANDLE m_handle;
    LARGE_INTEGER m_position = {};
    bool m_kept = false;
};

// Sets or clears the read-only attribute of the file open as `handle` (with FILE_WRITE_ATTRIBUTES).
std::error_code SetReadOnly(HANDLE handle, bool readOnly)
{
    // The attributes are read first, so only the read-only bit changes and the other bits are
    // written back unchanged. When the bit already has the wanted value, nothing is written.
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return win::LastWin32Error();
    DWORD attributes = basic.FileAttributes;
    attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (attributes == basic.FileAttributes)
        return {};
    // The times in `change` stay 0, and 0 in FILE_BASIC_INFO leaves those times as they are. An
    // attribute value of 0 is sent as FILE_ATTRIBUTE_NORMAL, since 0 would itself mean "no
    // change".
    FILE_BASIC_INFO change = {};
    change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change))
        return win::LastWin32Error();
    return {};
}
} // namespace

std::error_code StatusOf(int fd, FileStatus* status)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    // With no last-level name at hand, Fill asks the handle for its own path in order to decide
    // whether the file is runnable.
    return Fill(handle, nullptr, status);
}

std::error_code StatusBelow(int folderFd, const std::string& name, FileStatus* status)
{
    RelativeOpen how;
    // A relative open of the name, asking for enough to read the attributes and, through
    // READ_CONTROL, the owner.
    how.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    std::error_code error;
    OwnedHandle handle(OpenNameBelow(folderFd, name, how, &error));
    // A user may be allowed to read a file's attributes without its security. In that case the
    // open is retried without READ_CONTROL, and Fill's owner query then gives kUnknownOwner.
    if (!handle.Valid() && error == std::errc::permission_denied)
    {
        // The owner is not to be read by this user; the rest is.
        how.access = FILE_READ_ATTRIBUTES;
        OwnedHandle plain(OpenNameBelow(folderFd, name, how, &error));
        if (!plain.Valid())
            return error;
        std::wstring wide;
        win::ToWide(name, &wide);
        return Fill(plain.Get(), &wide, status);
    }
    if (!handle.Valid())
        return error;
    std::wstring wide;
    win::ToWide(name, &wide);
    // "." is the folder itself, so its own name, not ".", decides whether it is runnable. For
    // folders that decision does not matter in any case.
    return Fill(handle.Get(), name == "." ? nullptr : &wide, status);
}

std::error_code StatusOfPath(const std::string& path, FileStatus* status, bool followLast)
{
    std::error_code error;
    // The same two-step open as StatusBelow. When the open with READ_CONTROL is refused, Reset
    // replaces the failed handle with a plain attribute-reading open of the same path.
    OwnedHandle handle(OpenByPath(path, FILE_READ_ATTRIBUTES | READ_CONTROL, followLast, &error));
    if (!handle.Valid() && error == std::errc::permission_denied)
        handle.Reset(OpenByPath(path, FILE_READ_ATTRIBUTES, followLast, &error));
    if (!handle.Valid())
        return error;
    const std::wstring last = LastLevel(path);
    return Fill(handle.Get(), &last, status);
}

FileDescriptor OpenBelow(int folderFd, const std::string& name, OpenAs as, Links links, std::error_code* error)
{
    RelativeOpen how;
    how.access = AccessOf(as);
    // FILE_DIRECTORY_FILE makes the NT open itself fail on a non-folder, so OpenBelow needs no
    // attribute check of its own for folders, unlike OpenPath.
    how.options = as == OpenAs::Folder ? FILE_DIRECTORY_FILE : 0;
    how.followLink = links == Links::Follow;
    OwnedHandle handle(OpenNameBelow(folderFd, name, how, error));
    if (!handle.Valid())
        return FileDescriptor();
    // Refuse opens the last level as itself. A link there gives ELOOP, as O_NOFOLLOW does. A
    // reparse point that is not a link is opened again with following, so that what it stands for
    // is reached.
    if (links == Links::Refuse)
    {
        const win::Reparse reparse = win::ReparseOf(handle.Get());
        if (reparse == win::Reparse::Link)
        {
            *error = Errno(ELOOP);
            return FileDescriptor();
        }
        if (reparse == win::Reparse::Other)
        {
            how.followLink = true;
            handle.Reset(OpenNameBelow(folderFd, name, how, error));
            if (!handle.Valid())
                return FileDescriptor();
        }
    }
    return Wrapped(handle.Release(), error);
}

FileDescriptor OpenPath(const std::string& path, OpenAs as, std::error_code* error)
{
    // The two-argument form follows links at the last level, like POSIX open without O_NOFOLLOW.
    return OpenPath(path, as, Links::Follow, error);
}

FileDescriptor OpenParentFolder(int folderFd, std::error_code* error)
{
    // The parent is found by name: the folder's final path is read, cut by one level, and opened
    // again. It is not reached through a relative "..".
    const HANDLE folder = HandleOf(folderFd, error);
    if (folder == INVALID_HANDLE_VALUE)
        return FileDescriptor();
    std::wstring final;
    if (!win::FinalPathOf(folder, &final))
    {
        const std::error_code failed = win::LastWin32Error();
        *error = failed ? failed : Errno(EIO);
        return FileDescriptor();
    }
    // "C:/a/b" gives "C:/a", "C:/a" gives "C:/", and "C:/" itself; "//server/share/a" gives
    // "//server/share".
    std::string path = win::ProgramPath(final);
    // Trailing slashes are removed first, except the one in a drive root such as "C:/", so that
    // the last '/' separates the final level.
    while (path.size() > 1 && path.back() == '/' && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    const std::size_t cut = path.find_last_of('/');
    const bool unc = path.size() > 2 && path[0] == '/' && path[1] == '/';
    const std::size_t levels = std::count(path.begin(), path.end(), '/');
    // Nothing is cut from a drive root or from a UNC share root; "//server/share" has three
    // slashes. After a drive letter the slash is kept, so the root stays a root.
    if (cut != std::string::npos && cut > 0 && !(unc && levels <= 3) && !(path.size() == 3 && path[1] == ':'))
        path.erase(path[cut - 1] == ':' ? cut + 1 : cut);
    return OpenPath(path, OpenAs::Folder, Links::Follow, error);
}

FileDescriptor Duplicate(int fd, std::error_code* error)
{
    const HANDLE handle = HandleOf(fd, error);
    if (handle == INVALID_HANDLE_VALUE)
        return FileDescriptor();
    HANDLE copy = INVALID_HANDLE_VALUE;
    // DUPLICATE_SAME_ACCESS gives the copy the original's rights. FALSE makes the copy not
    // inheritable by child processes.
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    {
        *error = win::LastWin32Error();
        return FileDescriptor();
    }
    return Wrapped(copy, error);
}

std::error_code ListFolder(int folderFd, std::vector<FolderEntry>* entries)
{
    // Collects the entries into the vector through the callback form of ListFolder. The vector is
    // appended to, not cleared, so earlier contents stay.
    return ListFolder(folderFd, [entries](const char* name, FileKind kind) { entries->push_back({name, kind}); });
}

std::error_code RemoveBelow(int folderFd, const std::string& name, bool folder)
{
    // "." would name the folder the call was made through, so it is refused like rmdir(".").
    if (name == ".")
        return Errno(EINVAL);
    RelativeOpen how;
    // FILE_WRITE_ATTRIBUTES is asked for so that a read-only file can be made writable for the
    // fallback below. If that right is refused, the open is retried with only DELETE, which rules
    // out clearing the read-only attribute.
    how.access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    std::error_code error;
    OwnedHandle handle(OpenNameBelow(folderFd, name, how, &error));
    if (!handle.Valid() && error == std::errc::permission_denied)
    {
        how.access = DELETE | FILE_READ_ATTRIBUTES;
        handle.Reset(OpenNameBelow(folderFd, name, how, &error));
    }
    if (!handle.Valid())
        return error;
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof basic))
        return win::LastWin32Error();
    // A link is removed as a link, never as a folder, even when it points to one. So a folder link
    // needs folder == false, like unlink of a symlink on POSIX.
    const bool link = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && win::IsLink(handle.Get());
    const bool isFolder = !link && (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !isFolder)
        return Errno(ENOTDIR);
    if (!folder && isFolder)
        return Errno(EISDIR);

    // The name goes at once where the file system can (the POSIX way), else when the last open of
    // the file is closed.
    FILE_DISPOSITION_INFO_EX ex = {};
    ex.Flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
    // One call does the POSIX-style delete and ignores read-only. File systems or systems without
    // FileDispositionInfoEx refuse it, and the classic disposition below is used instead.
    if (SetFileInformationByHandle(handle.Get(), kFileDispositionInfoEx, &ex, sizeof ex))
        return {};
    const DWORD exError = GetLastError();
    // A non-empty folder would fail the classic disposition as well, so the error is returned
    // without touching the attributes.
    if (exError == ERROR_DIR_NOT_EMPTY)
        return win::ErrorFromWin32(exError);
    const bool readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 && !isFolder;
    // The classic disposition refuses read-only files, so the attribute is cleared first. If it
    // cannot be cleared, the result is access denied, which is what the delete itself would give.
    if (readOnly && SetReadOnly(handle.Get(), false))
        return win::ErrorFromWin32(ERROR_ACCESS_DENIED);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (SetFileInformationByHandle(handle.Get(), FileDispositionInfo, &disposition, sizeof disposition))
        return {};
    error = win::LastWin32Error();
    // When the delete still fails, the read-only attribute is restored, so a failed removal leaves
    // the file as it was.
    if (readOnly)
        SetReadOnly(handle.Get(), true);
    return error;
}

// A new folder below the user's temporary folder, made with a name that no one made before
// (CreateDirectoryW fails on an existing one, and another is tried) and a security descriptor that
// lets the user of this process alone in, nothing inherited from above; empty when none was made.
std::wstring NewPrivateTemporaryFolder()
{
    std::wstring base(MAX_PATH + 1, L'\0');
    // GetTempPathW returns the length without the terminator when the path fits. When it does not
    // fit, it returns the size it needs, which exceeds the buffer and is taken as failure.
    const DWORD length = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    if (length == 0 || length > base.size())
        return {};
    base.resize(length);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The vector is never empty, so data() is usable. A size of 0 makes the second query fail, and
    // `got` stays false.
    std::vector<unsigned char> user(size == 0 ? 1 : size);
    const bool got = GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
    CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
        return {};
    // SDDL: "D:P" is a protected DACL that inherits nothing from above. The single ACE allows (A)
    // full file access (FA) to the user's SID and is inherited by objects and containers created
    // inside (OICI).
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    std::wstring folder;
    for (unsigned attempt = 0; attempt < 16 && folder.empty(); ++attempt)
    {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        // The name joins the process id and a performance-counter reading. Adding `attempt` makes
        // each retry differ even when the counter has not moved.
        const std::wstring name = base + L"ferrule-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(static_cast<unsigned long long>(counter.QuadPart) + attempt);
        // CreateDirectoryW never opens an existing folder. ERROR_ALREADY_EXISTS therefore means
        // the name was taken and another is tried, up to 16 times; any other error stops the loop.
        if (CreateDirectoryW(name.c_str(), &attributes))
            folder = name;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
    return folder;
}

// When the file cannot be removed in place, it is moved into a fresh private folder, and both are
// scheduled for deletion at the next restart. ENOENT and EISDIR are returned as they are, since
// moving cannot help with them.
std::error_code RemoveOwnFileBelow(int folderFd, const std::string& name)
{
    const std::error_code removed = RemoveBelow(folderFd, name, false);
    if (!removed || removed.value() == ENOENT || removed.value() == EISDIR)
        return removed;
    const std::wstring folder = NewPrivateTemporaryFolder();
    if (folder.empty())
        return removed;
    std::error_code error;
    const FileDescriptor aside = OpenPath(win::ProgramPath(folder), OpenAs::Folder, &error);
    std::wstring wideName;
    // If any step fails, the empty private folder is removed and the original removal error is
    // returned.
    if (!aside.Valid() || win::LevelName(name, &wideName) ||
        RenameBelow(folderFd, name, aside.Get(), name, RenameMode::NoReplace))
    {
        RemoveDirectoryW(folder.c_str());
        return removed;
    }
    const std::wstring moved = folder + L"\\" + wideName;
    // The folder is scheduled only after the file, so the restart removes the file first and the
    // folder is empty when its turn comes.
    if (MoveFileExW(moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return {};
}

std::error_code RenameBelow(int fromFolderFd, const std::string& from, int toFolderFd, const std::string& to,
                            RenameMode mode)
{
    // Windows swaps no two names in one step.
    if (mode == RenameMode::Exchange)
        return Errno(ENOSYS);
    std::error_code error;
    const HANDLE toFolder = HandleOf(toFolderFd, &error);
    if (toFolder == INVALID_HANDLE_VALUE)
        return error;
    std::wstring target;
    // The target is checked before the source is opened. An empty target or a source of "." is
    // refused with EINVAL.
    if ((error = win::LevelName(to, &target)))
        return error;
    if (target.empty() || from == ".")
        return Errno(EINVAL);
    RelativeOpen how;
    how.access = DELETE | FILE_READ_ATTRIBUTES;
    OwnedHandle handle(OpenNameBelow(fromFolderFd, from, how, &error));
    if (!handle.Valid())
        return error;

    // The structure ends in a name of variable length. The byte count covers the header and the
    // name plus a terminator. The ULONGLONG buffer rounds up, so a size of 30 bytes becomes 30 / 8
    // + 1 = 4 words, 32 bytes, zero-filled and aligned.
    const std::size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    // NoReplace leaves ReplaceIfExists false, so an existing target makes the NT call fail instead
    // of being overwritten.
    rename->ReplaceIfExists = mode == RenameMode::Replace;
    // RootDirectory makes FileName relative to the destination folder's handle, so the new name is
    // a single level below that folder.
    rename->RootDirectory = toFolder;
    rename->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(handle.Get(), &io, rename, static_cast<ULONG>(size),
                                           FileRenameInformation);
    // An NTSTATUS at or above zero is success (NT_SUCCESS); warnings count as success too.
    if (status >= 0)
        return {};
    error = win::ErrorFromNtStatus(status);
    if (mode != RenameMode::Replace || error != std::errc::permission_denied)
        return error;
    // A read-only file in the way refuses to be replaced, which POSIX does not know: its attribute
    // is cleared for the rename, and set again when the rename fails all the same.
    RelativeOpen inTheWay;
    inTheWay.access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    std::error_code openError;
    OwnedHandle existing(win::OpenRelative(toFolder, target, inTheWay, &openError));
    FILE_BASIC_INFO basic = {};
    // The retry goes ahead only when the existing target is read-only and not a folder: the masked
    // attributes must equal FILE_ATTRIBUTE_READONLY exactly. In every other case the first error
    // is returned.
    if (!existing.Valid() || !GetFileInformationByHandleEx(existing.Get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != FILE_ATTRIBUTE_READONLY ||
        SetReadOnly(existing.Get(), false))
        return error;
    status = NtSetInformationFile(handle.Get(), &io, rename, static_cast<ULONG>(size), FileRenameInformation);
    if (status >= 0)
        return {};
    SetReadOnly(existing.Get(), true);
    return win::ErrorFromNtStatus(status);
}

std::error_code LinkOpenFile(int fd, int folderFd, const std::string& name)
{
    std::error_code error;
    const HANDLE file = HandleOf(fd, &error);
    // The folder's descriptor is looked up only when the file's was found, so `error` keeps the
    // first failure.
    const HANDLE folder = file == INVALID_HANDLE_VALUE ? file : HandleOf(folderFd, &error);
    if (folder == INVALID_HANDLE_VALUE)
        return error;
    std::wstring wide;
    if ((error = win::LevelName(name, &wide)))
        return error;
    // An empty level names the folder itself, which already exists, so the result is EEXIST, as
    // link() gives for an existing name.
    if (wide.empty())
        return Errno(EEXIST);
    const std::size_t size = offsetof(FILE_LINK_INFORMATION, FileName) + (wide.size() + 1) * sizeof(wchar_t);
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
    // ReplaceIfExists is false, so an existing name is never replaced; the new hard link is made
    // next to it or the call fails.
    link->ReplaceIfExists = FALSE;
    link->RootDirectory = folder;
    link->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), link->FileName);
    IO_STATUS_BLOCK io;
    const NTSTATUS status =
        NtSetInformationFile(file, &io, link, static_cast<ULONG>(size), static_cast<FILE_INFORMATION_CLASS>(11));
    return status >= 0 ? std::error_code() : win::ErrorFromNtStatus(status);
}

FileDescriptor OpenUnnamedFile(int, std::uint32_t, std::error_code* error)
{
    // Windows has no file without a name: the caller writes a temporary one.
    *error = Errno(EOPNOTSUPP);
    return FileDescriptor();
}

std::error_code ReadLinkBelow(int folderFd, const std::string& name, std::string* target)
{
    RelativeOpen how;
    // Attribute access is enough to open the link itself. LinkTarget then reads its reparse data
    // through the same handle.
    how.access = FILE_READ_ATTRIBUTES;
    std::error_code error;
    OwnedHandle handle(OpenNameBelow(folderFd, name, how, &error));
    if (!handle.Valid())
        return error;
    return LinkTarget(handle.Get(), target);
}

std::error_code CheckReadable(int folderFd, const std::string& name)
{
    RelativeOpen how;
    // A test open for reading data, following a link to its target. The handle is closed at once,
    // and only the success or error is kept.
    how.access = FILE_READ_DATA;
    how.followLink = true;
    std::error_code error;
    OwnedHandle handle(OpenNameBelow(folderFd, name, how, &error));
    return handle.Valid() ? std::error_code() : error;
}

std::error_code ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, std::size_t* got)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    OVERLAPPED at = {};
    // The offset goes in OVERLAPPED. On a synchronous handle this reads at that offset but also
    // moves the position, and PositionKept undoes that when it goes out of scope.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile takes a DWORD count, so a request is capped at 1 GiB (1073741824 bytes). The caller
    // may then get fewer bytes than it asked for.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const PositionKept kept(handle);
    if (!ReadFile(handle, buffer, want, &read, &at))
    {
        const DWORD failure = GetLastError();
        // End of file, and a pipe whose writer has closed, both become a read of 0 bytes with no
        // error, as read() reports the end.
        if (failure != ERROR_HANDLE_EOF && failure != ERROR_BROKEN_PIPE)
            return win::ErrorFromWin32(failure);
        read = 0;
    }
    *got = read;
    return {};
}

std::error_code ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    // Without OVERLAPPED, the read starts at the handle's current position and moves it forward,
    // as read() does.
    if (!ReadFile(handle, buffer, want, &read, nullptr))
    {
        const DWORD failure = GetLastError();
        if (failure != ERROR_HANDLE_EOF && failure != ERROR_BROKEN_PIPE)
            return win::ErrorFromWin32(failure);
        read = 0;
    }
    *got = read;
    return {};
}

std::error_code WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    const PositionKept kept(handle);
    // Writes in chunks of at most 1 GiB until all `size` bytes are in. Each chunk is placed at
    // offset + written, so a short write resumes where it stopped.
    while (written < size)
    {
        const std::uint64_t at = offset + written;
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
        if (!WriteFile(handle, bytes + written, chunk, &n, &where))
            return win::LastWin32Error();
        // A write that reports success but writes nothing would loop forever, so it ends as EIO.
        if (n == 0)
            return Errno(EIO);
        written += n;
    }
    return {};
}

std::error_code SetPermissions(int fd, std::uint32_t permissions)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return win::LastWin32Error();
    // A folder's read-only attribute keeps no file from being written in it.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    // Only the owner-write bit counts: 0444 sets read-only, 0644 clears it. The other bits have no
    // Windows counterpart.
    return SetReadOnly(handle, (permissions & 0200) == 0);
}

std::error_code SetSize(int fd, std::uint64_t size)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    FILE_END_OF_FILE_INFO end = {};
    // Setting the end of file truncates the file or extends it to `size`, like ftruncate.
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end))
        return win::LastWin32Error();
    return {};
}

std::error_code SetModifiedTime(int fd, const FileStatus& from)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    // The reverse of SplitTime. 1 s and 500000000 ns give 10000000 + 5000000 + kEpochDifference
    // units. A time before 1601 gives a negative count and is refused.
    const std::int64_t units = from.modifiedSeconds * 10000000 + from.modifiedNanoseconds / 100 + kEpochDifference;
    if (units < 0)
        return Errno(EINVAL);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(units) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32);
    // The null pointers leave creation and access times as they are; only the last write time is
    // set.
    if (!SetFileTime(handle, nullptr, nullptr, &time))
        return win::LastWin32Error();
    return {};
}

std::error_code Flush(int fd)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    // FlushFileBuffers writes the file's cached data to the device, as fsync does.
    if (!FlushFileBuffers(handle))
        return win::LastWin32Error();
    return {};
}

std::uint32_t EffectiveUser()
{
    const ProcessUser& user = TheProcessUser();
    // An elevated process acts with administrator rights, so it reports 0. UserNumber gives the
    // same 0 to administrators and to files this user owns.
    if (user.elevated)
        return 0;
    // Without a readable SID, the effective user is kUnknownOwner, the same number an owner that
    // cannot be read gets.
    return user.sid.empty() ? kUnknownOwner : RelativeId(const_cast<unsigned char*>(user.sid.data()));
}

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
    // The last level is followed or opened as itself depending on `last`. Levels before the last
    // are always resolved by CreateFileW itself.
    OwnedHandle handle(OpenByPath(path, AccessOf(as), last == Links::Follow, error));
    if (!handle.Valid())
        return FileDescriptor();
    // The same rule as in OpenBelow: a link gives ELOOP, and another kind of reparse point is
    // opened again with following.
    if (last == Links::Refuse)
    {
        const win::Reparse reparse = win::ReparseOf(handle.Get());
        if (reparse == win::Reparse::Link)
        {
            *error = Errno(ELOOP);
            return FileDescriptor();
        }
        if (reparse == win::Reparse::Other)
        {
            handle.Reset(OpenByPath(path, AccessOf(as), true, error));
            if (!handle.Valid())
                return FileDescriptor();
        }
    }
    // Backup semantics opened the path whatever it is, so a folder open must check the directory
    // attribute itself and give ENOTDIR for a file.
    if (as == OpenAs::Folder)
    {
        FILE_BASIC_INFO basic = {};
        if (!GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof basic))
        {
            *error = win::LastWin32Error();
            return FileDescriptor();
        }
        if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            *error = Errno(ENOTDIR);
            return FileDescriptor();
        }
    }
    return Wrapped(handle.Release(), error);
}

std::error_code ReadLinkPath(const std::string& path, std::string* target)
{
    std::error_code error;
    // Opens the last level as itself, never following, so the link itself is read.
    OwnedHandle handle(OpenByPath(path, FILE_READ_ATTRIBUTES, false, &error));
    if (!handle.Valid())
        return error;
    return LinkTarget(handle.Get(), target);
}
} // namespace platform

// Users, programs and resolved paths, for the installation's record, its entries and the medium

namespace platform
{
std::string UserName(std::uint32_t user)
{
    std::vector<unsigned char> sid;
    // User 0 stands for several accounts in UserNumber. It is named as the built-in Administrators
    // group.
    if (user == 0)
    {
        DWORD size = SECURITY_MAX_SID_SIZE;
        sid.resize(size);
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.data(), &size))
            return std::string();
    }
    else
    {
        // An account of the user's own domain (or machine): the user's SID with its last part
        // replaced.
        sid = TheProcessUser().sid;
        if (sid.empty())
            return std::string();
        // A SID of the process user ending in 1001, given user 1002, becomes the same SID ending
        // in 1002, and that SID is then looked up. Only accounts of the user's own domain or
        // machine can be found this way.
        const PSID account = sid.data();
        const UCHAR count = *GetSidSubAuthorityCount(account);
        if (count == 0)
            return std::string();
        *GetSidSubAuthority(account, count - 1u) = user;
    }
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    // Names of 256 characters or more make the lookup fail, and the result is an empty string. On
    // success nameLength holds the length without the terminator.
    if (!LookupAccountSidW(nullptr, sid.data(), name, &nameLength, domain, &domainLength, &use))
        return std::string();
    return win::FromWide(name, nameLength);
}

std::error_code CheckRunnablePath(const std::string& path)
{
    std::error_code error;
    // A test open for execute, following links. It succeeds only when the file's security lets
    // this user run it.
    OwnedHandle handle(OpenByPath(path, FILE_EXECUTE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, true, &error));
    return handle.Valid() ? std::error_code() : error;
}

std::error_code ResolvePath(const std::string& path, std::string* resolved)
{
    std::error_code error;
    // Follows links at every level, then asks the open handle for its final path. The result names
    // the file itself, not the way it was reached.
    OwnedHandle handle(OpenByPath(path, FILE_READ_ATTRIBUTES, true, &error));
    if (!handle.Valid())
        return error;
    std::wstring buffer;
    if (!win::FinalPathOf(handle.Get(), &buffer))
    {
        const std::error_code failed = win::LastWin32Error();
        return failed ? failed : Errno(EIO);
    }
    *resolved = win::ProgramPath(buffer);
    return {};
}
} // namespace platform

// The tree copy: a file reopened for reading, the leftovers' locks, the free space of a
// destination.

namespace platform
{
std::error_code ListFolder(int folderFd, const std::function<void(const char* name, FileKind kind)>& each)
{
    std::error_code error;
    const HANDLE folder = HandleOf(folderFd, &error);
    if (folder == INVALID_HANDLE_VALUE)
        return error;
    // A 64 KiB buffer takes many entries per call. Each call continues where the last one stopped.
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
    BOOLEAN restart = TRUE;
    std::string name;
    for (;;)
    {
        IO_STATUS_BLOCK io;
        const NTSTATUS status =
            NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                 static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)), FileFullDirectoryInformation,
                                 FALSE, nullptr, restart);
        // Only the first query restarts the listing from its start; later calls continue from the
        // last entry returned.
        restart = FALSE;
        if (status == kStatusNoMoreFiles)
            return {};
        if (status < 0)
        {
            FILE_BASIC_INFO basic = {};
            if (status == kStatusInvalidParameter &&
                GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic) &&
                (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return Errno(ENOTDIR);
            return win::ErrorFromNtStatus(status);
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;)
        {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFORMATION*>(bytes);
            const std::size_t length = entry->FileNameLength / sizeof(wchar_t);
            const wchar_t* wide = entry->FileName;
            // "." and ".." are left out, as the names of the folder and its parent.
            const bool dots = (length == 1 && wide[0] == L'.') || (length == 2 && wide[0] == L'.' && wide[1] == L'.');
            if (!dots)
            {
                FileKind kind = FileKind::File;
                // For a reparse point the listing gives its tag in place of the size of the
                // extended attributes.
                if ((entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    IsReparseTagNameSurrogate(entry->EaSize))
                    kind = FileKind::Link;
                else if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    kind = FileKind::Folder;
                // `name` is reused for every entry, so the pointer given to `each` is valid only
                // during that call.
                name = win::FromWide(wide, length);
                each(name.c_str(), kind);
            }
            // Entries are chained by byte offsets, and an offset of 0 marks the last entry in this
            // buffer.
            if (entry->NextEntryOffset == 0)
                break;
            bytes += entry->NextEntryOffset;
        }
    }
}

FileDescriptor ReopenForReading(int fd, std::error_code* error)
{
    const HANDLE handle = HandleOf(fd, error);
    if (handle == INVALID_HANDLE_VALUE)
        return FileDescriptor();
    // A relative open of the empty name opens the file of the handle again, without a name.
    RelativeOpen how;
    // The new handle asks for read access of its own, whatever access the original descriptor has.
    how.access = win::kReadAccess;
    return Wrapped(win::OpenRelative(handle, std::wstring(), how, error), error);
}

std::error_code TryLockExclusive(int fd)
{
    std::error_code error;
    const HANDLE handle = HandleOf(fd, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    return win::LockExclusive(handle);
}

std::error_code FreeRoomAt(const std::string& path, FreeRoom* room)
{
    std::wstring wide;
    if (!win::PathForWin32(path, &wide))
        return win::IllegalNameError();
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free))
        return win::LastWin32Error();
    room->available = available.QuadPart;
    // The cluster, the unit of allocation, of the volume that holds `path`.
    std::wstring volume(wide.size() + 2, L'\0');
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size())) &&
        GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        room->blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    // When the cluster query fails, or gives 0, the block size falls back to 4096.
    if (room->blockSize == 0)
        room->blockSize = 4096;
    return {};
}
} // namespace platform

// The checker and the wizard's start-up
namespace platform
{
std::error_code CheckEnterablePath(const std::string& path)
{
    std::error_code error;
    // FILE_TRAVERSE is the right to pass through a folder. The open checks that right, then the
    // attributes show whether the path is a folder.
    OwnedHandle handle(OpenByPath(path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, true, &error));
    if (!handle.Valid())
        return error;
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof basic))
        return win::LastWin32Error();
    return (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::error_code() : Errno(ENOTDIR);
}

std::error_code CurrentFolder(std::string* path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;)
    {
        // When the buffer is too small, GetCurrentDirectoryW returns the size it needs, terminator
        // included. The buffer grows to that size and the call is repeated until the path fits.
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return win::LastWin32Error();
        if (length < buffer.size())
        {
            buffer.resize(length);
            break;
        }
        // A needed size above 1048576 characters ends in ERANGE instead of another resize.
        if (length > (1u << 20))
            return Errno(ERANGE);
        buffer.resize(length);
    }
    *path = win::ProgramPath(buffer);
    return {};
}
} // namespace platform
