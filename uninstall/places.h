// Where, outside the installed folder, the uninstaller removes what a record names: the menu and
// desktop folders of the user running it, as it works them out itself, and the folders that hold
// the installed folder. A record is data; it never decides by itself where something is removed.
#pragma once

#include <string>
#include <vector>

#include "platform/shell_folders.h"

struct InstalledFolder;
struct Manifest;

/// What installations write into a place.
enum class PlaceKind
{
    Entries,         ///< desktop entries: a menu or the desktop
    MergeFiles,      ///< menu merge files (".menu")
    DirectoryEntries ///< menu folder entries (".directory")
};

/// A folder into which installations write shortcuts or the files of their submenus.
struct ShortcutPlace
{
    std::string folder;      ///< absolute, without a trailing separator
    bool subfolders = false; ///< entries in folders below `folder` count as well (the submenus of a menu)
    std::string what;        ///< what the folder is, for messages ("the user's application menu")
    PlaceKind kind = PlaceKind::Entries;
};

/// The folders in which an installation by the user running this program writes its shortcuts and
/// submenu files, worked out from the environment now, by the installer's own rules: the user's
/// application menu and everything below it; for root, the system's application menu (the first
/// folder of $XDG_DATA_DIRS) and everything below it; the desktop folder, entries directly in it
/// only; then the folders of submenu files, files directly in them only: the user's menu merge
/// folder and menu folder entries, and for root those of all users (platform/shell_folders.h). A
/// folder that cannot be worked out (there is no home folder) is left out. This is the one list of
/// such folders: every folder that installations come to write into belongs here.
std::vector<ShortcutPlace> ShortcutPlaces(platform::Privilege privilege = platform::CurrentPrivilege());

/// The place of `places` whose kind is `kind` that holds the file `path` (directly in its folder, or
/// below it when the place counts subfolders), with `*relative` set to the path below the place's
/// folder; nullptr when there is none. Judged by the levels of the paths alone: it does not look at the disk,
/// so it cannot know where symbolic links lead (the removal opens the levels below the place without
/// following any). A path with a ".." level is in no place.
const ShortcutPlace* PlaceOfShortcut(const std::string& path, const std::vector<ShortcutPlace>& places,
                                     std::string* relative, PlaceKind kind = PlaceKind::Entries);

/// What an outer folder of a record is to the uninstaller.
struct OuterFolderPlace
{
    enum class Kind
    {
        Refused,     ///< none of the below: it is not removed, and the record is refused
        Gone,        ///< not there (and no level of a place): nothing to remove
        HoldsPlace,  ///< the folder of a place, or a folder that holds one
        InPlace,     ///< a folder below a place that counts subfolders
        HoldsTarget, ///< a folder that holds the installed folder (judged by device and inode)
    };
    Kind kind = Kind::Refused;
    const ShortcutPlace* place = nullptr; ///< for HoldsPlace and InPlace
    std::string relative;                 ///< for InPlace: the path below the place's folder
    std::string reason;                   ///< for Refused
};

/// Judges the outer folder `path` of the record of `installed`: first by its levels against the
/// places, then, when it is none of theirs, by what is on the disk now (its status, without
/// following a link at it: a symbolic link is not a folder). The root folder "/" is always refused.
/// It cannot know what the folder becomes after it looked: the removal judges again, and removes
/// only an empty folder.
OuterFolderPlace JudgeOuterFolder(const std::string& path, const InstalledFolder& installed,
                                  const std::vector<ShortcutPlace>& places);

/// An entry of a record that the uninstaller will not follow.
struct RefusedEntry
{
    std::string key;   ///< the record's key: "shortcut", "merge-file", "directory-entry" or "outer-folder"
    std::string value; ///< the path it names
    std::string reason;
};

/// The entries of `manifest` outside the installed folder that lead where the uninstaller removes
/// nothing, in the order of the record: outer folders that JudgeOuterFolder refuses, and shortcuts,
/// merge files and menu folder entries that lie in no place of their kind. An entry in the application menu
/// of all users, refused because `privilege` is not root's, says so, for only root can remove such an
/// installation. Empty when every entry may be followed.
std::vector<RefusedEntry> RefusedEntries(const Manifest& manifest, const InstalledFolder& installed,
                                         const std::vector<ShortcutPlace>& places,
                                         platform::Privilege privilege = platform::CurrentPrivilege());
