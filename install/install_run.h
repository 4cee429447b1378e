// The run of ferrule-install once its command line is read: load the medium's config.xml, check
// the destination as the wizard's last page does, and install or say what would be installed.
#pragma once

struct InstallOptions;

/// Runs ferrule-install with `options` (a sound command line that asks for neither --help nor
/// --version) and returns its exit status (platform/exit_status.h): lines for the user go to
/// standard error, the dry run's and the installation's report to standard output. A config.xml
/// that does not load is told of as the loader does and gives kInstallNotLoadedStatus. SIGINT and
/// SIGTERM are caught from the start of the copy on, and stay caught.
int RunInstall(const InstallOptions& options);
