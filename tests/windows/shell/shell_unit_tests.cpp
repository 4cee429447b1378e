// The Windows shell services under Wine, in a prefix of their own: the shell folders as the
// registry names them, shell links read back by the shell's link object from the file, and the
// entries of the list of installed programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/programs_list.h"
#include "platform/shell_folders.h"
#include "platform/shell_link.h"
#include "platform/win/text.h"

namespace
{
using platform::win::FromWide;

// Converts UTF-8 to UTF-16 through ToWide. A failed conversion fails the current test, naming the
// text, and `wide` is returned as ToWide left it.
std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    EXPECT_TRUE(platform::win::ToWide(text, &wide)) << text;
    return wide;
}

// A registry value set for one case, and put back as it was (or removed) when the case ends.
class ScopedRegistryValue
{
public:
    // The first RegGetValueW passes no buffer and only learns whether the value exists and its
    // size; the second fills m_old with that many bytes. RRF_NOEXPAND keeps a REG_EXPAND_SZ
    // unexpanded, so the old bytes go back exactly as they were.
    ScopedRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name,
                        const std::string& value, DWORD type = REG_SZ)
        : m_root(root), m_key(key), m_name(name)
    {
        DWORD size = 0;
        m_had = ::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &m_type, nullptr,
                               &size) == ERROR_SUCCESS;
        if (m_had)
        {
            m_old.resize(size);
            ::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &m_type, m_old.data(),
                           &size);
        }
        const std::wstring wide = Wide(value);
        // The size includes the terminating null. For example, "E:\Programme" is 12 UTF-16 units,
        // so 13 * 2 = 26 bytes are written.
        EXPECT_EQ(::RegSetKeyValueW(root, key.c_str(), name.c_str(), type, wide.c_str(),
                                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Puts back the saved bytes under their old type, or deletes the value if none existed before.
    // The key itself stays in either case.
    ~ScopedRegistryValue()
    {
        if (m_had)
            ::RegSetKeyValueW(m_root, m_key.c_str(), m_name.c_str(), m_type, m_old.data(),
                              static_cast<DWORD>(m_old.size()));
        else
            ::RegDeleteKeyValueW(m_root, m_key.c_str(), m_name.c_str());
    }
    // Copying is forbidden because two copies would each restore or delete the value when they
    // end.
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

private:
    HKEY m_root;
    std::wstring m_key;
    std::wstring m_name;
    // Records whether the value existed before the case; it decides between restoring and
    // deleting.
    bool m_had = false;
    DWORD m_type = REG_SZ;
    std::vector<BYTE> m_old;
};

// An environment variable set for one case.
class ScopedEnv
{
public:
    // The pointer from _wgetenv may not survive _wputenv_s, so the old value is copied into m_old
    // before the new one is set.
    ScopedEnv(const wchar_t* name, const std::string& value) : m_name(name)
    {
        if (const wchar_t* old = ::_wgetenv(name))
        {
            m_had = true;
            m_old = old;
        }
        ::_wputenv_s(name, Wide(value).c_str());
    }
    // With an empty value the C runtime removes the variable, so a variable that was absent before
    // is absent again afterwards.
    ~ScopedEnv() { ::_wputenv_s(m_name.c_str(), m_had ? m_old.c_str() : L""); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring m_name;
    bool m_had = false;
    std::wstring m_old;
};

const std::wstring kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::wstring kCurrentVersion = L"Software\\Microsoft\\Windows\\CurrentVersion";
// Ends in a backslash so that a key name can be appended directly to form an entry's full path.
const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Each case writes one registry value and reads the place back through a platform function. The
// result is expected in the program's form, with forward slashes and the Startup folder stripped
// off. For example, "D:\All\Programs\Startup\" gives "D:/All/Programs" despite the trailing
// backslash.
TEST(ShellFolders, PlacesComeFromTheRegistryInTheProgramsForm)
{
    using platform::Privilege;
    // Whether the process is elevated decides which desktop case can run, since DesktopDir reads a
    // different place depending on privilege.
    const bool elevated = platform::CurrentPrivilege() == Privilege::Root;
    std::printf("[ shell    ] CurrentPrivilege under this Wine: %s, ANSI code page %u\n",
                elevated ? "Root (elevated)" : "User", ::GetACP());
    enum When
    {
        Always,
        Elevated,
        NotElevated
    };
    struct Case
    {
        const char* name;
        HKEY root;
        std::wstring key;
        const wchar_t* value;
        std::string stored;
        DWORD type;
        // A captureless lambda converts to this plain function pointer, which keeps Case an
        // aggregate.
        std::string (*read)();
        std::string expected;
        When when;
    };
    // Read before any registry change; the expanded %USERPROFILE% case expects its result under
    // this folder.
    const std::string home = platform::HomeDir();
    const Case cases[] = {
        {"the user's Programs hold Startup", HKEY_CURRENT_USER, kShellFolders, L"Startup",
         "C:\\Menu Test\\Programs\\Startup", REG_SZ, [] { return platform::UserProgramsDir(); },
         "C:/Menu Test/Programs", Always},
        {"a name beyond the ANSI code page", HKEY_CURRENT_USER, kShellFolders, L"Startup",
         "C:\\M\xC3\xA9nu \xE2\x82\xAC \xE6\x97\xA5\\Programs\\Startup", REG_SZ,
         [] { return platform::UserProgramsDir(); }, "C:/M\xC3\xA9nu \xE2\x82\xAC \xE6\x97\xA5/Programs",
         Always},
        {"all users' Programs hold Common Startup", HKEY_LOCAL_MACHINE, kShellFolders, L"Common Startup",
         "D:\\All\\Programs\\Startup\\", REG_SZ,
         [] { return platform::CommonProgramsDir(Privilege::Root).value_or("none"); }, "D:/All/Programs",
         Always},
        {"the elevated install base", HKEY_LOCAL_MACHINE, kCurrentVersion, L"ProgramFilesDir",
         "E:\\Programme", REG_SZ, [] { return platform::ProgramFilesDir(Privilege::Root); }, "E:/Programme",
         Always},
        {"an expanded desktop of the user", HKEY_CURRENT_USER, kShellFolders, L"Desktop",
         "%USERPROFILE%\\Desk Test\\", REG_EXPAND_SZ, [] { return platform::DesktopDir(); },
         home + "/Desk Test", NotElevated},
        {"the desktop of all users", HKEY_LOCAL_MACHINE, kShellFolders, L"Common Desktop",
         "C:\\Users\\Public\\Desk Test", REG_SZ, [] { return platform::DesktopDir(); },
         "C:/Users/Public/Desk Test", Elevated},
    };
    int tried = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if ((c.when == Elevated && !elevated) || (c.when == NotElevated && elevated))
        {
            std::printf("[ shell    ] not tried here: %s\n", c.name);
            continue;
        }
        ++tried;
        // The value lives only for this iteration and is restored before the next case. So the two
        // cases that both write Startup cannot see each other's value.
        const ScopedRegistryValue value(c.root, c.key, c.value, c.stored, c.type);
        EXPECT_EQ(c.read(), c.expected);
    }
    // There are six cases, and exactly one of Elevated and NotElevated is skipped in either state,
    // so five run. A condition that skipped both would show up here as four.
    EXPECT_EQ(tried, 5);
    // An ordinary user has no menu of all users, whatever the registry says.
    EXPECT_FALSE(platform::CommonProgramsDir(Privilege::User).has_value());
}

// The path of this test program, and of a program beside it.
std::wstring BesideThisProgram(const wchar_t* name)
{
    wchar_t self[MAX_PATH + 1];
    // GetModuleFileNameW returns the count of characters copied, without the null, which is why
    // the string is built from that length.
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, length);
    // With no name, the function gives this program's own path. Otherwise it replaces everything
    // after the last backslash; for example, "C:\t\shell_unit_tests.exe" with "read_shortcut.exe"
    // gives "C:\t\read_shortcut.exe".
    return name == nullptr ? path : path.substr(0, path.rfind(L'\\') + 1) + name;
}

// Runs `line` (with `token` when given) with its output into `outPath`; its exit status.
DWORD RunCapturing(const std::wstring& program, std::wstring line, const std::wstring& outPath, HANDLE token)
{
    // The handle is made inheritable, and the process is created with inheritance on, so the child
    // writes its output and errors straight into the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties any earlier output. FILE_SHARE_READ lets the file be read while the
    // child still holds it.
    HANDLE out = ::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    const BOOL started = token != nullptr
                             ? ::CreateProcessAsUserW(token, program.c_str(), &line[0], nullptr, nullptr,
                                                      TRUE, 0, nullptr, nullptr, &startup, &process)
                             : ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                                nullptr, &startup, &process);
    ::CloseHandle(out);
    EXPECT_TRUE(started) << ::GetLastError();
    if (!started)
        return 99;
    ::WaitForSingleObject(process.hProcess, 120000);
    // 99 is the result when the program could not be started. If the child is still running after
    // the two-minute wait, GetExitCodeProcess reports STILL_ACTIVE (259), which no caller's check
    // for 0 accepts.
    DWORD status = 99;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

// A file that cannot be opened reads as an empty string. Otherwise the whole file is appended in
// 4096-byte blocks.
std::string ReadWhole(const std::wstring& path)
{
    std::string text;
    FILE* file = ::_wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Elevated, the same checks run again in a process of the token's limited twin (TokenLinkedToken),
// where the user's places count.
TEST(ShellFolders, TheLimitedTokenGetsTheUsersPlaces)
{
    // Only an elevated process has a limited twin whose view of the places differs from its own.
    if (platform::CurrentPrivilege() != platform::Privilege::Root)
        GTEST_SKIP() << "not elevated: the places of the user were checked above";
    HANDLE own = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    // The result is kept in a variable so that the process token can be closed before deciding
    // whether to skip.
    const bool hasLinked = ::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    ::CloseHandle(own);
    if (!hasLinked)
        GTEST_SKIP() << "this system gives the elevated token no limited twin";
    HANDLE primary = nullptr;
    // CreateProcessAsUserW needs a primary token, so the linked token is duplicated as one. The
    // linked handle is then closed because only the duplicate is used.
    ASSERT_TRUE(::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                   TokenPrimary, &primary));
    ::CloseHandle(linked.LinkedToken);
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH, temp);
    const std::wstring outPath = std::wstring(temp, length) + L"ferrule-limited.txt";
    const std::wstring self = BesideThisProgram(nullptr);
    // Reruns this same program under the limited token, filtered to the first ShellFolders test
    // only.
    const DWORD status =
        RunCapturing(self, L"\"" + self + L"\" --gtest_filter=ShellFolders.Places*", outPath, primary);
    ::CloseHandle(primary);
    const std::string printed = ReadWhole(outPath);
    ::DeleteFileW(outPath.c_str());
    // Copies each "[ shell" line the child printed into this run's output, tagged "[ limited  ]",
    // so both runs' findings appear side by side.
    for (std::size_t at = printed.find("[ shell"); at != std::string::npos;
         at = printed.find("[ shell", at + 1))
        std::printf("[ limited  ] %s\n", printed.substr(at, printed.find('\n', at) - at).c_str());
    EXPECT_EQ(status, 0u) << printed;
    // The child must see itself as an ordinary user. The gtest summary line confirms that the
    // filter matched exactly one test and that it passed.
    EXPECT_NE(printed.find("CurrentPrivilege under this Wine: User"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
}

TEST(ShellFolders, InstallBaseAndDataFolders)
{
    using platform::Privilege;
    const std::string data = platform::UserDataDir();
    // Characters 1 and 2 must be ":/", as in "C:/users/...". This assumes a drive letter and
    // forward slashes, and the checks below compare against this form.
    ASSERT_EQ(data.compare(1, 2, ":/"), 0) << data;
    // Wine's per-user programs folder lies in the local application data, as on Windows.
    EXPECT_EQ(platform::ProgramFilesDir(Privilege::User), data + "/Programs");
    {
        // The trailing backslash of LOCALAPPDATA is dropped and the rest turned into forward
        // slashes.
        const ScopedEnv local(L"LOCALAPPDATA", "C:\\Data \xC3\xA9\\Local\\");
        EXPECT_EQ(platform::UserDataDir(), "C:/Data \xC3\xA9/Local");
    }
    {
        // A relative USERPROFILE is ignored. The home folder is still an absolute drive path,
        // longer than "C:/", with no backslashes.
        const ScopedEnv relative(L"USERPROFILE", "relative\\home");
        const std::string home = platform::HomeDir();
        EXPECT_TRUE(home.size() > 3 && home.compare(1, 2, ":/") == 0 && home.find('\\') == std::string::npos)
            << "a relative USERPROFILE is not taken: " << home;
    }
    // FERRULE_PROGRAM_FILES overrides the install base for both the user and root privileges.
    const ScopedEnv base(L"FERRULE_PROGRAM_FILES", "F:\\Base\\");
    EXPECT_EQ(platform::ProgramFilesDir(Privilege::User), "F:/Base");
    EXPECT_EQ(platform::ProgramFilesDir(Privilege::Root), "F:/Base");
}

// A folder of the test's own below the temporary folder, removed with what it holds.
class TempFolder
{
public:
    // The folder's name joins the process id with a per-process counter, so folders from two
    // TempFolders or two test processes never share a name.
    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH, base);
        m_path = FromWide(base, length);
        for (char& c : m_path)
            if (c == '\\')
                c = '/';
        m_path +=
            "ferrule-shell-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(s_count++);
        EXPECT_TRUE(::CreateDirectoryW(Wide(m_path).c_str(), nullptr)) << m_path;
    }
    // SHFileOperationW takes a list of names ended by two nulls. The pushed L'\0' together with
    // the one that c_str adds gives that ending. FO_DELETE with FOF_NO_UI removes the folder and
    // everything in it without any dialog.
    ~TempFolder()
    {
        std::wstring from = Wide(m_path);
        from.push_back(L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&operation);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    static int s_count;
    std::string m_path;
};
int TempFolder::s_count = 0;

// Returns true only when every byte was written and fclose succeeded; the file is closed even
// after a short write.
bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = ::_wfopen(Wide(path).c_str(), L"wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Turns a UTF-16 path from the shell into UTF-8 with forward slashes, which is the form
// ShellLinkFields holds.
std::string ProgramForm(const wchar_t* text)
{
    std::string path = FromWide(text);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The fields of the link file at `path`, loaded by the shell's link object from the file.
platform::ShellLinkFields LoadLinkFile(const std::string& path)
{
    // Returns empty fields when no link object can be made. The buffers start zeroed, so a getter
    // that fails leaves its field empty, and the comparisons then catch it. The getters' results
    // are not checked, and the icon index is read but never compared.
    platform::ShellLinkFields fields;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    EXPECT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                             reinterpret_cast<void**>(&link))));
    if (link == nullptr)
        return fields;
    wchar_t target[MAX_PATH + 1] = {}, folder[MAX_PATH + 1] = {}, icon[MAX_PATH + 1] = {};
    wchar_t description[INFOTIPSIZE + 1] = {};
    int index = 0;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
    {
        EXPECT_TRUE(SUCCEEDED(file->Load(Wide(path).c_str(), STGM_READ))) << path;
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetWorkingDirectory(folder, MAX_PATH);
        link->GetDescription(description, INFOTIPSIZE);
        link->GetIconLocation(icon, MAX_PATH, &index);
        file->Release();
    }
    link->Release();
    fields.target = ProgramForm(target);
    fields.workingFolder = ProgramForm(folder);
    fields.description = FromWide(description);
    fields.icon = ProgramForm(icon);
    return fields;
}

// Wine keeps a link's target in the ANSI code page of the process that saves it, and reads it back
// in that of the process that loads it: the test programs, as Ferrule's, run with UTF-8 as that
// code page (utf8.manifest), so that any name survives.
void ExpectSameFields(const platform::ShellLinkFields& got, const platform::ShellLinkFields& expected)
{
    EXPECT_EQ(got.target, expected.target);
    EXPECT_EQ(got.workingFolder, expected.workingFolder);
    EXPECT_EQ(got.description, expected.description);
    EXPECT_EQ(got.icon, expected.icon);
}

class ShellLinks : public ::testing::Test
{
protected:
    // COM is set up for each test on the test's own thread, as the shell link object needs, and
    // TearDown undoes it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { ::CoUninitialize(); }
};

TEST_F(ShellLinks, WrittenLinkFilesReadBackThroughTheShell)
{
    const TempFolder temp;
    const std::string t = temp.Path();
    struct Case
    {
        const char* name;
        std::string folder;   // made below the temporary folder
        std::string program;  // in `folder`, made as an empty file
        std::string linkName; // the .lnk written below the temporary folder
        std::string description;
        std::string iconName; // in `folder`; empty for no icon
    };
    const Case cases[] = {
        {"plain names", "/Tool/bin", "tool.exe", "Tool.lnk", "Tool", ""},
        {"names beyond ASCII", "/Caf\xC3\xA9 \xE2\x82\xAC", "t\xC3\xB6\xC3\xB6l.exe",
         "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93.lnk", "D\xC3\xA9j\xC3\xA0 vu \xE2\x9C\x93 \xE6\x97\xA5",
         "app.ico"},
        {"names beyond Windows-1252", "/\xE6\x97\xA5\xE6\x9C\xAC", "\xCE\xB1.exe", "\xCE\xB1.lnk", "\xCE\xB1",
         ""},
        {"an empty description, spaces in names", "/With Spaces", "run me.exe", "Uninstall.lnk", "", "x.ico"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = t + c.folder;
        std::wstring native = Wide(folder);
        std::replace(native.begin(), native.end(), L'/', L'\\');
        // SHCreateDirectoryExW wants backslashes and creates every missing folder along the way.
        ASSERT_EQ(::SHCreateDirectoryExW(nullptr, native.c_str(), nullptr), ERROR_SUCCESS) << folder;
        // An empty iconName keeps the icon empty instead of naming the folder itself.
        const platform::ShellLinkFields fields{folder + "/" + c.program, folder, c.description,
                                               c.iconName.empty() ? "" : folder + "/" + c.iconName};
        // The target must exist as a file; two bytes are enough for it.
        ASSERT_TRUE(WriteBytes(fields.target, "MZ"));
        std::string bytes;
        // The platform functions return a std::error_code that is false on success, hence
        // ASSERT_FALSE.
        ASSERT_FALSE(platform::ShellLinkBytes(fields, &bytes));
        // Every shell link begins with its header size, 0x4C, and the link object's class.
        ASSERT_GT(bytes.size(), 0x4Cu);
        // The header size is stored as a little-endian 32-bit number, so the file starts with 4C
        // 00 00 00.
        EXPECT_EQ(bytes.compare(0, 4, std::string("\x4C\0\0\0", 4)), 0);
        const std::string linkPath = t + "/" + c.linkName;
        ASSERT_TRUE(WriteBytes(linkPath, bytes));
        // The bytes are read back twice: once by the shell's own link object from the file, and
        // once by the platform's parser from the bytes. Both must give the same fields that were
        // written.
        ExpectSameFields(LoadLinkFile(linkPath), fields);
        platform::ShellLinkFields read;
        ASSERT_FALSE(platform::ReadShellLinkBytes(bytes, &read));
        ExpectSameFields(read, fields);
        EXPECT_EQ(platform::ProgramsOfShellLink(bytes), std::vector<std::string>{fields.target});
    }
}

TEST_F(ShellLinks, RefusedFieldsAndBytesThatAreNoLink)
{
    // This path is exactly the limit long: 3 + (kLongestShellLinkPath - 7) + 4 characters.
    // longPath inserts one more "a", which makes it one character too long.
    const std::string longest = "C:/" + std::string(platform::kLongestShellLinkPath - 7, 'a') + ".exe";
    const std::string longPath = "C:/a" + longest.substr(3);
    ASSERT_EQ(longest.size(), platform::kLongestShellLinkPath);
    struct Case
    {
        const char* name;
        platform::ShellLinkFields fields;
        int error;
    };
    const Case cases[] = {
        {"a target that is not UTF-8", {"C:/T\xFF.exe", "C:/", "", ""}, EILSEQ},
        {"an empty target", {"", "C:/", "", ""}, EINVAL},
        {"a target longer than a link holds", {longPath, "C:/", "", ""}, ENAMETOOLONG},
        {"a description longer than a link holds",
         {"C:/t.exe", "C:/", std::string(platform::kLongestShellLinkDescription + 1, 'd'), ""},
         ENAMETOOLONG},
        {"the longest target", {longest, "C:/", "", ""}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from non-empty bytes shows that a refused call empties its output, while a
        // successful one replaces it.
        std::string bytes = "left over";
        const std::error_code error = platform::ShellLinkBytes(c.fields, &bytes);
        EXPECT_EQ(error.value(), c.error) << error.message();
        EXPECT_EQ(bytes.empty(), c.error != 0);
    }
    platform::ShellLinkFields read;
    // Neither a desktop entry nor 100 zero bytes is a shell link. Both are refused with
    // invalid_argument and yield no programs.
    for (const std::string& bytes : {std::string("[Desktop Entry]\nExec=x\n"), std::string(100, '\0')})
    {
        EXPECT_EQ(platform::ReadShellLinkBytes(bytes, &read), std::errc::invalid_argument);
        EXPECT_TRUE(platform::ProgramsOfShellLink(bytes).empty());
    }
}

// The reader that the end-to-end tests run prints what the shell reads from a link file.
TEST_F(ShellLinks, ReaderProgramPrintsTheFields)
{
    const std::wstring reader = BesideThisProgram(L"read_shortcut.exe");
    const TempFolder temp;
    const platform::ShellLinkFields fields{temp.Path() + "/\xC3\xA9t\xC3\xA9.exe", temp.Path(),
                                           "\xC3\x89t\xC3\xA9", ""};
    ASSERT_TRUE(WriteBytes(fields.target, "MZ"));
    std::string bytes;
    ASSERT_FALSE(platform::ShellLinkBytes(fields, &bytes));
    const std::string link = temp.Path() + "/\xC3\x89t\xC3\xA9.lnk";
    ASSERT_TRUE(WriteBytes(link, bytes));
    const std::wstring outPath = Wide(temp.Path() + "/out.txt");
    // Both the program and the link path are quoted, because the names hold spaces and non-ASCII
    // characters.
    EXPECT_EQ(RunCapturing(reader, L"\"" + reader + L"\" \"" + Wide(link) + L"\"", outPath, nullptr), 0u);
    const std::string printed = ReadWhole(outPath);
    std::string expected;
    // The reader prints the Windows form, with backslashes in every path field but not in the
    // description. Its printf "\n" reaches the redirected file in the C runtime's text mode, which
    // writes each line ending as "\r\n".
    for (const auto& [field, value] : {std::pair<const char*, std::string>{"target", fields.target},
                                       {"working-folder", fields.workingFolder},
                                       {"description", fields.description},
                                       {"icon", ""}})
    {
        std::string native = value;
        for (char& c : native)
            if (c == '/' && std::string(field) != "description")
                c = '\\';
        expected += std::string(field) + "=" + native + "\r\n";
    }
    EXPECT_EQ(printed, expected);
}

TEST(ProgramsList, KeyNamesAndRecordValues)
{
    const std::string a = platform::ProgramsListKeyName("Caf\xC3\xA9 Tool_1", "C:/P/Caf\xC3\xA9 Tool_1");
    // The last 16 characters depend on the install location and are cut off here. Before them,
    // bytes outside plain names are escaped as "_" and two hex digits, and "_" itself becomes
    // "_5F". For example, é (C3 A9) gives "_C3_A9", and "_1" gives "_5F1".
    EXPECT_EQ(a.substr(0, a.size() - 16), "Ferrule-Caf_C3_A9 Tool_5F1-");
    EXPECT_NE(a, platform::ProgramsListKeyName("Caf\xC3\xA9 Tool_1", "D:/P/Caf\xC3\xA9 Tool_1"));
    const std::string slashes = platform::ProgramsListKeyName("..\\..\\Run/x", "C:/x");
    // Slashes and backslashes must not survive into the name, so a display name cannot lead the
    // key outside the Uninstall key.
    EXPECT_EQ(slashes.find_first_of("\\/"), std::string::npos) << slashes;
    EXPECT_LE(platform::ProgramsListKeyName(std::string(400, '\xE2'), "C:/x").size(), 255u);

    struct Case
    {
        std::string value;
        bool ok;
        bool allUsers;
    };
    // A record value is accepted only as "HKCU/" or "HKLM/" followed by one key that starts with
    // "Ferrule-" and has more after it. The last case has 8 + 250 = 258 characters, more than the
    // 255 that generated names keep within.
    const Case cases[] = {
        {"HKCU/" + a, true, false},
        {"HKLM/" + a, true, true},
        {"HKCU/Other-Program", false, false},
        {"HKCU/Ferrule-", false, false},
        {"HKCU/Ferrule-x\\..\\Other", false, false},
        {"HKCU/Ferrule-x/Sub", false, false},
        {"HKCR/" + a, false, false},
        {"HKCU/Ferrule-" + std::string(250, 'x'), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The flag starts as the opposite of the expected answer, so a parser that never sets it
        // cannot pass.
        bool allUsers = !c.allUsers;
        std::string key;
        EXPECT_EQ(platform::ParseProgramsListRecordValue(c.value, &allUsers, &key), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(allUsers, c.allUsers);
            // A parsed value must rebuild into exactly the text it was parsed from.
            EXPECT_EQ(platform::ProgramsListRecordValue(allUsers, key), c.value);
        }
    }
}

// A value of the entry's key read back directly.
std::wstring StringValue(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    // A read failure returns "(missing)", a text that no written value holds.
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"(missing)";
    return value;
}

DWORD NumberValue(HKEY root, const std::wstring& key, const wchar_t* name)
{
    // This value stays when the read fails, and no check expects it, so a missing number fails its
    // comparison.
    DWORD value = 0xDEAD;
    DWORD size = sizeof value;
    ::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY open = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(open);
    return true;
}

TEST(ProgramsList, EntriesAreWrittenReadAndRemovedAlone)
{
    using platform::Privilege;
    using platform::ProgramsListRemoval;
    struct Case
    {
        const char* name;
        Privilege privilege;
        HKEY root;
    };
    for (const Case& c : {Case{"the user's list", Privilege::User, HKEY_CURRENT_USER},
                          Case{"the list of all users", Privilege::Root, HKEY_LOCAL_MACHINE}})
    {
        SCOPED_TRACE(c.name);
        // 1025 bytes is just over one kilobyte, so EstimatedSize below is 2: the size is rounded
        // up to whole kilobytes.
        const platform::ProgramsListEntry tool{"Caf\xC3\xA9 Tool", "C:/Programs/Caf\xC3\xA9 Tool",
                                               "C:/Programs/Caf\xC3\xA9 Tool/Uninstall.exe",
                                               "C:/Programs/Caf\xC3\xA9 Tool/tool.exe", 1025};
        // This entry has no icon program, so no DisplayIcon value is written for it.
        const platform::ProgramsListEntry other{"Other", "C:/Programs/Other",
                                                "C:/Programs/Other/Uninstall.exe", "", 5u << 20};
        const std::string toolKey = platform::ProgramsListKeyName(tool.displayName, tool.installLocation);
        const std::string otherKey = platform::ProgramsListKeyName(other.displayName, other.installLocation);
        std::string toolValue, otherValue;
        ASSERT_FALSE(platform::AddToProgramsList(toolKey, tool, c.privilege, &toolValue));
        ASSERT_FALSE(platform::AddToProgramsList(otherKey, other, c.privilege, &otherValue));
        // The record value names HKLM exactly when the privilege is root.
        EXPECT_EQ(toolValue, platform::ProgramsListRecordValue(c.privilege == Privilege::Root, toolKey));

        const std::wstring key = kUninstall + Wide(toolKey);
        EXPECT_EQ(StringValue(c.root, key, L"DisplayName"), L"Caf\u00E9 Tool");
        EXPECT_EQ(StringValue(c.root, key, L"InstallLocation"), L"C:\\Programs\\Caf\u00E9 Tool");
        // The uninstaller is quoted because its path holds a space. The quiet form adds "--quiet"
        // after it.
        EXPECT_EQ(StringValue(c.root, key, L"UninstallString"),
                  L"\"C:\\Programs\\Caf\u00E9 Tool\\Uninstall.exe\"");
        EXPECT_EQ(StringValue(c.root, key, L"QuietUninstallString"),
                  L"\"C:\\Programs\\Caf\u00E9 Tool\\Uninstall.exe\" --quiet");
        EXPECT_EQ(StringValue(c.root, key, L"DisplayIcon"), L"C:\\Programs\\Caf\u00E9 Tool\\tool.exe");
        EXPECT_EQ(NumberValue(c.root, key, L"EstimatedSize"), 2u);
        EXPECT_EQ(NumberValue(c.root, key, L"NoModify"), 1u);
        EXPECT_EQ(NumberValue(c.root, key, L"NoRepair"), 1u);
        EXPECT_EQ(StringValue(c.root, kUninstall + Wide(otherKey), L"DisplayIcon"), L"(missing)");

        platform::ProgramsListEntry read;
        ASSERT_FALSE(platform::ReadProgramsListEntry(otherValue, &read));
        EXPECT_EQ(read.displayName, other.displayName);
        EXPECT_EQ(read.installLocation, other.installLocation);
        EXPECT_EQ(read.uninstaller, other.uninstaller);
        EXPECT_EQ(read.bytes, other.bytes);

        // Another folder's installation of the same key is left; the same folder, however spelled,
        // loses it; the other product keeps its own.
        ProgramsListRemoval outcome = ProgramsListRemoval::Removed;
        ASSERT_FALSE(platform::RemoveFromProgramsList(toolValue, "C:/Programs/Other", &outcome));
        EXPECT_EQ(outcome, ProgramsListRemoval::OtherInstallation);
        EXPECT_TRUE(KeyExists(c.root, key));
        // A different case, backslashes and a trailing separator still match the recorded
        // location.
        ASSERT_FALSE(
            platform::RemoveFromProgramsList(toolValue, "c:\\programs\\caf\xC3\xA9 tool\\", &outcome));
        EXPECT_EQ(outcome, ProgramsListRemoval::Removed);
        EXPECT_FALSE(KeyExists(c.root, key));
        // A second removal of the same entry finds nothing to remove and reports Gone, not an
        // error.
        ASSERT_FALSE(platform::RemoveFromProgramsList(toolValue, tool.installLocation, &outcome));
        EXPECT_EQ(outcome, ProgramsListRemoval::Gone);
        ASSERT_FALSE(platform::ReadProgramsListEntry(otherValue, &read));
        EXPECT_EQ(read.displayName, "Other");

        // A key that someone gave keys of its own is not removed with them.
        const std::wstring sub = kUninstall + Wide(otherKey) + L"\\Added";
        HKEY added = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(c.root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &added, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(added);
        // A subkey that someone else added makes the removal fail with directory_not_empty, and
        // the entry's key stays.
        EXPECT_EQ(platform::RemoveFromProgramsList(otherValue, other.installLocation, &outcome),
                  std::errc::directory_not_empty);
        EXPECT_TRUE(KeyExists(c.root, kUninstall + Wide(otherKey)));
        ::RegDeleteKeyW(c.root, sub.c_str());
        ASSERT_FALSE(platform::RemoveFromProgramsList(otherValue, other.installLocation, &outcome));
        EXPECT_EQ(outcome, ProgramsListRemoval::Removed);
    }
    std::string value;
    // A key name without the "Ferrule-" prefix is refused, and the output value stays empty.
    EXPECT_EQ(platform::AddToProgramsList("Other-Program", {}, Privilege::User, &value),
              std::errc::invalid_argument);
    EXPECT_TRUE(value.empty());
    platform::ProgramsListRemoval outcome;
    // A record value that names a key outside the program's own is refused before anything is
    // removed.
    EXPECT_EQ(platform::RemoveFromProgramsList("HKCU/Microsoft", "C:/", &outcome),
              std::errc::invalid_argument);
}
} // namespace
