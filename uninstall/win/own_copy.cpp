// Windows only: the uninstaller's copy of itself in a private temporary folder.
#include "uninstall/win/own_copy.h"

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/programs_list.h"
#include "platform/win/command_line.h"
#include "platform/win/text.h"

namespace
{
std::string Win32Reason(const char* what)
{
    // Puts the name of the failing call before the system's message for the last Win32 error, so
    // it must be called before any other call can change that error.
    return std::string(what) + ": " + platform::win::LastWin32Error().message();
}

// The security descriptor "only the user of this process, nothing inherited from above", for the
// private folder and what it holds; false with `*reason` when it cannot be made. Free it with
// LocalFree.
bool UserOnlyDescriptor(PSECURITY_DESCRIPTOR* descriptor, std::string* reason)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        *reason = Win32Reason("OpenProcessToken");
        return false;
    }
    DWORD size = 0;
    // This first call only asks for the size of the TokenUser data; the buffer is given at least
    // one byte so that data() points at real storage.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size == 0 ? 1 : size);
    const bool got = GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    *reason = got ? std::string() : Win32Reason("GetTokenInformation");
    // The token is closed on both outcomes before `got` is acted on.
    CloseHandle(token);
    if (!got)
        return false;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
    {
        *reason = Win32Reason("ConvertSidToStringSidW");
        return false;
    }
    // In SDDL: a protected DACL (P, so nothing is inherited from parent folders) with one allow
    // entry that gives full file access to this user's SID, inherited by the files and folders
    // made inside it (OICI).
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, descriptor, nullptr))
    {
        *reason = Win32Reason("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return false;
    }
    return true;
}

// A new folder below the user's temporary folder, that no one made before (CreateDirectoryW fails
// on an existing name: another name is tried); empty with `*reason` when none could be made.
std::wstring NewPrivateFolder(std::string* reason)
{
    std::wstring base(MAX_PATH + 1, L'\0');
    // GetTempPathW returns the length without the terminator when the path fits, or the size it
    // needs when the buffer is too small; a result of zero, or one larger than the buffer, is
    // refused.
    const DWORD length = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    if (length == 0 || length > base.size())
    {
        *reason = Win32Reason("GetTempPathW");
        return {};
    }
    base.resize(length);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!UserOnlyDescriptor(&descriptor, reason))
        return {};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    std::wstring folder;
    // Tries up to 16 names built from the process id and the performance counter plus the attempt
    // number; only ERROR_ALREADY_EXISTS leads to another try.
    for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt)
    {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        const std::wstring name = base + L"ferrule-uninstall-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(static_cast<std::uint64_t>(counter.QuadPart) + attempt);
        if (CreateDirectoryW(name.c_str(), &attributes))
            folder = name;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
        {
            *reason = Win32Reason("CreateDirectoryW");
            break;
        }
    }
    // The descriptor is freed after the loop on every path, whether or not a folder was made.
    LocalFree(descriptor);
    // When all 16 names already existed, no call set a reason, so one is given here.
    if (folder.empty() && reason->empty())
        *reason = "no new name in the temporary folder";
    return folder;
}

// `handle` handed on to the started program.
HANDLE Inheritable(HANDLE handle)
{
    // A standard handle that exists is marked inheritable, so the copy (started with handle
    // inheritance on) writes where this process writes, which the quiet mode's messages rely on.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}
} // namespace

bool StartOwnCopy(const std::string& selfPath, bool quiet, std::string* reason)
{
    reason->clear();
    std::wstring self;
    if (!platform::win::ToWide(platform::NativePathText(selfPath), &self))
    {
        *reason = "the uninstaller's path is not valid UTF-8";
        return false;
    }
    const std::wstring folder = NewPrivateFolder(reason);
    if (folder.empty())
        return false;
    const std::wstring copy = folder + L"\\Uninstall.exe";
    HANDLE original = nullptr;
    bool started = false;
    // TRUE makes the copy fail rather than replace a file that is already there.
    if (!CopyFileW(self.c_str(), copy.c_str(), TRUE))
        *reason = Win32Reason("CopyFileW");
    else if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &original, SYNCHRONIZE,
                              TRUE, 0))
        *reason = Win32Reason("DuplicateHandle");
    else
    {
        // The copy receives the handle's value in decimal after --continue-from, followed by the
        // original's path; WaitForOriginal parses that number.
        std::vector<std::wstring> arguments{copy, L"--continue-from",
                                            std::to_wstring(reinterpret_cast<std::uintptr_t>(original)), self};
        if (quiet)
        {
            std::wstring option;
            platform::win::ToWide(platform::kQuietUninstallOption, &option);
            arguments.push_back(option);
        }
        std::wstring line = platform::win::CommandLine(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
        startup.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
        startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
        PROCESS_INFORMATION process{};
        // Handles are inherited (TRUE), and the copy starts in the private folder, so its current
        // folder is not inside the installed folder it will remove.
        started = CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                 &startup, &process) != 0;
        if (started)
        {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        else
            *reason = Win32Reason("CreateProcessW");
        // This process closes its own handle on both outcomes; the started copy holds the
        // inherited one.
        CloseHandle(original);
    }
    if (!started)
    {
        // On any failure after the folder was made, the copy and the folder are removed;
        // DeleteFileW simply fails when no copy was made.
        DeleteFileW(copy.c_str());
        RemoveDirectoryW(folder.c_str());
    }
    return started;
}

void WaitForOriginal(const std::string& handleText)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(handleText.c_str(), &end, 10);
    // An empty text, a non-number, text after the number, or zero means there is no handle to wait
    // on.
    if (end == handleText.c_str() || *end != '\0' || value == 0)
        return;
    const HANDLE original = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    // Waits at most 60000 ms for the original uninstaller to end, then goes on whether or not it
    // has ended.
    WaitForSingleObject(original, 60000);
    CloseHandle(original);
}

void RemoveOwnCopyLater(const std::string& ownPath)
{
    std::wstring own;
    if (!platform::win::ToWide(platform::NativePathText(ownPath), &own))
        return;
    const std::size_t cut = own.rfind(L'\\');
    // With no destination, MOVEFILE_DELAY_UNTIL_REBOOT marks the file for deletion at the next
    // restart; the folder is marked after the file, and only when the file was marked, since a
    // folder can only be removed once it is empty.
    if (MoveFileExW(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) && cut != std::wstring::npos)
        MoveFileExW(own.substr(0, cut).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
