// The record that an installation keeps in the folder it installed into: what it copied, which
// folders it made and which shortcuts it wrote, so that the uninstaller removes exactly those.
// Plain C++ with no window or parser library, for the uninstaller is built from it too.
#pragma once

#include <string>
#include <optional>
#include <system_error>
#include <vector>

/// The file name of the record at the top of the installed folder T (hidden, so a medium's own
/// copy of it is never installed).
constexpr const char* kManifestName = ".ferrule-manifest";
/// The format version this program writes and reads. The keys added since it began (written-by,
/// menu, programs-entry) are optional and leave it at 1: records of earlier versions have none and
/// are read as before; programs-entry is written only where there is a list of installed programs
/// (Windows), so records of freedesktop systems never hold it. A reader older than a key refuses a record that holds it ("an unknown key"), which
/// errs on the side of removing nothing; a new version would be refused all the same.
constexpr int kManifestVersion = 1;
/// The hidden folder of T that holds files of the user that an installation found in its way: a
/// file at T/P that no record named is moved to T/.ferrule-kept/P before the copy replaces it.
constexpr const char* kKeptFolderName = ".ferrule-kept";

struct Manifest
{
    std::string appName; ///< AppName of the (latest) installation
    /// The product's menu folder: ShortcutPath's named levels joined by '/' (platform::ListedPath),
    /// empty for entries directly in the menu. None in a record written before it was kept; such a
    /// record names its product by AppName alone (see RecordMenus).
    std::optional<std::string> menu;
    /// The version of Ferrule that wrote the record (of the latest installation); empty in a record
    /// that does not say, as those of versions before it do not.
    std::string writtenBy;
    bool targetCreated = false;       ///< T itself was made by an installation
    std::vector<std::string> files;   ///< files copied into T, relative to T, '/'-separated
    std::vector<std::string> folders; ///< folders made inside T (not T itself), relative to T
    /// Folders made outside T (the menu folder levels, a desktop folder), absolute.
    std::vector<std::string> outerFolders;
    std::vector<std::string> shortcuts;  ///< desktop entries written, absolute
    std::vector<std::string> mergeFiles; ///< menu merge files written (".menu"), absolute
    /// Menu folder entries written (".directory"), absolute; other installations may share them.
    std::vector<std::string> directoryEntries;
    /// Entries of the system's list of installed programs written, in the form of
    /// platform::ProgramsListRecordValue ("HKCU/<key>").
    std::vector<std::string> programsEntries;
    /// Files of the user moved aside into kKeptFolderName, relative to T (and to that folder);
    /// the uninstaller puts them back.
    std::vector<std::string> kept;

    bool operator==(const Manifest& other) const;
};

/// Puts `manifest` in the order it is written: files, shortcuts, merge files, menu folder entries,
/// list entries and kept files sorted bytewise without
/// repeats, both folder lists deepest first (more separators first; reverse bytewise order within
/// a depth), so that a folder always comes before the folder holding it.
Manifest NormalizeManifest(Manifest manifest);

/// The text of the record: a first line "ferrule-manifest <version>", then one "<key> <value>"
/// line per entry (keys app, menu when it is known, written-by when it is known, target-created,
/// file, folder, outer-folder,
/// shortcut, merge-file, directory-entry, programs-entry, kept), in the order
/// of NormalizeManifest. Values are written byte for byte except that '%' and every byte outside
/// the printable ASCII range 0x21..0x7E (space, newline, control bytes, UTF-8 and invalid bytes
/// alike) are written as "%XX" (two upper-case hex digits), so that any name fits on one line.
std::string ManifestText(const Manifest& manifest);

/// The text of the record `manifest` with the files that `files` points to in place of its own
/// (which are left out): for a list of files that another structure holds, a listing of many
/// files, which is then not copied.
std::string ManifestText(const Manifest& manifest, std::vector<const std::string*> files);

/// Writes the record `manifest` as kManifestName into the folder open as `folderFd`, atomically
/// (platform::WriteFileAtomicallyAt), mode 0644: the text of ManifestText, made as it is written,
/// so that the text of a record of many files is never held whole. On failure the record there is
/// left as it was, and the error is returned.
std::error_code WriteManifestAt(int folderFd, const Manifest& manifest);

/// WriteManifestAt with the text of ManifestText(manifest, files).
std::error_code WriteManifestAt(int folderFd, const Manifest& manifest, std::vector<const std::string*> files);

/// WriteManifestAt of MergeManifests(earlier, later), with the files of both named through pointers
/// rather than copied into the merge.
std::error_code WriteMergedManifestAt(int folderFd, const Manifest& earlier, const Manifest& later);

/// WriteMergedManifestAt with the files that `laterFiles` points to in place of those of `later`.
std::error_code WriteMergedManifestAt(int folderFd, const Manifest& earlier, const Manifest& later,
                                      std::vector<const std::string*> laterFiles);

/// Parses the text of a record. Refused, with `*error` set to "line N: <reason>" (or a reason
/// about the whole text) and the result empty: another first line or version; an unknown key; a
/// bad or missing escape, or a byte that should have been escaped; a last line without its
/// newline (a cut record); a value holding a NUL byte; a file or folder path that is empty,
/// absolute, or has an empty, "." or ".." component (it would climb out of T or name T itself);
/// an outer folder, shortcut, merge file or menu folder entry that is not absolute or has a ".."
/// component; a shortcut not ending in ".desktop", a merge file not ending in ".menu", a menu
/// folder entry not ending in ".directory"; a menu that is absolute or has an empty, "." or ".."
/// level (the writer never writes one: its levels are named ones); a programs-entry that
/// platform::ParseProgramsListRecordValue refuses (it could name another program's key).
/// Repeated entries are accepted (of app, menu and written-by the last counts); menu and
/// written-by may be absent.
/// The result is normalized (NormalizeManifest).
bool ParseManifest(const std::string& text, Manifest* manifest, std::string* error);

struct ManifestRead
{
    bool ok = false;      ///< the record was read and is valid
    bool missing = false; ///< there is no file at the path (ENOENT); ok is false
    Manifest manifest;    ///< when ok
    std::string error;    ///< when !ok: names the file, and the line or the system's reason
};

/// Reads and parses the record at `path` (following a final symbolic link, as any reader of the
/// folder would), opened without waiting, so that a FIFO in its place is not waited on. Records
/// larger than 64 MiB are refused as damaged.
ManifestRead ReadManifest(const std::string& path);

/// Reads and parses the record open for reading as `fd`, as ReadManifest does; `path` names it in
/// messages. The descriptor stays open.
ManifestRead ReadManifestFrom(int fd, const std::string& path);

/// Writes `manifest` to `path` atomically (a temporary file beside it, flushed, then renamed), mode
/// 0644. On failure `path` is left as it was, and the error is returned.
std::error_code WriteManifest(const std::string& path, const Manifest& manifest);

/// The record of two installations into the same T, the later over the earlier: every file, folder,
/// shortcut, submenu file and list entry of either, and every file kept aside; T counts as made when either made
/// it; the later AppName, menu (the earlier one's when the later has none) and version (written-by).
/// Callers merge only records of one product (RecordOfAnotherProduct).
Manifest MergeManifests(const Manifest& earlier, const Manifest& later);

/// The menu folders (in the form of Manifest::menu) of the product that `record` belongs to: its
/// menu when it has one. A record written before the menu was kept holds none: its menu is then
/// worked out from its shortcuts that lie below one of `applicationsFolders` (absolute: the menus
/// the reader writes into), the levels between that folder and the shortcut, since installations
/// write their menu entries there and nowhere else below it;
/// empty when no shortcut lies there, which cannot be told from the record. A record merged by an
/// earlier version from two products gives both menus. It cannot know where the menus lay for the
/// user or the environment that made the record, when they differ from `applicationsFolders`.
std::vector<std::string> RecordMenus(const Manifest& record,
                                     const std::vector<std::string>& applicationsFolders);

/// Empty when `record` may be merged with a new installation of the product (`appName`,
/// `shortcutPath` as config.xml writes it): the same AppName, and a menu of RecordMenus that is
/// the product's (compared level by level), or no menu that can be told (AppName alone then
/// decides). Else the sentence that names the other product, for a refusal.
std::string RecordOfAnotherProduct(const Manifest& record, const std::string& appName,
                                   const std::string& shortcutPath,
                                   const std::vector<std::string>& applicationsFolders);
