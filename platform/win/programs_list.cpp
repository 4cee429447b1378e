// The list of installed programs of Windows: one key of its own below the Uninstall key of the
// user (HKCU) or of the machine (HKLM), written and removed with the wide registry calls.
#include "platform/programs_list.h"

#include <algorithm>

#include <windows.h>

#include "platform/win/text.h"

namespace platform
{
namespace
{
// Each entry lives one level below this key, its name appended after the trailing backslash; the
// root (HKLM or HKCU) is chosen apart from this path.
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// EstimatedSize is stored as a REG_DWORD, so the size in kibibytes is capped at the largest 32-bit
// value before the cast to DWORD.
constexpr std::uint64_t kLargestEstimate = 0xFFFFFFFFull;

// `path` as Windows shows it: '\\' separators.
std::wstring NativeWide(const std::string& path, bool* ok)
{
    std::wstring wide;
    *ok = win::ToWide(path, &wide);
    // Runs even when the conversion failed; callers check `*ok` before they use the result.
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

std::error_code SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The byte count includes the terminating null: "ab" is written as (2 + 1) * 2 = 6 bytes.
    const LSTATUS status =
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? std::error_code() : win::ErrorFromWin32(static_cast<DWORD>(status));
}

std::error_code SetNumber(HKEY key, const wchar_t* name, DWORD value)
{
    const LSTATUS status =
        ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    return status == ERROR_SUCCESS ? std::error_code() : win::ErrorFromWin32(static_cast<DWORD>(status));
}

// The string value `name` of the open `key`; false when it is missing or no string.
bool GetString(HKEY key, const wchar_t* name, std::wstring* value)
{
    DWORD bytes = 0;
    // With no buffer, this call only reports the size the value needs, in bytes.
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return false;
    // One wide character more than the reported size is allocated, so the text always has room for
    // a terminator.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, &text[0], &bytes) != ERROR_SUCCESS)
        return false;
    // Cuts the text at its first null, which drops the terminator that RegGetValueW stores: a
    // 14-byte value fills 6 characters of an 8-character buffer, so the text is resized to 6.
    text.resize(::wcsnlen(text.c_str(), text.size()));
    *value = text;
    return true;
}

// A folder path in one form for comparing: '/' separators, no trailing one.
std::wstring ComparedForm(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    // At least one character is kept, so "/" stays "/", while "C:/App//" becomes "C:/App".
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

std::string ProgramForm(const std::wstring& path)
{
    std::string text = win::FromWide(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// An open registry key, closed when it goes.
class OpenKey
{
public:
    OpenKey() = default;
    ~OpenKey()
    {
        if (m_key != nullptr)
            ::RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY Get() const { return m_key; }
    // Gives the slot that RegCreateKeyExW or RegOpenKeyExW fills; the key is closed only by the
    // destructor, and copying is deleted so that it is closed once.
    HKEY* Out() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

// The root and the path below it of the entry a record value names; false for a refused value.
bool EntryKey(const std::string& recordValue, HKEY* root, std::wstring* path)
{
    bool allUsers = false;
    std::string keyName;
    // A record value holds whether the entry was made for all users and the name of its key.
    if (!ParseProgramsListRecordValue(recordValue, &allUsers, &keyName))
        return false;
    *root = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::wstring wideName;
    if (!win::ToWide(keyName, &wideName))
        return false;
    *path = kUninstallKey + wideName;
    return true;
}
} // namespace

std::error_code AddToProgramsList(const std::string& keyName, const ProgramsListEntry& entry,
                                  Privilege privilege, std::string* recordValue)
{
    // Cleared first, so a failed add leaves no record value unless the key itself was created.
    recordValue->clear();
    if (!IsProgramsListKeyName(keyName))
        return std::make_error_code(std::errc::invalid_argument);
    bool ok = true;
    bool all = true;
    const std::wstring location = NativeWide(entry.installLocation, &ok);
    all = all && ok;
    const std::wstring uninstaller = NativeWide(entry.uninstaller, &ok);
    all = all && ok;
    const std::wstring icon = NativeWide(entry.icon, &ok);
    all = all && ok;
    std::wstring name;
    all = all && win::ToWide(entry.displayName, &name);
    std::wstring wideKey;
    all = all && win::ToWide(keyName, &wideKey);
    // Every text is converted before anything is written, so a name that is not UTF-8 creates no
    // key.
    if (!all)
        return win::IllegalNameError();

    // Only the Root privilege writes below HKLM; any other writes below HKCU.
    const bool allUsers = privilege == Privilege::Root;
    OpenKey key;
    const std::wstring path = kUninstallKey + wideKey;
    // RegCreateKeyExW also opens a key that already exists, so an entry with the same name has its
    // values written over.
    const LSTATUS status =
        ::RegCreateKeyExW(allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS)
        return win::ErrorFromWin32(static_cast<DWORD>(status));
    *recordValue = ProgramsListRecordValue(allUsers, keyName);

    // Rounds up to whole kibibytes: 1025 bytes give 1 + 1 = 2, and 0 bytes give 0.
    const std::uint64_t kibibytes =
        std::min(entry.bytes / 1024 + (entry.bytes % 1024 != 0), kLargestEstimate);
    std::error_code error;
    // Stops at the first failed write, leaving the values already written in place; DisplayIcon is
    // written only when there is an icon.
    if ((error = SetString(key.Get(), L"DisplayName", name)) ||
        (error = SetString(key.Get(), L"InstallLocation", location)) ||
        (!icon.empty() && (error = SetString(key.Get(), L"DisplayIcon", icon))) ||
        (error = SetString(key.Get(), L"UninstallString", L"\"" + uninstaller + L"\"")))
        return error;
    std::wstring quiet;
    win::ToWide(kQuietUninstallOption, &quiet);
    // The quiet command is the quoted uninstaller, a space, then the quiet option.
    if ((error = SetString(key.Get(), L"QuietUninstallString", L"\"" + uninstaller + L"\" " + quiet)) ||
        (error = SetNumber(key.Get(), L"EstimatedSize", static_cast<DWORD>(kibibytes))) ||
        (error = SetNumber(key.Get(), L"NoModify", 1)) || (error = SetNumber(key.Get(), L"NoRepair", 1)))
        return error;
    return {};
}

std::error_code RemoveFromProgramsList(const std::string& recordValue, const std::string& installLocation,
                                       ProgramsListRemoval* outcome)
{
    *outcome = ProgramsListRemoval::Gone;
    HKEY root = nullptr;
    std::wstring path;
    if (!EntryKey(recordValue, &root, &path))
        return std::make_error_code(std::errc::invalid_argument);
    bool ok = true;
    const std::wstring expected = ComparedForm(NativeWide(installLocation, &ok));
    if (!ok)
        return win::IllegalNameError();

    OpenKey key;
    // A key that no longer exists counts as gone, with no error.
    LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.Out());
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    if (status != ERROR_SUCCESS)
        return win::ErrorFromWin32(static_cast<DWORD>(status));
    std::wstring location;
    // A missing InstallLocation, or one that differs from the expected location (compared
    // ordinally, ignoring case, after both are put in ComparedForm), leaves the key alone as
    // another installation's entry.
    if (!GetString(key.Get(), L"InstallLocation", &location) ||
        ::CompareStringOrdinal(ComparedForm(location).c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL)
    {
        *outcome = ProgramsListRemoval::OtherInstallation;
        return {};
    }
    DWORD subkeys = 0;
    status = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        return win::ErrorFromWin32(static_cast<DWORD>(status));
    // RegDeleteKeyW removes only a key without subkeys, so such a key is refused before the delete
    // is tried.
    if (subkeys != 0)
        return std::make_error_code(std::errc::directory_not_empty);
    status = ::RegDeleteKeyW(root, path.c_str());
    // A key deleted between the open and this call also counts as gone.
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    if (status != ERROR_SUCCESS)
        return win::ErrorFromWin32(static_cast<DWORD>(status));
    *outcome = ProgramsListRemoval::Removed;
    return {};
}

std::error_code ReadProgramsListEntry(const std::string& recordValue, ProgramsListEntry* entry)
{
    *entry = ProgramsListEntry();
    HKEY root = nullptr;
    std::wstring path;
    if (!EntryKey(recordValue, &root, &path))
        return std::make_error_code(std::errc::invalid_argument);
    OpenKey key;
    const LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.Out());
    // Unlike a removal, a missing key is reported here as an error.
    if (status != ERROR_SUCCESS)
        return win::ErrorFromWin32(static_cast<DWORD>(status));
    std::wstring name, location, uninstaller, icon;
    // A missing value leaves its text empty, so the matching field of the entry is empty too.
    GetString(key.Get(), L"DisplayName", &name);
    GetString(key.Get(), L"InstallLocation", &location);
    GetString(key.Get(), L"UninstallString", &uninstaller);
    GetString(key.Get(), L"DisplayIcon", &icon);
    // Drops the quotes that AddToProgramsList puts around UninstallString.
    if (uninstaller.size() >= 2 && uninstaller.front() == L'"' && uninstaller.back() == L'"')
        uninstaller = uninstaller.substr(1, uninstaller.size() - 2);
    DWORD kibibytes = 0;
    DWORD size = sizeof kibibytes;
    ::RegGetValueW(key.Get(), nullptr, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &kibibytes, &size);
    entry->displayName = win::FromWide(name);
    entry->installLocation = ProgramForm(location);
    entry->uninstaller = ProgramForm(uninstaller);
    entry->icon = ProgramForm(icon);
    // The size read back is whole kibibytes: 1025 bytes were stored as 2, which reads back as
    // 2048.
    entry->bytes = static_cast<std::uint64_t>(kibibytes) * 1024;
    return {};
}
} // namespace platform
