// The folders outside the installed folder where the uninstaller may remove what a record names.
#include "uninstall/places.h"

#include <algorithm>
#include <cerrno>

#include "record/manifest.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "uninstall/installed_folder.h"

namespace
{
// True when `levels` begins with every level of `folder`.
bool StartsWithLevels(const std::vector<std::string>& levels, const std::vector<std::string>& folder)
{
    // True also when both have the same levels; for example, levels {home,u,Desktop,a.desktop}
    // start with folder {home,u,Desktop}, but {home,u} does not start with {home,u,Desktop}.
    return levels.size() >= folder.size() && std::equal(folder.begin(), folder.end(), levels.begin());
}

// A path with a ".." level cannot be compared level by level without resolving it on disk, so
// callers treat such a path as in no place.
bool HasClimbingLevel(const std::vector<std::string>& levels)
{
    return std::find(levels.begin(), levels.end(), "..") != levels.end();
}

std::string JoinLevels(std::vector<std::string>::const_iterator begin,
                       std::vector<std::string>::const_iterator end)
{
    // The result has no leading '/', so it is a path relative to the folder whose levels were
    // skipped: {Ferrule, a.desktop} gives "Ferrule/a.desktop", and an empty range gives "".
    std::string path;
    for (auto level = begin; level != end; ++level)
        path += (path.empty() ? "" : "/") + *level;
    return path;
}

} // namespace

std::vector<ShortcutPlace> ShortcutPlaces(platform::Privilege privilege)
{
    std::vector<ShortcutPlace> places;
    // Only an absolute folder is added, so a folder that could not be worked out (an empty path,
    // for instance) is left out of the list.
    auto add = [&places](const std::string& folder, bool subfolders, const char* what,
                         PlaceKind kind = PlaceKind::Entries)
    {
        if (platform::IsAbsolutePath(folder))
            places.push_back({folder, subfolders, what, kind});
    };
    // The order of the list matters: PlaceOfShortcut and JudgeOuterFolder return the first place
    // that fits.
    add(platform::UserProgramsDir(), true, "the user's application menu");
    // The menu of all users is present only when the privilege yields a value.
    if (const auto common = platform::CommonProgramsDir(privilege))
        add(*common, true, "the application menu of all users");
    add(platform::DesktopDir(), false, "the desktop");
    add(platform::UserMenuMergeDir(), false, "the user's menu merge folder", PlaceKind::MergeFiles);
    add(platform::UserDirectoryEntriesDir(), false, "the user's menu folder entries",
        PlaceKind::DirectoryEntries);
    if (const auto common = platform::CommonMenuMergeDir(privilege))
        add(*common, false, "the menu merge folder of all users", PlaceKind::MergeFiles);
    if (const auto common = platform::CommonDirectoryEntriesDir(privilege))
        add(*common, false, "the menu folder entries of all users", PlaceKind::DirectoryEntries);
    return places;
}

const ShortcutPlace* PlaceOfShortcut(const std::string& path, const std::vector<ShortcutPlace>& places,
                                     std::string* relative, PlaceKind kind)
{
    const std::vector<std::string> levels = platform::NamedLevels(path);
    // The path is compared by levels only, so a relative path or one that climbs is never matched
    // to a place.
    if (!platform::IsAbsolutePath(path) || HasClimbingLevel(levels))
        return nullptr;
    for (const ShortcutPlace& place : places)
    {
        if (place.kind != kind)
            continue;
        const std::vector<std::string> folder = platform::NamedLevels(place.folder);
        // A place is skipped if its folder climbs, if it does not hold the path, or if the path is
        // that folder itself, since a file cannot be the place's own folder.
        if (HasClimbingLevel(folder) || !StartsWithLevels(levels, folder) || levels.size() == folder.size())
            continue;
        // Without subfolders only a direct child counts: for the folder /home/u/Desktop (3
        // levels), /home/u/Desktop/a.desktop (4) fits, but /home/u/Desktop/x/a.desktop (5) does
        // not.
        if (!place.subfolders && levels.size() != folder.size() + 1)
            continue;
        *relative = JoinLevels(levels.begin() + static_cast<std::ptrdiff_t>(folder.size()), levels.end());
        return &place;
    }
    return nullptr;
}

OuterFolderPlace JudgeOuterFolder(const std::string& path, const InstalledFolder& installed,
                                  const std::vector<ShortcutPlace>& places)
{
    OuterFolderPlace judged;
    const std::vector<std::string> levels = platform::NamedLevels(path);
    // "/" has no named levels, so it lands in the first reason; a relative path or one with ".."
    // gets the second.
    if (!platform::IsAbsolutePath(path) || levels.empty() || HasClimbingLevel(levels))
    {
        judged.reason = levels.empty() ? "the root folder, which is no folder an installation makes"
                                       : "not an absolute path without '..' levels";
        return judged;
    }
    for (const ShortcutPlace& place : places)
    {
        const std::vector<std::string> folder = platform::NamedLevels(place.folder);
        if (HasClimbingLevel(folder))
            continue;
        // Here the path is a prefix of the place's folder, so it is that folder or holds it; for
        // example, /home/u/.local holds /home/u/.local/share/applications.
        if (StartsWithLevels(folder, levels))
        {
            judged.kind = OuterFolderPlace::Kind::HoldsPlace;
            judged.place = &place;
            return judged;
        }
        // An equal path was already caught as HoldsPlace above, so InPlace means strictly below a
        // place that counts subfolders.
        if (place.subfolders && StartsWithLevels(levels, folder))
        {
            judged.kind = OuterFolderPlace::Kind::InPlace;
            judged.place = &place;
            judged.relative =
                JoinLevels(levels.begin() + static_cast<std::ptrdiff_t>(folder.size()), levels.end());
            return judged;
        }
    }

    // A level of the destination: a folder that holds T, whatever path the installation knew it by.
    platform::FileStatus info;
    // The status is read without following a link at the path. ENOTDIR means some level is a file,
    // so nothing can be there to remove.
    if (const std::error_code error = platform::StatusOfPath(path, &info, false))
    {
        if (error.value() == ENOENT || error.value() == ENOTDIR)
        {
            judged.kind = OuterFolderPlace::Kind::Gone;
            return judged;
        }
        judged.reason = "cannot be looked at: " + error.message();
        return judged;
    }
    // The identity is compared with the holders gathered when the installed folder was opened, so
    // a different path to the same folder still matches.
    if (info.kind == platform::FileKind::Folder &&
        std::find(installed.holders.begin(), installed.holders.end(), info.identity) !=
            installed.holders.end())
    {
        judged.kind = OuterFolderPlace::Kind::HoldsTarget;
        return judged;
    }
    judged.reason = "neither a folder that holds the installed folder nor a level of a menu or desktop "
                    "folder of this user";
    return judged;
}

std::vector<RefusedEntry> RefusedEntries(const Manifest& manifest, const InstalledFolder& installed,
                                         const std::vector<ShortcutPlace>& places,
                                         platform::Privilege privilege)
{
    // The menu of all users, which is root's alone to change: an ordinary user who started the
    // uninstaller of a system-wide installation is told that, not only that the place is not theirs.
    std::vector<ShortcutPlace> allUsers;
    // The extra list holds root's places that the caller's own list lacks; for root it stays
    // empty, so no entry gets the root-only message.
    if (privilege != platform::Privilege::Root)
        for (const ShortcutPlace& place : ShortcutPlaces(platform::Privilege::Root))
            if (std::none_of(places.begin(), places.end(),
                             [&place](const ShortcutPlace& own) { return own.folder == place.folder; }))
                allUsers.push_back(place);
    const std::string rootsOnly = "in the application menu of all users, where only root removes anything";

    std::vector<RefusedEntry> refused;
    std::string relative;
    for (const std::string& folder : manifest.outerFolders)
    {
        const OuterFolderPlace judged = JudgeOuterFolder(folder, installed, places);
        if (judged.kind != OuterFolderPlace::Kind::Refused)
            continue;
        // This second judgement only chooses the message; the entry is refused either way.
        const OuterFolderPlace asRoot = JudgeOuterFolder(folder, installed, allUsers);
        // A HoldsPlace counts only at the exact depth of the menu folder itself: /usr, which
        // merely holds that menu, still gets the ordinary reason.
        const bool inMenuOfAll =
            asRoot.kind == OuterFolderPlace::Kind::InPlace ||
            (asRoot.kind == OuterFolderPlace::Kind::HoldsPlace &&
             platform::NamedLevels(folder).size() == platform::NamedLevels(asRoot.place->folder).size());
        refused.push_back({"outer-folder", folder, inMenuOfAll ? rootsOnly : judged.reason});
    }
    // One table drives the three kinds of outer file, each checked only against places of its own
    // kind.
    const struct
    {
        const char* key;
        const std::vector<std::string>& files;
        PlaceKind kind;
        const char* reason;
    } outerFiles[] = {
        {"shortcut", manifest.shortcuts, PlaceKind::Entries, "not in a menu or desktop folder of this user"},
        {"merge-file", manifest.mergeFiles, PlaceKind::MergeFiles,
         "not in the menu merge folder of this user"},
        {"directory-entry", manifest.directoryEntries, PlaceKind::DirectoryEntries,
         "not among the menu folder entries of this user"},
    };
    for (const auto& outer : outerFiles)
        for (const std::string& file : outer.files)
        {
            // `relative` is only scratch output here; its value is not used.
            if (PlaceOfShortcut(file, places, &relative, outer.kind) != nullptr)
                continue;
            const bool inMenuOfAll = PlaceOfShortcut(file, allUsers, &relative, outer.kind) != nullptr;
            refused.push_back({outer.key, file, inMenuOfAll ? rootsOnly : outer.reason});
        }
    // Entries are in record order, with outer folders first, then shortcuts, merge files and menu
    // folder entries.
    return refused;
}
