// ferrule-uninstall: removes the installation of the folder it lies in, as the record there says.
// It runs from the installed folder, long after the medium is gone, so it needs only GTK 3 (on
// Windows, the system's own windows).
#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#else
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/display_check.h"
#include "platform/exit_status.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/version.h"
#include "uninstall/uninstall_flow.h"
#ifdef _WIN32
#include "platform/programs_list.h"
#include "platform/win/text.h"
#include "uninstall/win/own_copy.h"
#include "uninstall/win_ui.h"
#include <shellapi.h>
#include <vector>
#else
#include "uninstall/gtk_ui.h"
#endif

namespace
{
#ifdef _WIN32
constexpr const char* kOwnPathSource = "GetModuleFileNameW";

// The program's own file, "C:/..." with '/' between the names; empty with `*error` set when it
// cannot be known.
std::string OwnPath(std::error_code* error)
{
    std::wstring wide(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0)
        {
            *error = platform::win::LastWin32Error();
            return {};
        }
        if (length < wide.size())
        {
            wide.resize(length);
            break;
        }
        wide.resize(wide.size() * 2);
    }
    std::string path = platform::win::FromWide(wide);
    std::replace(path.begin(), path.end(), '\\', '/');
    *error = {};
    return path;
}

// The program's arguments in UTF-8, from the wide command line: a path may hold any name.
std::vector<std::string> WideArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        for (int i = 0; i < count; ++i)
            arguments.push_back(platform::win::FromWide(wide[i]));
        LocalFree(wide);
    }
    return arguments;
}
#else
constexpr const char* kOwnPathSource = "/proc/self/exe";

// The program's own file, with symbolic links resolved; empty with `*error` set when it cannot be
// known.
std::string OwnPath(std::error_code* error)
{
    std::string path;
    *error = platform::ReadLinkPath("/proc/self/exe", &path);
    return *error ? std::string() : path;
}
#endif
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    {
        std::printf("ferrule-uninstall %s\n", platform::kFerruleVersion);
        return kUninstallComplete;
    }
    // The record lies beside the program, wherever it was started from.
    std::error_code error;
    const std::string self = OwnPath(&error);
    if (!platform::IsAbsolutePath(self))
    {
        std::fprintf(stderr, "ferrule-uninstall: cannot find its own file through %s: %s\n", kOwnPathSource,
                     error.message().c_str());
        return kUninstallRefused;
    }
#ifdef _WIN32
    // A running program's file cannot be removed: the uninstaller runs from a copy of itself in a
    // private temporary folder, which removes the whole installed folder once this one has ended.
    // The copy is started with the path of the original, whose record it reads.
    const std::vector<std::string> arguments = WideArguments();
    const bool quiet = (arguments.size() == 2 || arguments.size() == 5) &&
                       arguments.back() == platform::kQuietUninstallOption;
    std::string installed = self;
    bool copy = false;
    if ((arguments.size() == 4 || arguments.size() == 5) && arguments[1] == kContinueFromOption)
    {
        installed = arguments[3];
        std::replace(installed.begin(), installed.end(), '\\', '/');
        if (!platform::IsAbsolutePath(installed))
        {
            std::fprintf(stderr, "ferrule-uninstall: the uninstaller to continue for is no absolute path\n");
            return kUninstallRefused;
        }
        WaitForOriginal(arguments[2]);
        copy = true;
    }
    else if (arguments.size() == 1 || quiet)
    {
        std::string reason;
        // Handed on: the copy tells the outcome, in its windows or on the inherited output.
        if (StartOwnCopy(self, quiet, &reason))
            return kUninstallComplete;
        // Without a copy the uninstallation runs here, and says that the uninstaller stays.
        std::fprintf(stderr, "ferrule-uninstall: runs in place (%s)\n", reason.c_str());
    }
    int status = kUninstallRefused;
    // The quiet command of the list of installed programs: no window, the outcome in the status.
    if (quiet)
    {
        QuietUninstallUi ui(stdout);
        status = RunUninstall(installed, ui);
    }
    else
    {
        // COM for the accessible name of the progress bar; the boxes do without it.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            WinUninstallUi ui;
            status = RunUninstall(installed, ui);
        }
        if (SUCCEEDED(com))
            CoUninitialize();
    }
    if (copy)
        RemoveOwnCopyLater(self);
    return status;
#else
    if (!gtk_init_check(&argc, &argv))
    {
        std::fprintf(stderr, "ferrule-uninstall: cannot open the display; nothing was removed\n");
        return kUninstallRefused;
    }
    const std::string unusable = platform::UnusableDisplayReason();
    if (!unusable.empty())
    {
        std::fprintf(stderr, "ferrule-uninstall: %s; nothing was removed\n", unusable.c_str());
        return kUninstallRefused;
    }
    GtkUninstallUi ui;
    return RunUninstall(self, ui);
#endif
}
