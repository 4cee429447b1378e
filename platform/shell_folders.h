// Where an installation goes: the install base, the application-menu folders, the desktop, and the
// names of the files the installer writes there.
// On a freedesktop system every function reads the environment at the call, so tests can point it
// into a temporary folder. Run as root (sudo -E keeps the user's environment), a folder the
// environment names is taken only when it is root's own (WhyNotRootsFolder); otherwise root's
// standard place is used. On Windows the menus and the desktop come from the registry's shell
// folders, the home and data folders from the environment; paths use '/' as their separator there
// too ("C:/Users/...").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
#ifdef _WIN32
/// The file-name suffix of a shortcut (a shell link).
constexpr const char* kLinkSuffix = ".lnk";
/// The file name of the uninstaller at the top of an installed tree.
constexpr const char* kUninstallerName = "Uninstall.exe";
/// Whether a menu takes submenu files (merge files and menu folder entries) beside its entries: the
/// Start menu shows a folder of shortcuts as a submenu by itself, and has none.
constexpr bool kMenusTakeSubmenuFiles = false;
#else
/// The file-name suffix of a shortcut (a desktop entry).
constexpr const char* kLinkSuffix = ".desktop";
/// The file name of the uninstaller at the top of an installed tree.
constexpr const char* kUninstallerName = "uninstall";
/// Whether a menu takes submenu files (merge files and menu folder entries) beside its entries:
/// freedesktop menus do (engine/menu_files.h).
constexpr bool kMenusTakeSubmenuFiles = true;
#endif
/// The file name of the wizard's side image at the top of a medium, and the most it reads of it: a
/// picture a few hundred pixels wide takes tens of kilobytes, so a file many times that is no side
/// image.
constexpr const char* kSideImageName = "installer.jpg";
constexpr std::size_t kMaxSideImageBytes = 8 * 1024 * 1024;

/// Whether the folders of the whole system or only those of the user are meant.
enum class Privilege
{
    User,
    Root
};

/// Root when the effective user id is 0. On Windows: Root when the process's token is elevated
/// (TokenElevation); User when it is not, or cannot be read.
Privilege CurrentPrivilege();

/// Why root may not take the folder `path` (absolute), named by the environment, as its own place;
/// empty when it may: every level owned by root and writable by no group or other user (a level
/// above the last may be sticky), the last no symbolic link, a root's link above it judged where
/// it leads, a missing level only where no one else could make it. It cannot know what becomes of
/// the folders after it looked. On Windows an elevated run takes its places from the registry, not
/// from the environment, and has nothing to judge: empty for an absolute path ("C:/...",
/// "//server/share/..."), a reason for any other.
std::string WhyNotRootsFolder(const std::string& path);

/// The user's home folder: `$HOME` when it is an absolute path (for root: and root's own, see
/// WhyNotRootsFolder), else the password database's entry for the effective user, else empty. No
/// trailing separator (except for "/" itself). On Windows: `%USERPROFILE%` when absolute, else
/// the profile folder that the shell knows (FOLDERID_Profile), else empty.
std::string HomeDir();

/// The user's data folder: `$XDG_DATA_HOME` when it is an absolute path (for root: and root's
/// own), else HomeDir() followed by "/.local/share". Empty when neither is known (no absolute
/// `$XDG_DATA_HOME` and no home folder). No trailing separator. On Windows: `%LOCALAPPDATA%` when
/// absolute, else the shell's FOLDERID_LocalAppData, else empty.
std::string UserDataDir();

/// The base folder into which applications are installed, without a trailing separator (a value
/// of "/" stays "/"):
/// `$FERRULE_PROGRAM_FILES` when it is set and not empty; otherwise "/opt" for root; otherwise
/// UserDataDir(). Empty when none is known. It does not check that the folder exists or is
/// writable. On Windows, after `%FERRULE_PROGRAM_FILES%`: for Root the value "ProgramFilesDir" of
/// HKLM\Software\Microsoft\Windows\CurrentVersion; for User the per-user programs folder
/// (FOLDERID_UserProgramFiles), else UserDataDir() followed by "/Programs".
std::string ProgramFilesDir(Privilege privilege = CurrentPrivilege());

/// The user's application-menu folder, UserDataDir() followed by "/applications"; empty when there
/// is no data folder. It may not exist yet.
std::string UserProgramsDir();

/// The system's application-menu folder, for root only: the first absolute entry of
/// `$XDG_DATA_DIRS` followed by "/applications", when that entry is root's own
/// (WhyNotRootsFolder), else "/usr/local/share/applications". An ordinary user has
/// none, and gets no value: shortcuts for all users are then to be skipped, not failed. It may not
/// exist yet. On Windows, for Root: the folder that holds "Common Startup" of the HKLM key of the
/// same name (else FOLDERID_CommonPrograms); no value when neither is known.
std::optional<std::string> CommonProgramsDir(Privilege privilege = CurrentPrivilege());

/// The user's folder of menu merge files: the configuration folder (`$XDG_CONFIG_HOME` when it is
/// an absolute path, for root also its own, else HomeDir() + "/.config") followed by
/// "/menus/applications-merged", where menu readers that follow the freedesktop Desktop Menu Specification
/// look for submenus that third parties add. Empty when neither is known (no absolute `$XDG_CONFIG_HOME` and
/// no home folder). It may not exist yet. Windows has no menu merge files: always empty there
/// (kMenusTakeSubmenuFiles).
std::string UserMenuMergeDir();

/// The merge folder of the menu of all users, for root only: the first absolute entry of
/// `$XDG_CONFIG_DIRS` when it is root's own (else "/etc/xdg") followed by
/// "/menus/applications-merged". An ordinary
/// user gets no value. It may not exist yet. No value on Windows.
std::optional<std::string> CommonMenuMergeDir(Privilege privilege = CurrentPrivilege());

/// The user's folder of menu folder entries (".directory" files, which give a submenu its name
/// and icon): UserDataDir() followed by "/desktop-directories"; empty when there is no data folder.
/// Always empty on Windows, which has no menu folder entries.
std::string UserDirectoryEntriesDir();

/// The folder of menu folder entries for all users, for root only: the data folder that
/// CommonProgramsDir uses, followed by
/// "/desktop-directories". An ordinary user gets no value. No value on Windows.
std::optional<std::string> CommonDirectoryEntriesDir(Privilege privilege = CurrentPrivilege());

/// The desktop folder of the user running the program: `XDG_DESKTOP_DIR` from
/// `$XDG_CONFIG_HOME/user-dirs.dirs` (default config folder HomeDir() + "/.config"), in its
/// "$HOME/..." or absolute form, the last assignment winning (for root: when that folder is root's
/// own); otherwise HomeDir() + "/Desktop".
/// It cannot know whether a desktop shell shows that folder, and does not check that it exists.
/// Linux has no desktop shared by all users. On Windows: for User the value "Desktop" of the HKCU
/// Shell Folders key, for Root (CurrentPrivilege) the desktop of all users, "Common Desktop" of the
/// HKLM one (else FOLDERID_Desktop or FOLDERID_PublicDesktop); empty when it is not known.
std::string DesktopDir();

/// For root, one line for each folder that the environment names and root does not take, with
/// why (WhyNotRootsFolder): $HOME, $XDG_DATA_HOME, $XDG_CONFIG_HOME, the desktop of user-dirs.dirs,
/// and the first folders of $XDG_DATA_DIRS and $XDG_CONFIG_DIRS. None for an ordinary user.
/// None on Windows, whose elevated places come from the registry (see WhyNotRootsFolder).
std::vector<std::string> PlacesNotTakenFromTheEnvironment();
} // namespace platform
