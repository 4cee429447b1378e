// ferrule-uninstall: removes the installation of the folder it lies in, as the record there says.
// It runs from the installed folder, long after the medium is gone, so it needs only GTK 3.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/display_check.h"
#include "platform/exit_status.h"
#include "platform/file_system.h"
#include "platform/version.h"
#include "uninstall/gtk_ui.h"
#include "uninstall/uninstall_flow.h"

namespace
{
// The program's own file, with symbolic links resolved; empty with `*error` set when it cannot be
// known.
std::string OwnPath(std::error_code* error)
{
    std::string path;
    *error = platform::ReadLinkPath("/proc/self/exe", &path);
    return *error ? std::string() : path;
}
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
    if (self.empty() || self[0] != '/')
    {
        std::fprintf(stderr, "ferrule-uninstall: cannot find its own file through /proc/self/exe: %s\n",
                     error.message().c_str());
        return kUninstallRefused;
    }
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
}
