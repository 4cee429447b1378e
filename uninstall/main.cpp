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
#include "uninstall/win_ui.h"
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
    // The quiet command of the list of installed programs: no window, the outcome in the status.
    if (argc == 2 && std::strcmp(argv[1], platform::kQuietUninstallOption) == 0)
    {
        QuietUninstallUi quiet(stdout);
        return RunUninstall(self, quiet);
    }
    // COM for the accessible name of the progress bar; the boxes do without it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = kUninstallRefused;
    {
        WinUninstallUi ui;
        status = RunUninstall(self, ui);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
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
