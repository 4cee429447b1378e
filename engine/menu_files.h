// What an installation adds to its menu entries so that desktops show them as meant: a submenu
// (merge files and menu folder entries) for ShortcutPath, the names and icons of the entries, and
// the nudge that makes a running desktop read its menus again.
#pragma once

#include <string>
#include <vector>

#include "engine/install_sequence.h"
#include "platform/file_ops.h"

/// The icon that the program's entries name: the installed T/icon.png when the copy installed it
/// and it is a PNG image (platform::InspectIcon), else T/icon.svg likewise, else the themed
/// platform::kProgramFallbackIcon. Needs report.target and report.copy; the icons are opened
/// below T open as `targetFd`, a link at their names not followed.
std::string ProgramIcon(const InstallReport& report, int targetFd);

/// Opens the folder `below` of the place `place` (platform::OpenFolderBelowPlace: the place by its
/// path, each level below it without following a link), making what is missing; the levels made
/// go to report.createdFolders, a failure to report.folderProblems ("cannot create the folder:
/// <why>", for the level that failed). The folder's descriptor is invalid on failure.
platform::PlaceFolder MakeReportedFolder(const std::string& place, const std::string& below,
                                         InstallReport& report);

/// Why nothing could be written into the folder of `folder`, a failed MakeReportedFolder.
std::string UnusableFolderReason(const platform::PlaceFolder& folder);

/// The shown name of the uninstaller's entries: "Uninstall <AppName>", so that entries of several
/// products in one menu differ; "Uninstall" for an empty name.
std::string UninstallEntryName(const std::string& appName);

/// The submenu files that WriteMenuFiles writes for `plan` into `folders` when every step
/// succeeds, in the order it writes them: for the user's menu, then for the system's when there is
/// one, the menu folder entry of each level of ShortcutPath (shallowest first) and then the merge
/// file. None for an empty ShortcutPath, and none where menus take no submenu files
/// (platform::kMenusTakeSubmenuFiles). Nothing is looked at on disk.
std::vector<std::string> PlannedMenuFiles(const InstallPlan& plan, const InstallFolders& folders);

/// After the entries are written: for each menu (the user's; the system's when folders.
/// commonPrograms is set) that received an entry of ShortcutPath's folder, the menu folder entry of
/// each level and the product's merge file, each written atomically relative to its folder's
/// descriptor (a link at the file's name is replaced itself), their folders made with every
/// missing level. Then running menus are told of the change (platform::RefreshMenus on the
/// applications folders that received entries and the merge folders written); that step's
/// failures are no failure of the installation and are not reported. What is written goes to
/// report.menuFilesWritten, the folders made to report.createdFolders, and what fails to
/// report.shortcutProblems: a folder or file that cannot be made, a menu whose submenu folders are
/// not known, and a ShortcutPath or entry name that cannot stand in a menu file
/// (platform::FitsMenuFile), whose entries then show in the desktop's catch-all menu. Where menus
/// take no submenu files (Windows, whose Start menu shows the folder itself) it does nothing.
void WriteMenuFiles(const InstallPlan& plan, const InstallFolders& folders, InstallReport& report);
