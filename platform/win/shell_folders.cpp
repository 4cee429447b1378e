// The install base, Start-menu folders and desktop of Windows: the registry's shell folders, the
// shell's known folders where a value is missing, and the environment for home and data folders.
#include "platform/shell_folders.h"

#include <cstdlib>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win/text.h"

namespace platform
{
namespace
{
constexpr const wchar_t* kCurrentVersionKey = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const wchar_t* kShellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// `path` in the program's form: '/' for every '\\', no trailing separator but the one of a
// drive's root ("C:/") or of "/" itself.
std::string ProgramForm(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    while (path.size() > 1 && path.back() == '/' && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

// True for "C:/..." (a drive letter, a colon and a separator) and "//server/share...".
bool IsAbsolute(const std::string& path)
{
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
        return true;
    return path.size() >= 3 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\') &&
           path[2] != '/' && path[2] != '\\';
}

// The variable `name` of the environment (read wide, so that any name survives), in the program's
// form; empty when unset, empty or not absolute (with `absolute`).
std::string Env(const wchar_t* name, bool absolute)
{
    const wchar_t* value = ::_wgetenv(name);
    if (value == nullptr || *value == L'\0')
        return std::string();
    const std::string path = ProgramForm(win::FromWide(value));
    return !absolute || IsAbsolute(path) ? path : std::string();
}

// The string value `value` of `key` below `root`, environment references expanded, in the
// program's form; empty when it is missing, is no string or is not an absolute path.
std::string RegistryFolder(HKEY root, const wchar_t* key, const wchar_t* value)
{
    DWORD bytes = 0;
    // REG_EXPAND_SZ values come expanded, as REG_SZ.
    const DWORD types = RRF_RT_REG_SZ;
    if (::RegGetValueW(root, key, value, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
        return std::string();
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key, value, types, nullptr, &text[0], &bytes) != ERROR_SUCCESS)
        return std::string();
    text.resize(::wcsnlen(text.c_str(), text.size()));
    const std::string path = ProgramForm(win::FromWide(text));
    return IsAbsolute(path) ? path : std::string();
}

// The known folder `id` as the shell gives it now (not made when missing); empty when it has none.
std::string KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr)
        folder = ProgramForm(win::FromWide(path));
    ::CoTaskMemFree(path);
    return IsAbsolute(folder) ? folder : std::string();
}

// The folder that holds `path`; empty when it has no parent below its root.
std::string Parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash == path.size() - 1)
        return std::string();
    std::string parent = path.substr(0, slash);
    if (parent.size() == 2 && parent[1] == ':')
        parent += '/';
    return IsAbsolute(parent) ? parent : std::string();
}

// The Programs folder that holds the Startup folder `startup`, else the known folder `fallback`.
std::string ProgramsOf(const std::string& startup, REFKNOWNFOLDERID fallback)
{
    const std::string programs = Parent(startup);
    return !programs.empty() ? programs : KnownFolder(fallback);
}
} // namespace

Privilege CurrentPrivilege()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return Privilege::User;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return read && elevation.TokenIsElevated != 0 ? Privilege::Root : Privilege::User;
}

std::string WhyNotRootsFolder(const std::string& path)
{
    return IsAbsolute(path) ? std::string() : path + " is not an absolute path";
}

std::string HomeDir()
{
    const std::string home = Env(L"USERPROFILE", true);
    return !home.empty() ? home : KnownFolder(FOLDERID_Profile);
}

std::string UserDataDir()
{
    const std::string data = Env(L"LOCALAPPDATA", true);
    return !data.empty() ? data : KnownFolder(FOLDERID_LocalAppData);
}

std::string ProgramFilesDir(Privilege privilege)
{
    const std::string configured = Env(L"FERRULE_PROGRAM_FILES", false);
    if (!configured.empty())
        return configured;
    if (privilege == Privilege::Root)
        return RegistryFolder(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProgramFilesDir");
    if (const std::string programs = KnownFolder(FOLDERID_UserProgramFiles); !programs.empty())
        return programs;
    const std::string data = UserDataDir();
    return data.empty() ? std::string() : data + "/Programs";
}

std::string UserProgramsDir()
{
    return ProgramsOf(RegistryFolder(HKEY_CURRENT_USER, kShellFoldersKey, L"Startup"), FOLDERID_Programs);
}

std::optional<std::string> CommonProgramsDir(Privilege privilege)
{
    if (privilege != Privilege::Root)
        return std::nullopt;
    const std::string programs = ProgramsOf(
        RegistryFolder(HKEY_LOCAL_MACHINE, kShellFoldersKey, L"Common Startup"), FOLDERID_CommonPrograms);
    if (programs.empty())
        return std::nullopt;
    return programs;
}

std::string UserMenuMergeDir()
{
    return std::string();
}

std::optional<std::string> CommonMenuMergeDir(Privilege)
{
    return std::nullopt;
}

std::string UserDirectoryEntriesDir()
{
    return std::string();
}

std::optional<std::string> CommonDirectoryEntriesDir(Privilege)
{
    return std::nullopt;
}

std::string DesktopDir()
{
    if (CurrentPrivilege() == Privilege::Root)
    {
        const std::string common = RegistryFolder(HKEY_LOCAL_MACHINE, kShellFoldersKey, L"Common Desktop");
        return !common.empty() ? common : KnownFolder(FOLDERID_PublicDesktop);
    }
    const std::string desktop = RegistryFolder(HKEY_CURRENT_USER, kShellFoldersKey, L"Desktop");
    return !desktop.empty() ? desktop : KnownFolder(FOLDERID_Desktop);
}

std::vector<std::string> PlacesNotTakenFromTheEnvironment()
{
    return {};
}
} // namespace platform
