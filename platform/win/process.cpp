// Starting programs and opening documents from the medium on Windows: CreateProcessW with a
// command line quoted from the argument vector, ShellExecuteExW for a document.
#include "platform/process.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <memory>

#include "platform/file_ops.h"
#include "platform/path_rules.h"
#include "platform/win/command_line.h"
#include "platform/win/text.h"

namespace platform
{
namespace
{
StartResult Started()
{
    return StartResult{true, std::string()};
}
StartResult Failed(std::string text)
{
    return StartResult{false, std::move(text)};
}

std::string Win32Text(DWORD error)
{
    return ErrnoText(win::ErrnoFromWin32(error));
}

// Closes a handle at the end of its scope.
struct HandleCloser
{
    void operator()(HANDLE handle) const
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The attributes of `path`, or INVALID_FILE_ATTRIBUTES with `*error` the reason.
DWORD Attributes(const std::string& path, DWORD* error)
{
    std::wstring wide;
    if (!win::ToWide(path, &wide))
    {
        *error = ERROR_INVALID_NAME;
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        *error = GetLastError();
    return attributes;
}

// The handles that a started program inherits, and nothing else: given in a handle list (so that
// no other inheritable handle of this process goes with it), each made inheritable.
class InheritedHandles
{
public:
    explicit InheritedHandles(const HANDLE (&standard)[3])
    {
        for (const HANDLE handle : standard)
        {
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
                continue;
            bool seen = false;
            for (const HANDLE kept : m_handles)
                seen = seen || kept == handle;
            if (!seen && SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
                m_handles.push_back(handle);
        }
        if (m_handles.empty())
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.reset(new unsigned char[size]);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        {
            m_storage.reset();
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
        {
            DeleteProcThreadAttributeList(list);
            m_storage.reset();
        }
    }
    ~InheritedHandles()
    {
        if (m_storage)
            DeleteProcThreadAttributeList(List());
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    /// The attribute list, or nullptr when nothing is inherited (no standard handle, or no list).
    LPPROC_THREAD_ATTRIBUTE_LIST List() const
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
    }

private:
    std::vector<HANDLE> m_handles;
    std::unique_ptr<unsigned char[]> m_storage;
};

// Starts `application` (nullptr: the first argument, looked up on PATH) with `arguments`, the
// standard handles `standard`, in `workingDirectory` (empty: the caller's), with `flags`; the
// process's and thread's handles into `*process`, or the Win32 error.
DWORD Create(const std::wstring* application, const std::vector<std::wstring>& arguments,
             const HANDLE (&standard)[3], const std::wstring& workingDirectory, DWORD flags, OwnedHandle* process)
{
    std::wstring line = win::CommandLine(arguments);
    InheritedHandles inherited(standard);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0];
    startup.StartupInfo.hStdOutput = standard[1];
    startup.StartupInfo.hStdError = standard[2];
    startup.lpAttributeList = inherited.List();
    if (startup.lpAttributeList != nullptr)
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(application != nullptr ? application->c_str() : nullptr, line.data(), nullptr, nullptr,
                        startup.lpAttributeList != nullptr, flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup.StartupInfo,
                        &started))
        return GetLastError();
    CloseHandle(started.hThread);
    process->reset(started.hProcess);
    return ERROR_SUCCESS;
}

// The folder `workingDirectory` checked as Linux checks it, with the message's words.
StartResult CheckWorkingDirectory(const std::string& workingDirectory, const std::string& what)
{
    if (workingDirectory.empty())
        return Started();
    DWORD error = 0;
    const DWORD attributes = Attributes(workingDirectory, &error);
    const std::string shown = NativePathText(workingDirectory);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failed(what + ": working directory " + shown + ": " + Win32Text(error));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Failed(what + ": working directory " + shown + ": " + ErrnoText(ENOTDIR));
    return Started();
}

// The extension of `path`'s last level, in lower case, with its dot; empty when it has none.
std::wstring Extension(const std::wstring& path)
{
    const std::size_t dot = path.rfind(L'.');
    const std::size_t separator = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return std::wstring();
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension;
}

// The path of the folder open as `fd`, for CreateProcessW; empty when Windows cannot tell it.
std::wstring FolderPathOf(int fd)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size())
    {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size())
        return std::wstring();
    path.resize(length);
    return path;
}
} // namespace

StartResult StartProgram(const std::string& path, const std::string& workingDirectory)
{
    const std::string what = "Cannot start " + NativePathText(path);
    if (path.empty())
        return Failed("Cannot start a program without a name: " + ErrnoText(ENOENT));
    DWORD error = 0;
    const DWORD attributes = Attributes(path, &error);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failed(what + ": " + Win32Text(error));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Failed(what + ": " + ErrnoText(EISDIR));
    if (StartResult check = CheckWorkingDirectory(workingDirectory, what); !check.started)
        return check;

    std::wstring program;
    std::wstring folder;
    win::ToWide(NativePathText(path), &program);
    if (!workingDirectory.empty())
        win::ToWide(NativePathText(workingDirectory), &folder);
    const HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
    // A process group of its own, as a session of its own on Linux: the caller's console's Ctrl+C
    // does not reach it.
    OwnedHandle process;
    if (const DWORD failed = Create(&program, {program}, standard, folder, CREATE_NEW_PROCESS_GROUP, &process))
        return Failed(what + ": " + Win32Text(failed));
    return Started();
}

RunResult RunAndWait(const std::vector<std::string>& arguments, int timeoutMs, bool searchPath, int workingFolder)
{
    RunResult result;
    if (arguments.empty() || arguments[0].empty())
    {
        result.error = "Cannot run a program without a name";
        return result;
    }
    const std::string what = "Cannot run " + NativePathText(arguments[0]);
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments)
    {
        wide.emplace_back();
        if (!win::ToWide(&argument == &arguments[0] ? NativePathText(argument) : argument, &wide.back()))
        {
            result.error = what + ": " + ErrnoText(EILSEQ);
            return result;
        }
    }
    std::wstring folder;
    if (workingFolder >= 0 && (folder = FolderPathOf(workingFolder)).empty())
    {
        result.error = what + ": " + ErrnoText(EBADF);
        return result;
    }

    // Standard input, output and error on NUL.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                        OPEN_EXISTING, 0, nullptr));
    const OwnedHandle output(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE)
    {
        result.error = what + ": NUL: " + Win32Text(GetLastError());
        return result;
    }
    const HANDLE standard[3] = {input.get(), output.get(), output.get()};
    // No console window opens for a console program run by the wizard.
    OwnedHandle process;
    if (const DWORD failed =
            Create(searchPath ? nullptr : &wide[0], wide, standard, folder, CREATE_NO_WINDOW, &process))
    {
        result.error = what + ": " + Win32Text(failed);
        return result;
    }
    const DWORD waited = WaitForSingleObject(process.get(), timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_OBJECT_0)
    {
        DWORD status = 0;
        GetExitCodeProcess(process.get(), &status);
        result.ran = true;
        result.exitStatus = static_cast<int>(status);
        return result;
    }
    if (waited != WAIT_TIMEOUT)
    {
        result.error = what + ": cannot wait for it: " + Win32Text(GetLastError());
        return result;
    }
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    result.error = what + ": stopped after " + std::to_string(timeoutMs) + " ms without an end";
    return result;
}

StartResult OpenDocument(const std::string& path, const std::string& workingDirectory)
{
    if (path.empty())
        return Failed("Cannot open a file without a name: " + ErrnoText(ENOENT));
    const std::string shown = NativePathText(path);
    DWORD error = 0;
    if (Attributes(path, &error) == INVALID_FILE_ATTRIBUTES)
        return Failed("Cannot open " + shown + ": " + Win32Text(error));

    std::wstring file;
    std::wstring folder;
    win::ToWide(shown, &file);
    const std::wstring extension = Extension(file);
    if (extension == L".exe" || extension == L".com")
        return StartProgram(path, workingDirectory);
    if (StartResult check = CheckWorkingDirectory(workingDirectory, "Cannot open " + shown); !check.started)
        return check;
    if (!workingDirectory.empty())
        win::ToWide(NativePathText(workingDirectory), &folder);

    // Anything else goes to the shell: a batch file or a script by its association is run, a
    // document or a folder is opened by the program that its type is associated with.
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpFile = file.c_str();
    execute.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
    {
        const DWORD failed = GetLastError();
        if (failed == ERROR_NO_ASSOCIATION)
            return Failed("Cannot open " + shown + ": no application is associated with its type");
        return Failed("Cannot open " + shown + ": " + Win32Text(failed));
    }
    if (execute.hProcess != nullptr)
        CloseHandle(execute.hProcess);
    return Started();
}
} // namespace platform

// The end of the wizard after a failed start
namespace platform
{
void ExitNow(int status)
{
    ::_exit(status);
}

bool StandardOutputIsTerminal()
{
    // _isatty says yes for NUL too: only a console is a terminal.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string RunningProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true)
    {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
        {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    std::string utf8 = win::FromWide(path);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return utf8;
}
} // namespace platform
