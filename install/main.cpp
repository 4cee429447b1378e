// ferrule-install: the wizard's installation without a display, for administrators and scripts.
// It reads its command line and runs the installation (RunInstall).
#include <cstdio>
#include <string>
#include <vector>

#include "install/install_options.h"
#include "install/install_run.h"
#include "platform/exit_status.h"
#include "platform/version.h"

int main(int argc, char** argv)
{
    const ParsedOptions parsed = ParseInstallOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.version && parsed.error.empty())
    {
        std::printf("ferrule-install %s\n", platform::kFerruleVersion);
        return kInstallCompleteStatus;
    }
    if (parsed.options.help)
    {
        std::fputs(InstallUsage(), stdout);
        return kInstallCompleteStatus;
    }
    if (!parsed.error.empty())
    {
        std::fprintf(stderr, "ferrule-install: %s\n", parsed.error.c_str());
        std::fputs("Try 'ferrule-install --help'.\n", stderr);
        return kInstallRefusedStatus;
    }
    const int status = RunInstall(parsed.options);
    std::fflush(stdout);
    return status;
}
