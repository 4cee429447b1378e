// The install sequence as the location page starts it: configuration keys, platform folders,
// the busy cursor and the copy under the progress dialog.
#include "engine/ferrule_copier.h"

#include <wx/utils.h>

#include "config/xml_config.h"
#include "platform/shell_folders.h"

InstallReport FerruleCopier::Install(wxString source, wxString destination, bool desktopShortcut,
                                     bool launchAfterInstall, const TreeListing* listing,
                                     const std::vector<std::string>* createdDestination)
{
    wxBusyCursor busy;

    InstallPlan plan;
    plan.source = FileSystemPath(source);
    plan.destination = FileSystemPath(destination);
    plan.appName = std::string(xmlConfig::Get("AppName").utf8_str());
    plan.exePath = std::string(xmlConfig::Get("EXEPath").utf8_str());
    plan.shortcutPath = std::string(xmlConfig::Get("ShortcutPath").utf8_str());
    plan.desktopShortcut = desktopShortcut;
    plan.launchAfterInstall = launchAfterInstall;
    if (createdDestination != nullptr)
        plan.createdDestination = *createdDestination;

    InstallFolders folders;
    folders.userPrograms = platform::UserProgramsDir();
    folders.commonPrograms = platform::CommonProgramsDir();
    folders.desktop = platform::DesktopDir();

    // The same work as CopyTree, on the byte paths already at hand, and on the listing that sized
    // the copy when there is one: the medium is listed once per installation.
    const CopyStep copy = [listing](const std::string& from, const CopyTarget& to, const CopyOptions& options)
    {
        return listing != nullptr ? CopyListingInto(*listing, from, to, options)
                                  : CopyListingInto(ListTree(from), from, to, options);
    };
    return InstallApplication(plan, folders, copy);
}
