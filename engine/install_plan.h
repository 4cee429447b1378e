// The plan of one installation, made from the configuration in one place, and the decision on a
// destination that comes before anything is copied: what the destination page and any other front
// end show, without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <system_error>

#include "config/medium_config.h"
#include "engine/space_check.h"
#include "engine/tree_copy.h"

/// What the installation is asked to do. Paths from the configuration are in its own form
/// (backslashes allowed); `source` and `destination` are native folders.
struct InstallPlan
{
    std::string source;       ///< the medium's folder
    std::string destination;  ///< the destination base; it exists
    std::string appName;      ///< AppName: the folder made inside the destination, the shortcuts' name
    std::string exePath;      ///< EXEPath, relative to the installed folder
    std::string shortcutPath; ///< ShortcutPath, relative to the menu folders
    bool desktopShortcut = false;
    bool launchAfterInstall = false;
    /// Levels of the destination made for this installation before it began (the location page
    /// offers to create a missing destination), shallowest first; recorded with what it makes.
    std::vector<std::string> createdDestination;
};

/// The folders the shortcuts go into.
struct InstallFolders
{
    std::string userPrograms;                  ///< the user's application-menu folder
    std::optional<std::string> commonPrograms; ///< the system's; none for an ordinary user
    std::string desktop;                       ///< the user's desktop
    /// The user's folders of submenu files: merge files and menu folder entries.
    std::string userMenuMerge;
    std::string userMenuDirectories;
    /// The same for the system's menu; none for an ordinary user.
    std::optional<std::string> commonMenuMerge;
    std::optional<std::string> commonMenuDirectories;
};

/// T, the folder an installation makes: `destination`, one separator, then `appName`; no trailing
/// separator is added (an empty `appName` leaves the destination with its separator).
std::string TargetFolder(const std::string& destination, const std::string& appName);

/// The plan of an installation of the medium at `source` into the destination base `destination`
/// (both native byte paths), with the names read from `config`, the medium's configuration:
/// AppName, EXEPath and ShortcutPath as written there. No destination level is recorded as made yet.
InstallPlan PlanFromConfiguration(const MediumConfig& config, const std::string& source,
                                  const std::string& destination, bool desktopShortcut,
                                  bool launchAfterInstall);

/// What may happen to an installation into the plan's destination.
enum class LocationVerdict
{
    UnsafeNames,  ///< AppName, EXEPath or ShortcutPath lead out of their folders, or make no
                  ///< working installation
    Unusable,     ///< the destination is empty or relative
    Missing,      ///< no folder is at the destination (it may be made: MakeDestination)
    OtherProduct, ///< the plan's T holds the record of another product (AnotherProductIn)
    NoRoom,       ///< the destination's file system cannot hold the copy
    Ready         ///< the installation can start
};

struct LocationDecision
{
    LocationVerdict verdict = LocationVerdict::Ready;
    std::string unsafeNames;  ///< UnsafeNames: why (UnsafeInstallNames, or UnworkableInstallNames' lines)
    SpaceEstimate space{};    ///< NoRoom: what the copy needs and what is free
    std::string otherProduct; ///< OtherProduct: the sentence that names it (AnotherProductIn)
};

/// Decides, in this order, whether the plan can be installed: unsafe names first, since no
/// destination mends them; with `listing` given, the medium (plan.source) is then listed into
/// `*listing` (unless it holds a listing already: a second decision on the same plan keeps it),
/// the listing that the copy then uses, and names that UnworkableInstallNames finds against it
/// are refused as unsafe too; then an empty or relative destination (it would install at the root
/// of the file system or below the working directory); then a destination that is not a folder (a
/// missing one, or a file: making it then fails); then a T that holds another product's record
/// (AnotherProductIn, with this user's menu folders), which the installation would refuse before
/// copying anything. With the folder there and `listing` given, the
/// copy is sized against what the destination's file system gives an ordinary writer: NoRoom when
/// it does not fit; Ready when it fits or the file system cannot be measured. Without `listing`
/// nothing is listed or sized. It cannot know what other programs write before the copy.
LocationDecision DecideLocation(const InstallPlan& plan, TreeListing* listing);

/// The initial destination: `base` (the install base), "/", then `defaultProgramPath` in native
/// form; empty when `base` is. When DefaultProgramPath holds a ".." level (UnsafeDefaultProgramPath)
/// it is `base` alone, and `*refusal` (when given) says why; else `*refusal` is emptied.
std::string InitialDestination(const std::string& base, const std::string& defaultProgramPath,
                               std::string* refusal);

/// The estimate (EstimateSpace) of copying `listing` into the plan's T, measured on the file
/// system of `measuredIn` (the destination, or where its missing levels would be made), when the
/// copy does not fit; nothing when it fits or the room cannot be told. DecideLocation's NoRoom.
std::optional<SpaceEstimate> ShortOfRoom(const InstallPlan& plan, const TreeListing& listing,
                                         const std::string& measuredIn);

/// Makes the plan's destination with every missing level (mode 0777 less the umask), appending the
/// levels made to plan.createdDestination, so that they are recorded for the uninstaller. On
/// failure the levels made before the failing one stay, and stay recorded.
std::error_code MakeDestination(InstallPlan& plan);

/// The platform's folders for the entries of an installation by this user: the user's menu
/// folder, the system's for root, and the desktop; and the folders of their submenu files.
InstallFolders PlatformInstallFolders();

/// The folder of the plan's menu entries below the applications folder `applications`:
/// `applications`/ShortcutPath, in native form, with a trailing separator.
std::string MenuEntryFolder(const std::string& applications, const InstallPlan& plan);

/// The file name of the uninstaller's menu entry in that folder: "Uninstall.desktop".
std::string UninstallEntryFile();

/// The desktop entries that InstallApplication writes for `plan` into `folders`, in the order it
/// writes them: the program in the user's menu folder (folders.userPrograms/ShortcutPath), then in
/// the system's when there is one, then on the desktop when asked, then the uninstaller in each
/// menu folder, unless `withUninstaller` is false (the medium holds none to install). Paths as
/// InstallApplication forms them; nothing is looked at on disk.
std::vector<std::string> PlannedEntries(const InstallPlan& plan, const InstallFolders& folders,
                                        bool withUninstaller = true);
