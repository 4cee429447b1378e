// The submenu files of an installation, the entries' names and icons, and the menu refresh.
#include "engine/menu_files.h"

#include <algorithm>
#include <optional>

#include "engine/install_plan.h"
#include "engine/shortcut.h"
#include "platform/desktop_menu.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/icon_file.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"

using platform::EnsureTrailingSeparator;

namespace
{
// One menu that receives entries, with the folders of its submenu files (empty when not known).
struct MenuPlace
{
    // The menu's applications folder, where the entry files go; it is always set, unlike the two
    // folders below.
    std::string applications;
    // Empty when not known; WriteSubmenu then reports the place and writes no submenu, and
    // PlannedMenuFiles skips it without a word.
    std::string merge;
    std::string directories;
};

// The user's menu always comes first and the system's second, only when folders.commonPrograms is
// set. WriteMenuFiles and PlannedMenuFiles both walk this order, so the planned files come in the
// order they are written. A system folder that is not known becomes an empty string, which the
// emptiness checks downstream handle.
std::vector<MenuPlace> MenuPlacesOf(const InstallFolders& folders)
{
    std::vector<MenuPlace> places{{folders.userPrograms, folders.userMenuMerge, folders.userMenuDirectories}};
    if (folders.commonPrograms)
        places.push_back({*folders.commonPrograms, folders.commonMenuMerge.value_or(std::string()),
                          folders.commonMenuDirectories.value_or(std::string())});
    return places;
}

// The entry files that the installation writes into the menu folder of `place`, as it forms them.
std::vector<std::string> EntriesOf(const MenuPlace& place, const InstallPlan& plan)
{
    // The program's entry and the uninstaller's entry, as full paths. WriteSubmenu matches these
    // strings exactly against report.shortcutsWritten, so they must be formed the same way the
    // entries were.
    const std::string folder = MenuEntryFolder(place.applications, plan);
    return {folder + plan.appName + platform::kLinkSuffix, folder + UninstallEntryFile()};
}

std::string FileName(const std::string& path)
{
    // When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path comes
    // back; "a/b/x.desktop" gives "x.desktop".
    return path.substr(path.rfind('/') + 1);
}

// The icon file `name` of T (open as `targetFd`), when the copy installed it and it is the image
// it says.
bool IsInstalledIcon(const InstallReport& report, int targetFd, const char* name, platform::IconFormat format)
{
    const CopiedFiles& copied = report.copy.copiedFiles;
    // A file at that name that the copy did not install is never named as the icon, whatever it
    // holds.
    if (std::find(copied.begin(), copied.end(), name) == copied.end())
        return false;
    std::error_code error;
    const platform::FileDescriptor fd =
        platform::OpenBelow(targetFd, name, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    // The file is opened without following a link at its name, and its content must pass
    // InspectIcon for the stated format; a name alone is not enough.
    return fd.Valid() && platform::InspectIcon(fd.Get(), format).ok;
}

void WriteMenuFile(int folderFd, const std::string& folder, const std::string& name, const std::string& text,
                   InstallReport& report)
{
    // Used only in the report; the write itself goes through the folder's descriptor.
    const std::string path = EnsureTrailingSeparator(folder) + name;
    const std::error_code error =
        platform::WriteFileAtomicallyAt(folderFd, name, text, 0666 & ~platform::CurrentUmask());
    // Success and failure are both recorded, so the caller never has to check a return value.
    if (error)
        report.shortcutProblems.push_back(
            {path, platform::DescribeFailure("cannot write", path, error), true});
    else
        report.menuFilesWritten.push_back(path);
}

// The submenu of `place` for those of its entries that were written.
void WriteSubmenu(const MenuPlace& place, const InstallPlan& plan, InstallReport& report,
                  platform::MenuChanges& changes)
{
    // Only entries that were actually written get an id. This is why WriteMenuFiles must run after
    // the entries are written.
    const std::vector<std::string> entries = EntriesOf(place, plan);
    const std::vector<std::string>& written = report.shortcutsWritten;
    std::vector<std::string> ids;
    const std::vector<std::string> levels =
        platform::NamedLevels(platform::FromConfigPath(plan.shortcutPath));
    for (const std::string& entry : entries)
        if (std::find(written.begin(), written.end(), entry) != written.end())
            ids.push_back(platform::DesktopFileId(levels, FileName(entry)));
    // No written entry means nothing for this menu, not even a refresh.
    if (ids.empty())
        return;
    // Queued for the refresh even without a submenu, because entries placed directly in the menu
    // need it too.
    changes.applicationsFolders.push_back(place.applications);
    // An empty ShortcutPath puts the entries at the menu's top, so no merge or directory file is
    // needed.
    if (levels.empty())
        return;

    const std::string mergeName = platform::MergeFileName(levels, plan.appName);
    // The applications folder is already queued above, so the entries still get refreshed even
    // though no submenu is made.
    if (place.merge.empty() || place.directories.empty())
    {
        report.shortcutProblems.push_back(
            {mergeName, "no submenu is made beside " + place.applications +
                            ": its folders of menu files are not known (there is no home folder)"});
        return;
    }
    const std::string mergePath = EnsureTrailingSeparator(place.merge) + mergeName;
    // Every level name and every id must be able to stand in a menu file. One that cannot stops
    // the whole submenu for this place.
    const bool fits = std::all_of(levels.begin(), levels.end(), platform::FitsMenuFile) &&
                      std::all_of(ids.begin(), ids.end(), platform::FitsMenuFile);
    if (!fits)
    {
        report.shortcutProblems.push_back(
            {mergePath,
             "not written: ShortcutPath or AppName is not valid UTF-8 or holds a control character, "
             "which a menu file cannot hold; the entries show in the desktop's menu of other programs"});
        return;
    }

    // An empty `below` opens the place itself, making any missing levels.
    const platform::PlaceFolder directories = MakeReportedFolder(place.directories, std::string(), report);
    // Shallowest level first, matching PlannedMenuFiles. Each level whose file cannot be written
    // is reported on its own.
    for (std::size_t depth = 1; depth <= levels.size(); ++depth)
    {
        const std::string name = platform::DirectoryEntryName(levels, depth);
        if (directories.fd.Valid())
            WriteMenuFile(directories.fd.Get(), place.directories, name,
                          DirectoryEntryText(levels[depth - 1], platform::kMenuFolderIcon), report);
        else
            report.shortcutProblems.push_back(
                {EnsureTrailingSeparator(place.directories) + name, UnusableFolderReason(directories)});
    }
    // Opened only after the directory entries, so the merge file never names levels whose entries
    // were not attempted.
    const platform::PlaceFolder merge = MakeReportedFolder(place.merge, std::string(), report);
    if (!merge.fd.Valid())
    {
        report.shortcutProblems.push_back({mergePath, UnusableFolderReason(merge)});
        return;
    }
    // Drops the last character of report.target: "/opt/app/" is passed as "/opt/app".
    const std::string target = report.target.substr(0, report.target.size() - 1);
    WriteMenuFile(merge.fd.Get(), place.merge, mergeName, platform::MergeFileText(levels, ids, target),
                  report);
    // Queued whenever the merge folder opened, even if the write just above failed.
    changes.mergeFolders.push_back(place.merge);
}
} // namespace

platform::PlaceFolder MakeReportedFolder(const std::string& place, const std::string& below,
                                         InstallReport& report)
{
    // The levels this call makes are added to report.createdFolders.
    platform::PlaceFolder folder = platform::OpenFolderBelowPlace(place, below, &report.createdFolders);
    if (!folder.fd.Valid())
        report.folderProblems.push_back(
            {folder.failed, "cannot create the folder: " + folder.error.message()});
    return folder;
}

std::string UnusableFolderReason(const platform::PlaceFolder& folder)
{
    // `failed` names the level that could not be made, which may be above the file's own folder.
    return "not written: its folder " + folder.failed + " cannot be used: " + folder.error.message();
}

std::string ProgramIcon(const InstallReport& report, int targetFd)
{
    // PNG is tried first, SVG second, and the themed fallback is used only when neither was
    // installed and checks out.
    if (IsInstalledIcon(report, targetFd, platform::kPngIconName, platform::IconFormat::Png))
        return report.target + platform::kPngIconName;
    if (IsInstalledIcon(report, targetFd, platform::kSvgIconName, platform::IconFormat::Svg))
        return report.target + platform::kSvgIconName;
    return platform::kProgramFallbackIcon;
}

std::string UninstallEntryName(const std::string& appName)
{
    // With an AppName of "Foo" this gives "Uninstall Foo".
    return appName.empty() ? std::string("Uninstall") : "Uninstall " + appName;
}

std::vector<std::string> PlannedMenuFiles(const InstallPlan& plan, const InstallFolders& folders)
{
    const std::vector<std::string> levels =
        platform::NamedLevels(platform::FromConfigPath(plan.shortcutPath));
    std::vector<std::string> files;
    // The same early exits as WriteMenuFiles. The per-place entry and FitsMenuFile checks are left
    // out, because this lists what a fully successful run writes.
    if (levels.empty() || !platform::kMenusTakeSubmenuFiles)
        return files;
    for (const MenuPlace& place : MenuPlacesOf(folders))
    {
        // WriteSubmenu reports this case; the plan just leaves it out.
        if (place.merge.empty() || place.directories.empty())
            continue;
        for (std::size_t depth = 1; depth <= levels.size(); ++depth)
            files.push_back(EnsureTrailingSeparator(place.directories) +
                            platform::DirectoryEntryName(levels, depth));
        // The merge file comes after its place's directory entries, as it is written.
        files.push_back(EnsureTrailingSeparator(place.merge) + platform::MergeFileName(levels, plan.appName));
    }
    return files;
}

void WriteMenuFiles(const InstallPlan& plan, const InstallFolders& folders, InstallReport& report)
{
    if (!platform::kMenusTakeSubmenuFiles)
        return;
    platform::MenuChanges changes;
    // Each place is tried on its own, so a failure in the user's menu does not stop the system's.
    // The changes collect across places so the refresh below runs once.
    for (const MenuPlace& place : MenuPlacesOf(folders))
        WriteSubmenu(place, plan, report, changes);
    // Desktops also find the entries at their next start: a refresh that fails loses nothing.
    platform::RefreshMenus(changes);
}
