// The files that give installed entries a submenu in menus that follow the freedesktop Desktop Menu
// Specification: the names this program gives them, the text of a merge file and what is read back
// from one, and the nudge that makes a running desktop read its menus again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
/// The prefix of every merge file and menu folder entry this program writes.
constexpr const char* kMenuFilePrefix = "ferrule-";
/// The suffix of a merge file (a menu layout merged into the application menu).
constexpr const char* kMergeFileSuffix = ".menu";
/// The suffix of a menu folder entry (the name and icon of a submenu).
constexpr const char* kDirectoryEntrySuffix = ".directory";
/// The longest file name, in bytes, that MergeFileName and DirectoryEntryName give.
constexpr std::size_t kLongestMenuFileName = 200;
/// The themed icon of the menu folder entries (Icon Naming Specification).
constexpr const char* kMenuFolderIcon = "folder";

/// The desktop-file ID of the entry file `fileName` in the folder `levels` below an applications
/// folder: the levels and the file name joined with '-', as the Desktop Entry Specification forms it.
std::string DesktopFileId(const std::vector<std::string>& levels, const std::string& fileName);

/// The file name of the menu folder entry of the submenu made by the first `depth` levels of
/// `levels` (1 <= depth <= levels.size()). Products whose menu folders share these levels share the
/// entry. It is kMenuFilePrefix, the levels encoded and joined with '-', and kDirectoryEntrySuffix.
/// Encoded, ASCII letters and digits stay and every other byte is written "_XX" (two upper-case hex
/// digits), so that no two level lists give one name and the name holds nothing that a file
/// system, a shell or XML treats specially. A name longer than kLongestMenuFileName keeps the
/// beginning of the encoded text, then '~' and the SHA-256 digest of the levels.
std::string DirectoryEntryName(const std::vector<std::string>& levels, std::size_t depth);

/// The file name of the merge file of the product `appName` in the menu folder `levels`: as
/// DirectoryEntryName forms names, from the levels and then `appName`, with kMergeFileSuffix. Two
/// products with different names or menu folders never get the same merge file.
std::string MergeFileName(const std::vector<std::string>& levels, const std::string& appName);

/// True when `text` can stand in a menu file as it is: valid UTF-8, and no control character but
/// tab, newline and carriage return (XML 1.0 has no way to hold the others).
bool FitsMenuFile(const std::string& text);

/// The text of the merge file that puts the entries `entryIds` (desktop-file IDs) into the submenu
/// `levels` (not empty; each level and ID FitsMenuFile): one <Menu> a level, nested, named by the
/// level and naming its menu folder entry (DirectoryEntryName) in <Directory>; the deepest includes
/// the entries by <Filename>. A comment names `installedFolder`, the installation that wrote it, for
/// InstallationOfMergeFile.
std::string MergeFileText(const std::vector<std::string>& levels, const std::vector<std::string>& entryIds,
                          const std::string& installedFolder);

/// The installed folder that the comment of a merge file written by MergeFileText names; nothing
/// when the text holds no such comment, or a damaged one. It is data from a file that anyone who
/// can write to the merge folder can change: it tells whose the file is, nothing more.
std::optional<std::string> InstallationOfMergeFile(const std::string& text);

/// True when the merge file `text` names the menu folder entry `fileName` in a <Directory>
/// element, in the form MergeFileText writes.
bool MergeFileUsesDirectory(const std::string& text, const std::string& fileName);

/// The folders whose menus changed: the top applications folders below which entries were written
/// or removed, and the merge folders in which merge files were.
struct MenuChanges
{
    std::vector<std::string> applicationsFolders;
    std::vector<std::string> mergeFolders;
};

/// Where update-desktop-database is looked for: the system's own program folders, never PATH
/// (none on Windows).
std::vector<std::string> DesktopDatabaseTools();

/// Tells the menus of a running desktop about `changes`: update-desktop-database (the first of
/// `tools` that is an executable file) is run on each applications folder, waited for at most ten
/// seconds, and then the modification time of each applications and merge folder is set to now.
/// Desktops watch these folders themselves, but not the folders below them, so entries written
/// into a subfolder of a folder that was already there go unseen until something changes at the
/// top. A folder that is not there is left out. Each folder is opened once by its path, following
/// links (it is a place: the folder chosen for the user); the tool then runs in it, entered by the
/// descriptor, on ".", and the time is set through the descriptor, so that its cache goes where
/// the entries went. Without any of `tools`, no program is run and only the times are set, which is no
/// failure. Returns what failed, one line each ("PATH: reason"); it cannot know whether a desktop
/// was listening. On Windows, whose Start menu and desktop are no freedesktop menus and watch the
/// shortcut folders themselves, it does nothing and returns no failure.
std::vector<std::string> RefreshMenus(const MenuChanges& changes,
                                      const std::vector<std::string>& tools = DesktopDatabaseTools());
} // namespace platform
