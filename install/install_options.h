// The command line of ferrule-install, the installer for administrators and scripts: what it is
// asked to do, read from its arguments.
#pragma once

#include <string>
#include <vector>

struct InstallOptions
{
    std::string medium;      ///< --medium; empty: the folder that holds the program
    std::string destination; ///< --destination, as given
    bool destinationGiven = false;
    bool desktopShortcut = false; ///< --desktop-shortcut
    bool launch = false;          ///< --launch
    bool acceptLicense = false;   ///< --accept-license
    bool showLicense = false;     ///< --show-license
    bool dryRun = false;          ///< --dry-run
    bool json = false;            ///< --json
    bool quiet = false;           ///< --quiet
    bool help = false;            ///< --help: print the usage and stop
    bool version = false;         ///< --version: print the version and stop
};

struct ParsedOptions
{
    InstallOptions options;
    std::string error; ///< empty when the command line is sound; else one sentence for the user
};

/// Reads `arguments` (without the program's name). Options take their value as the next argument
/// or after '=' (--medium=DIR); each may be given once. A mistake is reported in `error`: an
/// unknown option, a missing value, an option given twice, an argument that is no option, both
/// --accept-license and --show-license, and a missing --destination where one is needed (with
/// anything but --show-license and --help).
ParsedOptions ParseInstallOptions(const std::vector<std::string>& arguments);

/// The usage text, ending in a newline.
const char* InstallUsage();
