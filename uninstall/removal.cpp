// Removing an installation exactly as its record names it.
#include "uninstall/removal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "platform/desktop_menu.h"
#include "platform/programs_list.h"
#include "platform/shell_link.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/folder_chain.h"
#include "platform/path_rules.h"
#include "uninstall/desktop_entry_check.h"
#include "uninstall/installed_folder.h"

namespace
{
using platform::FileDescriptor;
using platform::FileKind;
using platform::FileStatus;

enum class Outcome
{
    Removed,
    Gone,      // it was not there (any more): nothing to do
    NotEmpty,  // a folder that still holds something
    Failed,    // a problem was told
    LeftAlone, // not this installation's any more: it stays, and was told
    Shared,    // another installation uses it too: it stays
};

// No desktop entry, merge file or menu folder entry that an installation writes comes near this size.
constexpr std::size_t kLargestEntry = 64u << 10;
// Merge files of other programs are read to see whether they use a menu folder entry; none is
// anywhere near this size.
constexpr std::size_t kLargestMergeFile = 1u << 20;
// The cache of MIME types that update-desktop-database keeps in an applications folder.
constexpr const char* kDesktopCacheName = "mimeinfo.cache";
constexpr const char* kDesktopCacheHeader = "[MIME Cache]";

// Where a walk below a folder stopped: a level is missing (or is a file, which leaves nothing below
// it to remove), or `level` cannot be gone through, for `why`.
struct WalkStop
{
    bool gone = false;
    std::string level; ///< absolute
    std::string why;
};

// The folder `name` of the open folder `parent`, opened without following a link at it.
FileDescriptor OpenFolderBelow(int parent, const std::string& name, std::error_code* error)
{
    return platform::OpenBelow(parent, name, platform::OpenAs::Folder, platform::Links::Refuse, error);
}

// The file `name` of the open folder `parent`, opened for reading without following a link at it
// and without waiting on a FIFO.
FileDescriptor OpenFileBelow(int parent, const std::string& name, std::error_code* error)
{
    return platform::OpenBelow(parent, name, platform::OpenAs::Reading, platform::Links::Refuse, error);
}

// True for a failure because the entry, or a level on the way to it, is not there.
bool IsMissing(const std::error_code& error)
{
    return error.value() == ENOENT;
}

// A place opened by its path that is not a folder (a level of it is a file) holds nothing to
// remove: ENOENT for ENOTDIR, else `error`.
std::error_code MissingIfNotAFolder(const std::error_code& error)
{
    return error.value() == ENOTDIR ? std::make_error_code(std::errc::no_such_file_or_directory) : error;
}

// Why `name` in the folder `parent` could not be opened as a folder without following a link;
// `where` is what a link is not followed out of.
std::string WhyNotAFolder(int parent, const std::string& name, std::error_code error,
                          const std::string& where)
{
    FileStatus info;
    if (!platform::StatusBelow(parent, name, &info))
    {
        if (info.kind == FileKind::Link)
            return "is a symbolic link, which is not followed out of " + where;
        if (info.kind != FileKind::Folder)
            return "is not a folder";
    }
    return "cannot be opened: " + platform::ErrnoText(error.value());
}

// Where a walk stops when the folder `name` of the open folder `parent` (at `levelPath`) cannot be
// opened for `error`.
WalkStop StopAt(int parent, const std::string& name, std::error_code error, const std::string& levelPath,
                const std::string& where)
{
    WalkStop stop;
    FileStatus info;
    // A missing level, or a file in its place, leaves nothing of that name to remove; a symbolic
    // link would lead elsewhere, which is a problem to tell.
    if (IsMissing(error) || (!platform::StatusBelow(parent, name, &info) && info.kind != FileKind::Link &&
                             info.kind != FileKind::Folder))
        stop.gone = true;
    else
    {
        stop.level = levelPath;
        stop.why = WhyNotAFolder(parent, name, error, where);
    }
    return stop;
}

// Opens the folder that holds `relative` below the open folder `top` (whose path is `topPath`),
// one level at a time without following symbolic links, and sets `*leaf` to the last component.
// On failure returns an invalid descriptor and says in `*stop` why.
FileDescriptor OpenHoldingFolder(int top, const std::string& topPath, const std::string& relative,
                                 const std::string& where, std::string* leaf, WalkStop* stop)
{
    std::error_code error;
    FileDescriptor current = platform::Duplicate(top, &error);
    std::size_t start = 0;
    while (current.Valid())
    {
        const std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
        {
            *leaf = relative.substr(start);
            return current;
        }
        const std::string name = relative.substr(start, slash - start);
        FileDescriptor next = OpenFolderBelow(current.Get(), name, &error);
        if (!next.Valid())
        {
            *stop = StopAt(current.Get(), name, error, topPath + "/" + relative.substr(0, slash), where);
            return FileDescriptor();
        }
        current = std::move(next);
        start = slash + 1;
    }
    stop->level = topPath;
    stop->why = "cannot be opened: " + platform::ErrnoText(error.value());
    return FileDescriptor();
}

// The names in a folder just opened, sorted bytewise; those read before a failure of the listing,
// or none when it cannot be listed.
std::vector<std::string> SortedNames(int folder)
{
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder, &entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (platform::FolderEntry& entry : entries)
        names.push_back(std::move(entry.name));
    std::sort(names.begin(), names.end());
    return names;
}

// Appends the whole of a file open as `fd` to `*text`, up to `limit` bytes: the failure of a read,
// or EFBIG when it is larger.
std::error_code ReadUpTo(int fd, std::size_t limit, std::string* text)
{
    char buffer[8192];
    while (true)
    {
        std::size_t got = 0;
        if (const std::error_code error = platform::ReadSome(fd, buffer, sizeof buffer, &got))
            return error;
        if (got == 0)
            return {};
        text->append(buffer, got);
        if (text->size() > limit)
            return std::make_error_code(std::errc::file_too_large);
    }
}

// "/a/b/c" as the folder "/a/b" and the name "c", by its named levels; false for "/".
bool SplitParent(const std::string& path, std::string* parent, std::string* leaf)
{
    const std::vector<std::string> levels = platform::NamedLevels(path);
    if (levels.empty())
        return false;
    parent->clear();
    for (std::size_t i = 0; i + 1 < levels.size(); ++i)
        *parent += "/" + levels[i];
    if (parent->empty())
        *parent = "/";
    *leaf = levels.back();
    return true;
}

// True when `path` is the folder of `place` itself and the place is an application menu.
bool IsMenuFolderOfPlace(const std::string& path, const ShortcutPlace* place)
{
    return place != nullptr && place->kind == PlaceKind::Entries && place->subfolders &&
           platform::NamedLevels(path) == platform::NamedLevels(place->folder);
}

// When the folder `leaf` of `parent` holds nothing but the MIME cache that update-desktop-database
// keeps there (a regular file that begins as such a cache), removes the cache: the installer's
// menu refresh may have made it, and it describes the entries of that folder, of which there are
// none now. True when it removed it.
bool RemoveLoneDesktopCache(int parent, const std::string& leaf)
{
    std::error_code error;
    const FileDescriptor folder = OpenFolderBelow(parent, leaf, &error);
    if (!folder.Valid() || SortedNames(folder.Get()) != std::vector<std::string>{kDesktopCacheName})
        return false;
    FileStatus info;
    if (platform::StatusBelow(folder.Get(), kDesktopCacheName, &info) || info.kind != FileKind::File)
        return false;
    const FileDescriptor cache = OpenFileBelow(folder.Get(), kDesktopCacheName, &error);
    std::string text;
    if (!cache.Valid() || ReadUpTo(cache.Get(), kLargestMergeFile, &text) ||
        text.compare(0, std::strlen(kDesktopCacheHeader), kDesktopCacheHeader) != 0)
        return false;
    return !platform::RemoveBelow(folder.Get(), kDesktopCacheName, false);
}

class Remover
{
public:
    Remover(const InstalledFolder& installed, const std::vector<ShortcutPlace>& places, RemovalReport& report)
        : m_installed(installed), m_target(installed.path), m_places(places), m_report(report)
    {
        m_inside.SetRoot(installed.fd.Get());
    }

    // The folder that holds `relative` below T, opened as OpenHoldingFolder opens it, but through
    // the chain of the folders walked for the entry before: the record lists the entries of one
    // folder together, so the levels they share are not walked again, and a deep tree is removed
    // in time linear in its depth with a bounded number of descriptors.
    FileDescriptor OpenHoldingInside(const std::string& relative, std::string* leaf, WalkStop* stop)
    {
        std::vector<std::string> levels;
        std::size_t start = 0;
        for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1)
            levels.push_back(relative.substr(start, slash - start));
        *leaf = relative.substr(start);
        auto levelPath = [&](std::size_t count)
        {
            std::string path = m_target;
            for (std::size_t i = 0; i < count; ++i)
                path += "/" + levels[i];
            return path;
        };
        std::error_code error;
        std::size_t failedIndex = 0;
        const int fd = m_inside.Enter(
            levels,
            [&](int parent, std::size_t index, bool*)
            {
                std::error_code openError;
                FileDescriptor next = OpenFolderBelow(parent, levels[index], &openError);
                if (!next.Valid())
                    *stop = StopAt(parent, levels[index], openError, levelPath(index + 1), kOutOfTarget);
                return next.Release(); // the chain takes it
            },
            &error, &failedIndex);
        if (fd < 0)
        {
            if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
                stop->gone = true;
            else if (error)
            {
                stop->level = levelPath(failedIndex + 1);
                stop->why = "cannot be opened: " + error.message();
            }
            return FileDescriptor();
        }
        FileDescriptor holding = platform::Duplicate(fd, &error);
        if (!holding.Valid())
        {
            stop->level = levelPath(levels.size());
            stop->why = "cannot be opened: " + platform::ErrnoText(error.value());
        }
        return holding;
    }

    // A file or (with `folder`) an empty folder below T.
    Outcome RemoveInside(const std::string& relative, bool folder)
    {
        const std::string path = m_target + "/" + relative;
        std::string leaf;
        WalkStop stop;
        const FileDescriptor parent = OpenHoldingInside(relative, &leaf, &stop);
        if (!parent.Valid())
            return stop.gone ? Outcome::Gone : Fail({path, "not removed: " + stop.level + " " + stop.why});
        if (folder)
        {
            FileStatus info;
            if (!platform::StatusBelow(parent.Get(), leaf, &info) && info.kind != FileKind::Folder)
                return Fail({path, "not removed: it is no longer a folder"});
        }
        const std::error_code error = platform::RemoveBelow(parent.Get(), leaf, folder);
        if (!error)
            return Removed();
        return Judge(path, error);
    }

    // The user's file kept aside at T/kKeptFolderName/relative, back at T/relative where nothing is
    // in its place now.
    Outcome PutBack(const std::string& relative)
    {
        const std::string path = m_target + "/" + relative;
        const std::string keptRelative = std::string(kKeptFolderName) + "/" + relative;
        const std::string keptPath = m_target + "/" + keptRelative;
        std::string leaf;
        WalkStop stop;
        const FileDescriptor from =
            OpenHoldingFolder(m_installed.fd.Get(), m_target, keptRelative, kOutOfTarget, &leaf, &stop);
        FileStatus info;
        if (from.Valid() && IsMissing(platform::StatusBelow(from.Get(), leaf, &info)))
            stop.gone = true;
        if (stop.gone)
        {
            m_report.keptMissing.push_back(path);
            return Outcome::Gone;
        }
        if (!from.Valid())
            return Fail({path, "not put back: " + stop.level + " " + stop.why});

        WalkStop destination;
        const FileDescriptor to =
            OpenHoldingFolder(m_installed.fd.Get(), m_target, relative, kOutOfTarget, &leaf, &destination);
        if (!to.Valid())
            return Fail({path, "not put back: " +
                                   (destination.gone ? std::string("the folder it was in is gone")
                                                     : destination.level + " " + destination.why) +
                                   "; it stays at " + keptPath});
        const std::error_code error =
            platform::RenameBelow(from.Get(), leaf, to.Get(), leaf, platform::RenameMode::NoReplace);
        if (!error)
        {
            m_report.putBack.push_back(path);
            return Outcome::Removed;
        }
        if (error.value() == EEXIST)
            return Fail({path, "not put back: something else is there now; it stays at " + keptPath});
        return Fail(
            {path, "cannot put it back from " + keptPath + ": " + platform::ErrnoText(error.value())});
    }

    // The folders of kKeptFolderName that held the kept files `kept`, deepest first, when they are
    // empty now; one that holds something, or is no folder, stays.
    void RemoveKeptFolders(const std::vector<std::string>& kept)
    {
        std::set<std::string> folders;
        for (const std::string& relative : kept)
        {
            std::string folder = std::string(kKeptFolderName) + "/" + relative;
            for (std::size_t slash; (slash = folder.rfind('/')) != std::string::npos;)
            {
                folder.resize(slash);
                folders.insert(folder);
            }
        }
        std::vector<std::string> deepestFirst(folders.begin(), folders.end());
        std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                         [](const std::string& a, const std::string& b) {
                             return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
                         });
        for (const std::string& folder : deepestFirst)
        {
            std::string leaf;
            WalkStop stop;
            const FileDescriptor parent =
                OpenHoldingFolder(m_installed.fd.Get(), m_target, folder, kOutOfTarget, &leaf, &stop);
            if (!parent.Valid())
                continue;
            const std::error_code error = platform::RemoveBelow(parent.Get(), leaf, true);
            const int code = error.value();
            if (error && code != ENOENT && code != ENOTEMPTY && code != EEXIST && code != ENOTDIR)
                Fail({m_target + "/" + folder, "cannot remove it: " + platform::ErrnoText(code)});
        }
    }

    // A shortcut in one of the places, while it is a regular file that starts a program in T.
    Outcome RemoveShortcut(const std::string& path)
    {
        PlacedFile file;
        if (const std::optional<Outcome> outcome = ReadPlacedFile(
                path, PlaceKind::Entries, "it is not in a menu or desktop folder of this user", &file))
            return *outcome;
        const std::vector<std::string> programs = platform::kShortcutsAreShellLinks
                                                      ? platform::ProgramsOfShellLink(file.text)
                                                      : ProgramsOfDesktopEntry(file.text);
        const bool ours =
            std::any_of(programs.begin(), programs.end(),
                        [this](const std::string& program) { return LiesInFolder(program, m_installed.id); });
        if (!ours)
            return LeaveAlone({path, programs.empty() ? "it starts no program"
                                                      : "it starts " + programs.front() +
                                                            ", which is not in the installed folder"});
        return RemoveRead(path, file);
    }

    // The entry of the system's list of installed programs, while it names T as the installed
    // folder; one that names another folder is another installation's now, and stays.
    Outcome RemoveProgramsEntry(const std::string& entry)
    {
        platform::ProgramsListRemoval outcome = platform::ProgramsListRemoval::Gone;
        if (const std::error_code error = platform::RemoveFromProgramsList(entry, m_target, &outcome))
            return Fail({entry, "not removed from the list of installed programs: " +
                                    platform::ErrnoText(error.value())});
        if (outcome == platform::ProgramsListRemoval::OtherInstallation)
            return LeaveAlone({entry, "it names another installed folder"});
        return outcome == platform::ProgramsListRemoval::Removed ? Removed() : Outcome::Gone;
    }

    // A merge file in one of the places, while it is a regular file that names T as the installation
    // that wrote it.
    Outcome RemoveMergeFile(const std::string& path)
    {
        PlacedFile file;
        if (const std::optional<Outcome> outcome = ReadPlacedFile(
                path, PlaceKind::MergeFiles, "it is not in a menu merge folder of this user", &file))
            return *outcome;
        const std::optional<std::string> writer = platform::InstallationOfMergeFile(file.text);
        FileStatus info;
        if (!writer)
            return LeaveAlone({path, "it does not name the installation that wrote it"});
        if (platform::StatusOfPath(*writer, &info, true) || info.kind != FileKind::Folder ||
            info.identity != m_installed.id)
            return LeaveAlone(
                {path, "it was written for " + *writer + ", which is not the installed folder"});
        return RemoveRead(path, file);
    }

    // A menu folder entry in one of the places, unless a merge file of this user still names it.
    Outcome RemoveDirectoryEntry(const std::string& path)
    {
        PlacedFile file;
        if (const std::optional<Outcome> outcome =
                ReadPlacedFile(path, PlaceKind::DirectoryEntries,
                               "it is not among the menu folder entries of this user", &file))
            return *outcome;
        // Every menu folder entry this program writes has its prefix; a record that names another
        // program's entry (nothing else tells them apart) must not have it removed.
        if (file.leaf.rfind(platform::kMenuFilePrefix, 0) != 0)
            return LeaveAlone({path, std::string("its name does not begin with ") +
                                         platform::kMenuFilePrefix +
                                         ", as those of the entries this program writes do"});
        if (MergeFileUses(file.leaf))
        {
            m_report.shared.push_back(path);
            return Outcome::Shared;
        }
        return RemoveRead(path, file);
    }

    // The submenu folders below the application menu `place`: the levels of each of `menus`
    // (RecordMenus: the record's ShortcutPath), deepest first, each removed while it is empty.
    // Those are folders of the installer's making whichever installation made them, so the
    // uninstaller that empties one removes it even when its own record does not name it (another
    // installation of the same menu folder made it). Each level is reached from the place's
    // folder without following a link, and only an empty folder is removed: a link, a file or a
    // folder that holds anything stops the climb. Nothing here is a problem of the record's.
    void RemoveEmptySubmenuFolders(const ShortcutPlace& place, const std::vector<std::string>& menus)
    {
        std::error_code error;
        const FileDescriptor placeFd = platform::OpenPath(place.folder, platform::OpenAs::Folder, &error);
        if (!placeFd.Valid())
            return;
        for (std::string relative : menus)
            while (!relative.empty())
            {
                std::string leaf;
                WalkStop stop;
                const FileDescriptor parent =
                    OpenHoldingFolder(placeFd.Get(), place.folder, relative, place.what, &leaf, &stop);
                if (!parent.Valid())
                    break;
                error = platform::RemoveBelow(parent.Get(), leaf, true);
                if (!error)
                    ++m_report.removed;
                else if (!IsMissing(error))
                    break;
                const std::size_t slash = relative.rfind('/');
                relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
            }
    }

    // A folder outside T, as JudgeOuterFolder allows, when it is empty.
    Outcome RemoveOuterFolder(const std::string& path)
    {
        const OuterFolderPlace judged = JudgeOuterFolder(path, m_installed, m_places);
        switch (judged.kind)
        {
        case OuterFolderPlace::Kind::Refused:
            return Fail({path, "not removed: " + judged.reason});
        case OuterFolderPlace::Kind::Gone:
            return Outcome::Gone;
        case OuterFolderPlace::Kind::InPlace:
        {
            std::error_code error;
            const FileDescriptor placeFd =
                platform::OpenPath(judged.place->folder, platform::OpenAs::Folder, &error);
            if (!placeFd.Valid())
                return Judge(path, MissingIfNotAFolder(error));
            std::string leaf;
            WalkStop stop;
            const FileDescriptor parent = OpenHoldingFolder(
                placeFd.Get(), judged.place->folder, judged.relative, judged.place->what, &leaf, &stop);
            if (!parent.Valid())
                return stop.gone ? Outcome::Gone
                                 : Fail({path, "not removed: " + stop.level + " " + stop.why});
            error = platform::RemoveBelow(parent.Get(), leaf, true);
            if (!error)
                return Removed();
            return Judge(path, error);
        }
        case OuterFolderPlace::Kind::HoldsPlace:
        case OuterFolderPlace::Kind::HoldsTarget:
        {
            std::string parentPath;
            std::string leaf;
            if (!SplitParent(path, &parentPath, &leaf))
                return Fail({path, "not removed: the root folder"});
            std::error_code error;
            const FileDescriptor parent = platform::OpenPath(parentPath, platform::OpenAs::Folder, &error);
            if (!parent.Valid())
                return Judge(path, MissingIfNotAFolder(error));
            if (judged.kind == OuterFolderPlace::Kind::HoldsTarget)
            {
                // Judged by what it is, so judged again from the folder that holds it.
                FileStatus info;
                if (const std::error_code statusError = platform::StatusBelow(parent.Get(), leaf, &info))
                    return Judge(path, statusError);
                const auto& holders = m_installed.holders;
                if (info.kind != FileKind::Folder ||
                    std::find(holders.begin(), holders.end(), info.identity) == holders.end())
                    return Fail(
                        {path, "not removed: it is no longer a folder that held the installed folder"});
            }
            error = platform::RemoveBelow(parent.Get(), leaf, true);
            if (!error)
                return Removed();
            if ((error.value() == ENOTEMPTY || error.value() == EEXIST) &&
                IsMenuFolderOfPlace(path, judged.place) && RemoveLoneDesktopCache(parent.Get(), leaf) &&
                !platform::RemoveBelow(parent.Get(), leaf, true))
                return Removed();
            return Judge(path, error);
        }
        }
        return Outcome::Failed;
    }

    // T itself, from the folder that holds it, while that name is still T and T is empty.
    Outcome RemoveTarget()
    {
        std::string parentPath;
        std::string leaf;
        if (!SplitParent(m_target, &parentPath, &leaf))
            return Fail({m_target, "cannot remove the installed folder: it is the root folder"});
        std::error_code error;
        const FileDescriptor parent = platform::OpenParentFolder(m_installed.fd.Get(), &error);
        FileStatus info;
        if (!parent.Valid() || platform::StatusBelow(parent.Get(), leaf, &info) ||
            info.identity != m_installed.id)
            return Fail({m_target, "cannot remove the installed folder: it is no longer at this path"});
        error = platform::RemoveBelow(parent.Get(), leaf, true);
        if (!error)
            return Removed();
        if (error.value() == ENOTEMPTY || error.value() == EEXIST)
            return Outcome::NotEmpty;
        return Fail({m_target, "cannot remove the installed folder: " + platform::ErrnoText(error.value())});
    }

private:
    static constexpr const char* kOutOfTarget = "the installed folder";

    // A file of a place, open as it was read: the folder that holds it, its name, what it was.
    struct PlacedFile
    {
        FileDescriptor parent;
        std::string leaf;
        FileStatus info;
        std::string text;
    };

    // Reads the file `path` of a place of `kind`, reached from the place's folder without following
    // a link, into `*file`; an outcome when there is nothing to read or it cannot be.
    std::optional<Outcome> ReadPlacedFile(const std::string& path, PlaceKind kind, const char* notInPlace,
                                          PlacedFile* file)
    {
        std::string relative;
        const ShortcutPlace* place = PlaceOfShortcut(path, m_places, &relative, kind);
        if (place == nullptr)
            return Fail({path, std::string("not removed: ") + notInPlace});
        std::error_code error;
        const FileDescriptor placeFd = platform::OpenPath(place->folder, platform::OpenAs::Folder, &error);
        if (!placeFd.Valid())
        {
            if (IsMissing(MissingIfNotAFolder(error)))
                return Outcome::Gone;
            return Fail({path, "not removed: " + place->folder +
                                   " cannot be opened: " + platform::ErrnoText(error.value())});
        }
        WalkStop stop;
        file->parent =
            OpenHoldingFolder(placeFd.Get(), place->folder, relative, place->what, &file->leaf, &stop);
        if (!file->parent.Valid())
            return stop.gone ? Outcome::Gone : Fail({path, "not removed: " + stop.level + " " + stop.why});

        // Looked at before it is opened: opening a device or a FIFO can have effects of its own.
        const int parent = file->parent.Get();
        const std::string& leaf = file->leaf;
        if ((error = platform::StatusBelow(parent, leaf, &file->info)))
            return IsMissing(error) ? Outcome::Gone
                                    : Fail({path, "not removed: it cannot be looked at: " +
                                                      platform::ErrnoText(error.value())});
        if (file->info.kind != FileKind::File)
            return Fail({path, "not removed: it is no longer a regular file (a symbolic link, a folder or "
                               "another kind of file is there now)"});
        const FileDescriptor entry = OpenFileBelow(parent, leaf, &error);
        if (!entry.Valid())
            return Fail({path, "not removed: it cannot be read: " + platform::ErrnoText(error.value())});
        FileStatus opened;
        if (platform::StatusOf(entry.Get(), &opened) || opened.identity != file->info.identity)
            return Fail({path, "not removed: it was replaced while it was read"});
        if ((error = ReadUpTo(entry.Get(), kLargestEntry, &file->text)))
        {
            if (error == std::errc::file_too_large)
                return LeaveAlone({path, "it is larger than any file that an installation writes there"});
            return Fail({path, "not removed: it cannot be read: " + platform::ErrnoText(error.value())});
        }
        return std::nullopt;
    }

    // Removes the file that ReadPlacedFile read, while it is still the same file.
    Outcome RemoveRead(const std::string& path, const PlacedFile& file)
    {
        FileStatus now;
        if (platform::StatusBelow(file.parent.Get(), file.leaf, &now) || now.identity != file.info.identity)
            return Fail({path, "not removed: it was replaced while it was read"});
        const std::error_code error = platform::RemoveBelow(file.parent.Get(), file.leaf, false);
        if (!error)
            return Removed();
        return Judge(path, error);
    }

    // True when a merge file in a merge folder of this user names the menu folder entry `name`.
    // A merge file that cannot be read as a regular file counts as naming it, since it may.
    bool MergeFileUses(const std::string& name) const
    {
        for (const ShortcutPlace& place : m_places)
        {
            if (place.kind != PlaceKind::MergeFiles)
                continue;
            std::error_code error;
            const FileDescriptor folder = platform::OpenPath(place.folder, platform::OpenAs::Folder, &error);
            if (!folder.Valid())
                continue;
            const std::string suffix = platform::kMergeFileSuffix;
            for (const std::string& merge : SortedNames(folder.Get()))
            {
                if (merge.size() <= suffix.size() || !platform::EndsWith(merge, suffix))
                    continue;
                FileStatus info;
                if (platform::StatusBelow(folder.Get(), merge, &info))
                    continue; // gone meanwhile
                if (info.kind != FileKind::File)
                    return true;
                const FileDescriptor fd = OpenFileBelow(folder.Get(), merge, &error);
                std::string text;
                if (!fd.Valid() || ReadUpTo(fd.Get(), kLargestMergeFile, &text) ||
                    platform::MergeFileUsesDirectory(text, name))
                    return true;
            }
        }
        return false;
    }

    Outcome Removed()
    {
        ++m_report.removed;
        return Outcome::Removed;
    }

    Outcome Fail(const RemovalProblem& problem)
    {
        m_report.problems.push_back(problem);
        return Outcome::Failed;
    }

    Outcome LeaveAlone(const RemovalProblem& problem)
    {
        m_report.leftAlone.push_back(problem);
        return Outcome::LeftAlone;
    }

    Outcome Judge(const std::string& path, std::error_code error)
    {
        const int code = error.value();
        if (code == ENOENT)
            return Outcome::Gone;
        if (code == ENOTEMPTY || code == EEXIST)
            return Outcome::NotEmpty;
        if (code == ENOTDIR)
            return Fail({path, "not removed: it is no longer a folder"});
        if (code == EISDIR)
            return Fail({path, "not removed: a folder is there now"});
        return Fail({path, "cannot remove it: " + platform::ErrnoText(code)});
    }

    const InstalledFolder& m_installed;
    const std::string& m_target;
    const std::vector<ShortcutPlace>& m_places;
    RemovalReport& m_report;
    platform::FolderChain m_inside;
};

// Opens a folder below T without following links, for listing; invalid when it cannot.
FileDescriptor OpenInside(const InstalledFolder& installed, const std::string& relative)
{
    std::string leaf;
    WalkStop ignored;
    const FileDescriptor parent =
        OpenHoldingFolder(installed.fd.Get(), installed.path, relative, std::string(), &leaf, &ignored);
    if (!parent.Valid())
        return FileDescriptor();
    std::error_code error;
    return OpenFolderBelow(parent.Get(), leaf, &error);
}
} // namespace

std::size_t RemovalSteps(const Manifest& manifest, const std::string& selfName)
{
    const auto self = std::count(manifest.files.begin(), manifest.files.end(), selfName);
    return manifest.files.size() - static_cast<std::size_t>(self) + manifest.kept.size() +
           manifest.shortcuts.size() + manifest.mergeFiles.size() + manifest.directoryEntries.size() +
           manifest.programsEntries.size() + manifest.folders.size() + manifest.outerFolders.size() +
           (manifest.targetCreated ? 1 : 0);
}

RemovalReport RemoveInstallation(const InstalledFolder& installed, const Manifest& manifest,
                                 const std::string& selfName, const std::vector<ShortcutPlace>& places,
                                 const RemovalProgress& progress)
{
    RemovalReport report;
    const std::string& target = installed.path;
    Remover remover(installed, places, report);

    const std::size_t steps = RemovalSteps(manifest, selfName);
    std::size_t step = 0;
    auto announce = [&](const std::string& path)
    {
        if (progress)
            progress(step, steps, path);
        ++step;
    };

    // What is left, should the record have to be rewritten.
    Manifest left;
    left.appName = manifest.appName;
    left.menu = manifest.menu;
    left.targetCreated = manifest.targetCreated;
    bool selfNamed = false;
    for (const std::string& file : manifest.files)
    {
        if (file == selfName)
        {
            selfNamed = true;
            continue;
        }
        announce(target + "/" + file);
        if (remover.RemoveInside(file, false) == Outcome::Failed)
            left.files.push_back(file);
    }
    // A kept file in the uninstaller's own place can go back only once the uninstaller is gone.
    bool selfKept = false;
    for (const std::string& kept : manifest.kept)
    {
        if (kept == selfName)
        {
            selfKept = true;
            continue;
        }
        announce(target + "/" + kept);
        if (remover.PutBack(kept) == Outcome::Failed)
            left.kept.push_back(kept);
    }
    if (!manifest.kept.empty() && !selfKept)
        remover.RemoveKeptFolders(manifest.kept);
    for (const std::string& shortcut : manifest.shortcuts)
    {
        announce(shortcut);
        if (remover.RemoveShortcut(shortcut) == Outcome::Failed)
            left.shortcuts.push_back(shortcut);
    }
    // The merge files first: a menu folder entry stays while a merge file names it.
    for (const std::string& merge : manifest.mergeFiles)
    {
        announce(merge);
        if (remover.RemoveMergeFile(merge) == Outcome::Failed)
            left.mergeFiles.push_back(merge);
    }
    for (const std::string& entry : manifest.directoryEntries)
    {
        announce(entry);
        if (remover.RemoveDirectoryEntry(entry) == Outcome::Failed)
            left.directoryEntries.push_back(entry);
    }
    // The submenu folders of each application menu that the record wrote entries into.
    for (const ShortcutPlace& place : places)
    {
        std::string relative;
        if (place.kind == PlaceKind::Entries && place.subfolders &&
            std::any_of(manifest.shortcuts.begin(), manifest.shortcuts.end(),
                        [&](const std::string& shortcut)
                        { return PlaceOfShortcut(shortcut, places, &relative) == &place; }))
            remover.RemoveEmptySubmenuFolders(place, RecordMenus(manifest, {place.folder}));
    }
    std::vector<std::string> remainingPaths; // absolute, in removal order
    for (const std::string& folder : manifest.folders)
    {
        announce(target + "/" + folder);
        const Outcome outcome = remover.RemoveInside(folder, true);
        if (outcome == Outcome::NotEmpty || outcome == Outcome::Failed)
            left.folders.push_back(folder);
        if (outcome == Outcome::NotEmpty)
            remainingPaths.push_back(target + "/" + folder);
    }
    // The folders outside T, but those that hold T (levels of a destination that an installation
    // made), which can go only after T.
    std::vector<std::string> holdingTarget;
    auto removeOuter = [&](const std::string& folder)
    {
        announce(folder);
        const Outcome outcome = remover.RemoveOuterFolder(folder);
        if (outcome == Outcome::NotEmpty || outcome == Outcome::Failed)
            left.outerFolders.push_back(folder);
        if (outcome == Outcome::NotEmpty)
            remainingPaths.push_back(folder);
    };
    for (const std::string& folder : manifest.outerFolders)
    {
        if (JudgeOuterFolder(folder, installed, places).kind == OuterFolderPlace::Kind::HoldsTarget)
            holdingTarget.push_back(folder);
        else
            removeOuter(folder);
    }

    // The entries of the list of installed programs lead to the uninstaller: they go after it, so
    // that while it stays a later run can still be started from the list. True when every entry
    // is gone; the others are left in the record.
    bool entriesTried = false;
    auto removeProgramsEntries = [&]()
    {
        entriesTried = true;
        bool allGone = true;
        for (const std::string& entry : manifest.programsEntries)
        {
            announce(entry);
            if (remover.RemoveProgramsEntry(entry) == Outcome::Failed)
            {
                left.programsEntries.push_back(entry);
                allGone = false;
            }
        }
        return allGone;
    };

    // The record goes last of what T holds: until then a later run can finish the work.
    const std::string recordPath = RecordPath(installed);
    const int targetFd = installed.fd.Get();
    if (report.problems.empty())
    {
        // A file that is gone already counts as removed.
        auto failure = [targetFd](const std::string& name)
        {
            const std::error_code error = platform::RemoveBelow(targetFd, name, false);
            return IsMissing(error) ? std::error_code() : error;
        };
        auto ownFailure = [targetFd](const std::string& name)
        {
            const std::error_code error = platform::RemoveOwnFileBelow(targetFd, name);
            return IsMissing(error) ? std::error_code() : error;
        };
        std::error_code error;
        // The running uninstaller's own file: on Windows it is moved out of T where it cannot be
        // removed.
        if (selfNamed && (error = ownFailure(selfName)))
        {
            report.problems.push_back({target + "/" + selfName, "cannot remove the uninstaller: " +
                                                                    platform::ErrnoText(error.value())});
            left.files.push_back(selfName);
        }
        else if (!removeProgramsEntries())
        {
            // The record stays to name the entries; the uninstaller that it named is gone.
            if (selfNamed)
                ++report.removed;
        }
        else if ((error = failure(kManifestName)))
            report.problems.push_back({recordPath, "cannot remove the record of the installation: " +
                                                       platform::ErrnoText(error.value())});
        else
        {
            report.recordRemoved = true;
            if (selfNamed)
                ++report.removed;
        }
    }
    else if (selfNamed)
        left.files.push_back(selfName);
    if (!entriesTried)
        for (const std::string& entry : manifest.programsEntries)
        {
            announce(entry);
            left.programsEntries.push_back(entry);
        }
    if (selfKept)
    {
        // Without the uninstaller there is no later run: what fails here stays in the message only.
        announce(target + "/" + selfName);
        if (report.recordRemoved)
            remover.PutBack(selfName);
        else
            left.kept.push_back(selfName);
        remover.RemoveKeptFolders(manifest.kept);
    }

    if (manifest.targetCreated)
    {
        announce(target);
        if (!report.recordRemoved || remover.RemoveTarget() == Outcome::NotEmpty)
            remainingPaths.push_back(target);
    }
    for (const std::string& folder : holdingTarget)
        removeOuter(folder);

    if (!report.recordRemoved)
    {
        const std::error_code error = WriteRecordIn(installed, left);
        if (error)
            report.problems.push_back(
                {recordPath, "cannot rewrite the record to name what is left: " + error.message()});
    }

    // Each remaining folder with what it holds, leaving out the remaining folders of the
    // installation themselves: the message names what keeps each one there.
    std::set<std::string> remainingSet(remainingPaths.begin(), remainingPaths.end());
    // What other installations share stays on purpose, and is no file of the user's.
    remainingSet.insert(report.shared.begin(), report.shared.end());
    for (const std::string& path : remainingPaths)
    {
        FileDescriptor folder;
        std::error_code error;
        if (path == target)
            folder = platform::Duplicate(targetFd, &error);
        else if (path.compare(0, target.size() + 1, target + "/") == 0)
            folder = OpenInside(installed, path.substr(target.size() + 1));
        else
            folder = platform::OpenPath(path, platform::OpenAs::Folder, platform::Links::Refuse, &error);
        RemainingFolder remaining{path, {}};
        if (folder.Valid())
            for (const std::string& name : SortedNames(folder.Get()))
            {
                // The record and the uninstaller stay on purpose when something named is left.
                const bool kept =
                    path == target && (name == kManifestName || (selfNamed && name == selfName));
                if (!kept && remainingSet.count(path + "/" + name) == 0)
                    remaining.entries.push_back(name);
            }
        if (!folder.Valid() || !remaining.entries.empty())
            report.remaining.push_back(std::move(remaining));
    }
    return report;
}
