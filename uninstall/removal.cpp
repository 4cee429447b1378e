// Removing an installation exactly as its record names it.
#include "uninstall/removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "platform/desktop_menu.h"
#include "platform/file_ops.h"
#include "platform/folder_chain.h"
#include "platform/path_rules.h"
#include "uninstall/desktop_entry_check.h"
#include "uninstall/installed_folder.h"

namespace
{
enum class Outcome
{
    Removed,
    Gone,      // it was not there (any more): nothing to do
    NotEmpty,  // a folder that still holds something
    Failed,    // a problem was told
    LeftAlone, // not this installation's any more: it stays, and was told
    Shared,    // another installation uses it too: it stays
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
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

// Why `name` in the folder `parent` could not be opened as a folder without following a link;
// `where` is what a link is not followed out of.
std::string WhyNotAFolder(int parent, const std::string& name, int error, const std::string& where)
{
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK(info.st_mode))
            return "is a symbolic link, which is not followed out of " + where;
        if (!S_ISDIR(info.st_mode))
            return "is not a folder";
    }
    return "cannot be opened: " + platform::ErrnoText(error);
}

// Where a walk stops when the folder `name` of the open folder `parent` (at `levelPath`) cannot be
// opened for `error`.
WalkStop StopAt(int parent, const std::string& name, int error, const std::string& levelPath,
                const std::string& where)
{
    WalkStop stop;
    struct stat info;
    // A missing level, or a file in its place, leaves nothing of that name to remove; a symbolic
    // link would lead elsewhere, which is a problem to tell.
    if (error == ENOENT || (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                            !S_ISLNK(info.st_mode) && !S_ISDIR(info.st_mode)))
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
UniqueFd OpenHoldingFolder(int top, const std::string& topPath, const std::string& relative,
                           const std::string& where, std::string* leaf, WalkStop* stop)
{
    UniqueFd current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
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
        UniqueFd next(::openat(current.Get(), name.c_str(), kFolderFlags));
        if (!next.Valid())
        {
            *stop = StopAt(current.Get(), name, errno, topPath + "/" + relative.substr(0, slash), where);
            return UniqueFd();
        }
        current = std::move(next);
        start = slash + 1;
    }
    stop->level = topPath;
    stop->why = "cannot be opened: " + platform::ErrnoText(errno);
    return UniqueFd();
}

// The names in an open folder, sorted bytewise.
std::vector<std::string> ListFolder(int folder)
{
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr)
    {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole of a file open as `fd`, up to `limit` bytes; false when it cannot be read or is larger.
bool ReadUpTo(int fd, std::size_t limit, std::string* text, int* error)
{
    char buffer[8192];
    while (true)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            *error = errno;
            return false;
        }
        if (got == 0)
            return true;
        text->append(buffer, static_cast<std::size_t>(got));
        if (text->size() > limit)
        {
            *error = EFBIG;
            return false;
        }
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
    const UniqueFd folder(::openat(parent, leaf.c_str(), kFolderFlags));
    if (!folder.Valid() || ListFolder(folder.Get()) != std::vector<std::string>{kDesktopCacheName})
        return false;
    struct stat info;
    if (::fstatat(folder.Get(), kDesktopCacheName, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    const UniqueFd cache(
        ::openat(folder.Get(), kDesktopCacheName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string text;
    int error = 0;
    if (!cache.Valid() || !ReadUpTo(cache.Get(), kLargestMergeFile, &text, &error) ||
        text.compare(0, std::strlen(kDesktopCacheHeader), kDesktopCacheHeader) != 0)
        return false;
    return ::unlinkat(folder.Get(), kDesktopCacheName, 0) == 0;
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
    UniqueFd OpenHoldingInside(const std::string& relative, std::string* leaf, WalkStop* stop)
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
                const int next = ::openat(parent, levels[index].c_str(), kFolderFlags);
                if (next < 0)
                    *stop = StopAt(parent, levels[index], errno, levelPath(index + 1), kOutOfTarget);
                return next;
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
            return UniqueFd();
        }
        UniqueFd holding(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!holding.Valid())
        {
            stop->level = levelPath(levels.size());
            stop->why = "cannot be opened: " + platform::ErrnoText(errno);
        }
        return holding;
    }

    // A file or (with `folder`) an empty folder below T.
    Outcome RemoveInside(const std::string& relative, bool folder)
    {
        const std::string path = m_target + "/" + relative;
        std::string leaf;
        WalkStop stop;
        const UniqueFd parent = OpenHoldingInside(relative, &leaf, &stop);
        if (!parent.Valid())
            return stop.gone ? Outcome::Gone : Fail({path, "not removed: " + stop.level + " " + stop.why});
        if (folder)
        {
            struct stat info;
            if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode))
                return Fail({path, "not removed: it is no longer a folder"});
        }
        if (::unlinkat(parent.Get(), leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0)
            return Removed();
        return Judge(path, errno);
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
        const UniqueFd from =
            OpenHoldingFolder(m_installed.fd.Get(), m_target, keptRelative, kOutOfTarget, &leaf, &stop);
        struct stat info;
        if (from.Valid() && ::fstatat(from.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            stop.gone = true;
        if (stop.gone)
        {
            m_report.keptMissing.push_back(path);
            return Outcome::Gone;
        }
        if (!from.Valid())
            return Fail({path, "not put back: " + stop.level + " " + stop.why});

        WalkStop destination;
        const UniqueFd to =
            OpenHoldingFolder(m_installed.fd.Get(), m_target, relative, kOutOfTarget, &leaf, &destination);
        if (!to.Valid())
            return Fail({path, "not put back: " +
                                   (destination.gone ? std::string("the folder it was in is gone")
                                                     : destination.level + " " + destination.why) +
                                   "; it stays at " + keptPath});
        if (::renameat2(from.Get(), leaf.c_str(), to.Get(), leaf.c_str(), RENAME_NOREPLACE) == 0)
        {
            m_report.putBack.push_back(path);
            return Outcome::Removed;
        }
        if (errno == EEXIST)
            return Fail({path, "not put back: something else is there now; it stays at " + keptPath});
        return Fail({path, "cannot put it back from " + keptPath + ": " + platform::ErrnoText(errno)});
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
            const UniqueFd parent =
                OpenHoldingFolder(m_installed.fd.Get(), m_target, folder, kOutOfTarget, &leaf, &stop);
            if (!parent.Valid() || ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
                continue;
            if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)
                Fail({m_target + "/" + folder, "cannot remove it: " + platform::ErrnoText(errno)});
        }
    }

    // A shortcut in one of the places, while it is a regular file that starts a program in T.
    Outcome RemoveShortcut(const std::string& path)
    {
        PlacedFile file;
        if (const std::optional<Outcome> outcome = ReadPlacedFile(
                path, PlaceKind::Entries, "it is not in a menu or desktop folder of this user", &file))
            return *outcome;
        const std::vector<std::string> programs = ProgramsOfDesktopEntry(file.text);
        const bool ours =
            std::any_of(programs.begin(), programs.end(),
                        [this](const std::string& program) { return LiesInFolder(program, m_installed.id); });
        if (!ours)
            return LeaveAlone({path, programs.empty() ? "it starts no program"
                                                      : "it starts " + programs.front() +
                                                            ", which is not in the installed folder"});
        return RemoveRead(path, file);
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
        struct stat info;
        if (!writer)
            return LeaveAlone({path, "it does not name the installation that wrote it"});
        if (::stat(writer->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            FileId::Of(info) != m_installed.id)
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
        const UniqueFd placeFd(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!placeFd.Valid())
            return;
        for (std::string relative : menus)
            while (!relative.empty())
            {
                std::string leaf;
                WalkStop stop;
                const UniqueFd parent =
                    OpenHoldingFolder(placeFd.Get(), place.folder, relative, place.what, &leaf, &stop);
                if (!parent.Valid())
                    break;
                if (::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
                    ++m_report.removed;
                else if (errno != ENOENT)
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
            const UniqueFd placeFd(::open(judged.place->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!placeFd.Valid())
                return Judge(path, errno == ENOTDIR ? ENOENT : errno);
            std::string leaf;
            WalkStop stop;
            const UniqueFd parent = OpenHoldingFolder(placeFd.Get(), judged.place->folder, judged.relative,
                                                      judged.place->what, &leaf, &stop);
            if (!parent.Valid())
                return stop.gone ? Outcome::Gone
                                 : Fail({path, "not removed: " + stop.level + " " + stop.why});
            if (::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
                return Removed();
            return Judge(path, errno);
        }
        case OuterFolderPlace::Kind::HoldsPlace:
        case OuterFolderPlace::Kind::HoldsTarget:
        {
            std::string parentPath;
            std::string leaf;
            if (!SplitParent(path, &parentPath, &leaf))
                return Fail({path, "not removed: the root folder"});
            const UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!parent.Valid())
                return Judge(path, errno == ENOTDIR ? ENOENT : errno);
            if (judged.kind == OuterFolderPlace::Kind::HoldsTarget)
            {
                // Judged by what it is, so judged again from the folder that holds it.
                struct stat info;
                if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return Judge(path, errno);
                const auto& holders = m_installed.holders;
                if (!S_ISDIR(info.st_mode) ||
                    std::find(holders.begin(), holders.end(), FileId::Of(info)) == holders.end())
                    return Fail(
                        {path, "not removed: it is no longer a folder that held the installed folder"});
            }
            if (::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
                return Removed();
            const int error = errno;
            if ((error == ENOTEMPTY || error == EEXIST) && IsMenuFolderOfPlace(path, judged.place) &&
                RemoveLoneDesktopCache(parent.Get(), leaf) &&
                ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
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
        const UniqueFd parent(::openat(m_installed.fd.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info;
        if (!parent.Valid() || ::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            FileId::Of(info) != m_installed.id)
            return Fail({m_target, "cannot remove the installed folder: it is no longer at this path"});
        if (::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
            return Removed();
        if (errno == ENOTEMPTY || errno == EEXIST)
            return Outcome::NotEmpty;
        return Fail({m_target, "cannot remove the installed folder: " + platform::ErrnoText(errno)});
    }

private:
    static constexpr const char* kOutOfTarget = "the installed folder";

    // A file of a place, open as it was read: the folder that holds it, its name, what it was.
    struct PlacedFile
    {
        UniqueFd parent;
        std::string leaf;
        struct stat info = {};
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
        const UniqueFd placeFd(::open(place->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!placeFd.Valid())
        {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return Outcome::Gone;
            return Fail(
                {path, "not removed: " + place->folder + " cannot be opened: " + platform::ErrnoText(error)});
        }
        WalkStop stop;
        file->parent =
            OpenHoldingFolder(placeFd.Get(), place->folder, relative, place->what, &file->leaf, &stop);
        if (!file->parent.Valid())
            return stop.gone ? Outcome::Gone : Fail({path, "not removed: " + stop.level + " " + stop.why});

        // Looked at before it is opened: opening a device or a FIFO can have effects of its own.
        const int parent = file->parent.Get();
        const char* leaf = file->leaf.c_str();
        if (::fstatat(parent, leaf, &file->info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT
                       ? Outcome::Gone
                       : Fail({path, "not removed: it cannot be looked at: " + platform::ErrnoText(errno)});
        if (!S_ISREG(file->info.st_mode))
            return Fail({path, "not removed: it is no longer a regular file (a symbolic link, a folder or "
                               "another kind of file is there now)"});
        const UniqueFd entry(::openat(parent, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!entry.Valid())
            return Fail({path, "not removed: it cannot be read: " + platform::ErrnoText(errno)});
        struct stat opened;
        if (::fstat(entry.Get(), &opened) != 0 || FileId::Of(opened) != FileId::Of(file->info))
            return Fail({path, "not removed: it was replaced while it was read"});
        int error = 0;
        if (!ReadUpTo(entry.Get(), kLargestEntry, &file->text, &error))
        {
            if (error == EFBIG)
                return LeaveAlone({path, "it is larger than any file that an installation writes there"});
            return Fail({path, "not removed: it cannot be read: " + platform::ErrnoText(error)});
        }
        return std::nullopt;
    }

    // Removes the file that ReadPlacedFile read, while it is still the same file.
    Outcome RemoveRead(const std::string& path, const PlacedFile& file)
    {
        struct stat now;
        if (::fstatat(file.parent.Get(), file.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            FileId::Of(now) != FileId::Of(file.info))
            return Fail({path, "not removed: it was replaced while it was read"});
        if (::unlinkat(file.parent.Get(), file.leaf.c_str(), 0) == 0)
            return Removed();
        return Judge(path, errno);
    }

    // True when a merge file in a merge folder of this user names the menu folder entry `name`.
    // A merge file that cannot be read as a regular file counts as naming it, since it may.
    bool MergeFileUses(const std::string& name) const
    {
        for (const ShortcutPlace& place : m_places)
        {
            if (place.kind != PlaceKind::MergeFiles)
                continue;
            const UniqueFd folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder.Valid())
                continue;
            const std::string suffix = platform::kMergeFileSuffix;
            for (const std::string& merge : ListFolder(folder.Get()))
            {
                if (merge.size() <= suffix.size() || !platform::EndsWith(merge, suffix))
                    continue;
                struct stat info;
                if (::fstatat(folder.Get(), merge.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                if (!S_ISREG(info.st_mode))
                    return true;
                const UniqueFd fd(
                    ::openat(folder.Get(), merge.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                std::string text;
                int error = 0;
                if (!fd.Valid() || !ReadUpTo(fd.Get(), kLargestMergeFile, &text, &error) ||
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

    Outcome Judge(const std::string& path, int error)
    {
        if (error == ENOENT)
            return Outcome::Gone;
        if (error == ENOTEMPTY || error == EEXIST)
            return Outcome::NotEmpty;
        if (error == ENOTDIR)
            return Fail({path, "not removed: it is no longer a folder"});
        if (error == EISDIR)
            return Fail({path, "not removed: a folder is there now"});
        return Fail({path, "cannot remove it: " + platform::ErrnoText(error)});
    }

    const InstalledFolder& m_installed;
    const std::string& m_target;
    const std::vector<ShortcutPlace>& m_places;
    RemovalReport& m_report;
    platform::FolderChain m_inside;
};

// Opens a folder below T without following links, for listing; invalid when it cannot.
UniqueFd OpenInside(const InstalledFolder& installed, const std::string& relative)
{
    std::string leaf;
    WalkStop ignored;
    const UniqueFd parent =
        OpenHoldingFolder(installed.fd.Get(), installed.path, relative, std::string(), &leaf, &ignored);
    if (!parent.Valid())
        return UniqueFd();
    return UniqueFd(::openat(parent.Get(), leaf.c_str(), kFolderFlags));
}
} // namespace

std::size_t RemovalSteps(const Manifest& manifest, const std::string& selfName)
{
    const auto self = std::count(manifest.files.begin(), manifest.files.end(), selfName);
    return manifest.files.size() - static_cast<std::size_t>(self) + manifest.kept.size() +
           manifest.shortcuts.size() + manifest.mergeFiles.size() + manifest.directoryEntries.size() +
           manifest.folders.size() + manifest.outerFolders.size() + (manifest.targetCreated ? 1 : 0);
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

    // The record goes last of what T holds: until then a later run can finish the work.
    const std::string recordPath = RecordPath(installed);
    const int targetFd = installed.fd.Get();
    if (report.problems.empty())
    {
        if (selfNamed && ::unlinkat(targetFd, selfName.c_str(), 0) != 0 && errno != ENOENT)
        {
            report.problems.push_back(
                {target + "/" + selfName, "cannot remove the uninstaller: " + platform::ErrnoText(errno)});
            left.files.push_back(selfName);
        }
        else if (::unlinkat(targetFd, kManifestName, 0) != 0 && errno != ENOENT)
            report.problems.push_back(
                {recordPath, "cannot remove the record of the installation: " + platform::ErrnoText(errno)});
        else
        {
            report.recordRemoved = true;
            if (selfNamed)
                ++report.removed;
        }
    }
    else if (selfNamed)
        left.files.push_back(selfName);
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
        UniqueFd folder;
        if (path == target)
            folder = UniqueFd(::fcntl(targetFd, F_DUPFD_CLOEXEC, 0));
        else if (path.compare(0, target.size() + 1, target + "/") == 0)
            folder = OpenInside(installed, path.substr(target.size() + 1));
        else
            folder = UniqueFd(::open(path.c_str(), kFolderFlags));
        RemainingFolder remaining{path, {}};
        if (folder.Valid())
            for (const std::string& name : ListFolder(folder.Get()))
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
