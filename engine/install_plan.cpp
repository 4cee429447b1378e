// The installation plan from the configuration, and the decision on a destination.
#include "engine/install_plan.h"

#include "engine/install_names.h"
#include "engine/install_sequence.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"

std::string TargetFolder(const std::string& destination, const std::string& appName)
{
    return platform::EnsureTrailingSeparator(destination) + appName;
}

InstallPlan PlanFromConfiguration(const MediumConfig& config, const std::string& source,
                                  const std::string& destination, bool desktopShortcut,
                                  bool launchAfterInstall)
{
    InstallPlan plan;
    plan.source = source;
    plan.destination = destination;
    plan.appName = std::string(config.appName.text.utf8_str());
    plan.exePath = std::string(config.exePath.text.utf8_str());
    plan.shortcutPath = std::string(config.shortcutPath.text.utf8_str());
    plan.desktopShortcut = desktopShortcut;
    plan.launchAfterInstall = launchAfterInstall;
    return plan;
}

LocationDecision DecideLocation(const InstallPlan& plan, TreeListing* listing)
{
    LocationDecision decision;
    decision.unsafeNames = UnsafeInstallNames(plan.appName, plan.exePath, plan.shortcutPath);
    // With a listing asked for, the medium is listed (once: a listing made already is kept) and
    // the names are judged against it, before any destination is looked at or made.
    if (decision.unsafeNames.empty() && listing != nullptr)
    {
        // A listing counts as already made when it names any folder or any unreadable folder; one
        // that holds neither is listed again from plan.source.
        if (listing->folders.empty() && listing->unreadableFolders.empty())
            *listing = ListTree(plan.source);
        // This runs only when the plain name check found nothing, so these faults replace an empty
        // string and never overwrite an earlier reason.
        decision.unsafeNames =
            DescribeNameFaults(UnworkableInstallNames(plan.appName, plan.exePath, *listing));
    }
    if (!decision.unsafeNames.empty())
    {
        decision.verdict = LocationVerdict::UnsafeNames;
        return decision;
    }
    if (!platform::IsAbsolutePath(plan.destination))
    {
        decision.verdict = LocationVerdict::Unusable;
        return decision;
    }
    platform::FileStatus info;
    // A failed status call and an existing non-folder both end as Missing, so the caller cannot
    // tell a file in the way from an absent path here.
    if (platform::StatusOfPath(plan.destination, &info, true) || info.kind != platform::FileKind::Folder)
    {
        decision.verdict = LocationVerdict::Missing;
        return decision;
    }
    // The other-product check opens the destination, so it comes only after the destination is
    // known to be a folder.
    decision.otherProduct = AnotherProductIn(plan, PlatformInstallFolders());
    if (!decision.otherProduct.empty())
    {
        decision.verdict = LocationVerdict::OtherProduct;
        return decision;
    }
    // Without a listing the verdict is still Ready, and no sizing happens.
    if (listing == nullptr)
        return decision;
    // Sizing is measured on the destination itself, which is known to exist at this point.
    if (const std::optional<SpaceEstimate> lacking = ShortOfRoom(plan, *listing, plan.destination))
    {
        decision.verdict = LocationVerdict::NoRoom;
        decision.space = *lacking;
    }
    return decision;
}

std::string InitialDestination(const std::string& base, const std::string& defaultProgramPath,
                               std::string* refusal)
{
    // The default path is judged only when there is a base, so an empty base always leaves the
    // refusal empty.
    const std::string why = base.empty() ? std::string() : UnsafeDefaultProgramPath(defaultProgramPath);
    if (refusal != nullptr)
        *refusal = why;
    if (base.empty())
        return {};
    if (!why.empty())
        return base;
    // For example, a base of "/home/u" and a DefaultProgramPath of "Apps/Tool" give
    // "/home/u/Apps/Tool", with the config path turned into native form.
    return base + platform::kSeparator + platform::FromConfigPath(defaultProgramPath);
}

std::optional<SpaceEstimate> ShortOfRoom(const InstallPlan& plan, const TreeListing& listing,
                                         const std::string& measuredIn)
{
    const std::optional<SpaceEstimate> space =
        EstimateSpace(listing, measuredIn, TargetFolder(plan.destination, plan.appName));
    // A copy that needs exactly the free amount fits, and an estimate that cannot be made also
    // counts as fitting.
    if (space && space->needed > space->available)
        return space;
    return std::nullopt;
}

std::error_code MakeDestination(InstallPlan& plan)
{
    // The levels made are appended to the plan, so the plan is changed even when the call fails
    // part way.
    return platform::MakeDirectories(plan.destination, &plan.createdDestination);
}

InstallFolders PlatformInstallFolders()
{
    InstallFolders folders;
    folders.userPrograms = platform::UserProgramsDir();
    folders.commonPrograms = platform::CommonProgramsDir();
    folders.desktop = platform::DesktopDir();
    folders.userMenuMerge = platform::UserMenuMergeDir();
    folders.userMenuDirectories = platform::UserDirectoryEntriesDir();
    folders.commonMenuMerge = platform::CommonMenuMergeDir();
    folders.commonMenuDirectories = platform::CommonDirectoryEntriesDir();
    return folders;
}

std::string MenuEntryFolder(const std::string& applications, const InstallPlan& plan)
{
    // Both ends get a separator, so entry file names can be appended directly; "/a/applications"
    // with ShortcutPath "Tools" gives "/a/applications/Tools/".
    return platform::EnsureTrailingSeparator(platform::EnsureTrailingSeparator(applications) +
                                             platform::FromConfigPath(plan.shortcutPath));
}

std::string UninstallEntryFile()
{
    return std::string("Uninstall") + platform::kLinkSuffix;
}

std::vector<std::string> PlannedEntries(const InstallPlan& plan, const InstallFolders& folders,
                                        bool withUninstaller)
{
    const std::string programEntry = plan.appName + platform::kLinkSuffix;
    const std::string uninstallEntry = UninstallEntryFile();
    const std::string userFolder = MenuEntryFolder(folders.userPrograms, plan);
    std::string commonFolder;
    // The system folder stays an empty string unless the system menu folder exists, and it is only
    // used behind the same test.
    if (folders.commonPrograms)
        commonFolder = MenuEntryFolder(*folders.commonPrograms, plan);

    // The user's menu entry always comes first and is the only entry when there is no system
    // folder, no desktop entry and no uninstaller.
    std::vector<std::string> entries{userFolder + programEntry};
    if (folders.commonPrograms)
        entries.push_back(commonFolder + programEntry);
    if (plan.desktopShortcut)
        entries.push_back(platform::EnsureTrailingSeparator(folders.desktop) + programEntry);
    // The desktop never gets an uninstaller entry; with all options on, five paths result: the
    // user menu, the system menu and the desktop program entries, then two Uninstall entries.
    if (!withUninstaller)
        return entries;
    entries.push_back(userFolder + uninstallEntry);
    if (folders.commonPrograms)
        entries.push_back(commonFolder + uninstallEntry);
    return entries;
}
