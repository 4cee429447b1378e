// Windows only: the conversions between the program's UTF-8 names and the UTF-16 of the wide
// Win32 calls, and the errno value that stands for a Win32 error or an NTSTATUS in the
// std::error_code that every platform function returns.
#pragma once

#include <string>
#include <system_error>

#include <windows.h>

namespace platform::win
{
/// `text` (UTF-8) as UTF-16 into `*wide`; false when it is not valid UTF-8 or holds a NUL, which no
/// Windows name can hold. The caller reports EILSEQ (IllegalNameError) then.
bool ToWide(const std::string& text, std::wstring* wide);

/// `wide` (UTF-16) as UTF-8; an unpaired surrogate, which Windows names may hold, becomes U+FFFD.
std::string FromWide(const std::wstring& wide);
std::string FromWide(const wchar_t* wide, std::size_t length);

/// The reason given for a name that UTF-16 cannot hold (EILSEQ).
std::error_code IllegalNameError();

/// The errno value (generic category) that stands for the Win32 error `error` (GetLastError),
/// so that callers compare codes the same way on both systems; EIO for one without a match.
int ErrnoFromWin32(DWORD error);
std::error_code ErrorFromWin32(DWORD error);
/// The same for GetLastError() now.
std::error_code LastWin32Error();

/// The errno value for the NTSTATUS `status` of an Nt* call (through RtlNtStatusToDosError, with
/// the statuses of a reparse point and of a refused ".." mapped to ELOOP and EINVAL first).
int ErrnoFromNtStatus(long status);
std::error_code ErrorFromNtStatus(long status);
} // namespace platform::win
