// The exit statuses of Ferrule's four programs, in one place: the wizard (ferrule), the installer
// without a display (ferrule-install), the medium checker (ferrule-check) and the uninstaller
// (ferrule-uninstall). Scripts and tests read them, so their values never change.
#pragma once

// ferrule, the wizard.
/// Installed, or cancelled (nothing was installed and nothing went wrong).
constexpr int kWizardFinishedStatus = 0;
/// The installation ran and reported problems, which the wizard has shown.
constexpr int kWizardIncompleteStatus = 1;
/// The display cannot be used (platform::UnusableDisplayReason): nothing was shown or installed.
constexpr int kUnusableDisplayStatus = 3;
/// config.xml did not load (ReportLoadFailure returns it, and the wizard ends with it): -1, which a
/// Linux parent process sees as 255.
constexpr int kLoadFailedStatus = -1;

// ferrule-install.
/// Installed completely; also the dry run that found no problem, --show-license, --help, --version.
constexpr int kInstallCompleteStatus = 0;
/// Installed with problems (listed on standard error), or a dry run that found some.
constexpr int kInstallIncompleteStatus = 1;
/// Nothing was installed: a bad command line, a medium that cannot be opened, the licence not
/// accepted, an option the medium does not offer, a destination refused, or the installation
/// refused before it copied anything.
constexpr int kInstallRefusedStatus = 2;
/// config.xml did not load: nothing was installed.
constexpr int kInstallNotLoadedStatus = 255;
/// The copy was stopped by a signal: this plus the signal's number (SIGINT 130, SIGTERM 143).
constexpr int kInstallStoppedStatusBase = 128;

// ferrule-check.
/// The medium has neither errors nor warnings, or the asked thing (--write-seal, --volume-label,
/// --help, --version) was done.
constexpr int kCheckPassedStatus = 0;
/// The medium has warnings and no error.
constexpr int kCheckWarningsStatus = 1;
/// The medium has an error, or the command could not do what it was asked (a bad command line,
/// the seal not written, no volume label, the library not started).
constexpr int kCheckFailedStatus = 2;

// ferrule-uninstall.
/// Everything the record named was removed, and no folder of it is left; also --version.
constexpr int kUninstallComplete = 0;
/// Something could not be removed, or a folder is left with files in it.
constexpr int kUninstallIncomplete = 1;
/// Nothing was removed: no usable record, the user said No, the installed folder was moved or
/// replaced while the question was open, its own file or the display could not be had.
constexpr int kUninstallRefused = 2;
