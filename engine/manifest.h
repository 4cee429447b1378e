// The record that an installation keeps in the folder it installed into: what it copied, which
// folders it made and which shortcuts it wrote, so that the uninstaller removes exactly those.
// Plain C++ with no window or parser library, for the uninstaller is built from it too.
#pragma once

#include <string>
#include <system_error>
#include <vector>

/// The file name of the record at the top of the installed folder T (hidden, so a medium's own
/// copy of it is never installed).
constexpr const char* kManifestName = ".ferrule-manifest";
/// The format version this program writes and reads.
constexpr int kManifestVersion = 1;
/// The hidden folder of T that holds files of the user that an installation found in its way: a
/// file at T/P that no record named is moved to T/.ferrule-kept/P before the copy replaces it.
constexpr const char* kKeptFolderName = ".ferrule-kept";

struct Manifest
{
    std::string appName; ///< AppName of the (latest) installation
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
    /// Files of the user moved aside into kKeptFolderName, relative to T (and to that folder);
    /// the uninstaller puts them back.
    std::vector<std::string> kept;

    bool operator==(const Manifest& other) const;
};

/// Puts `manifest` in the order it is written: files, shortcuts, merge files, menu folder entries
/// and kept files sorted bytewise without
/// repeats, both folder lists deepest first (more separators first; reverse bytewise order within
/// a depth), so that a folder always comes before the folder holding it.
Manifest NormalizeManifest(Manifest manifest);

/// The text of the record: a first line "ferrule-manifest <version>", then one "<key> <value>"
/// line per entry (keys app, written-by when it is known, target-created, file, folder, outer-folder,
/// shortcut, merge-file, directory-entry, kept), in the order
/// of NormalizeManifest. Values are written byte for byte except that '%' and every byte outside
/// the printable ASCII range 0x21..0x7E (space, newline, control bytes, UTF-8 and invalid bytes
/// alike) are written as "%XX" (two upper-case hex digits), so that any name fits on one line.
std::string ManifestText(const Manifest& manifest);

/// Parses the text of a record. Refused, with `*error` set to "line N: <reason>" (or a reason
/// about the whole text) and the result empty: another first line or version; an unknown key; a
/// bad or missing escape, or a byte that should have been escaped; a last line without its
/// newline (a cut record); a value holding a NUL byte; a file or folder path that is empty,
/// absolute, or has an empty, "." or ".." component (it would climb out of T or name T itself);
/// an outer folder, shortcut, merge file or menu folder entry that is not absolute or has a ".."
/// component; a shortcut not ending in ".desktop", a merge file not ending in ".menu", a menu
/// folder entry not ending in ".directory".
/// Repeated entries are accepted (of app and written-by the last counts); written-by may be absent.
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
/// folder would). Records larger than 64 MiB are refused as damaged.
ManifestRead ReadManifest(const std::string& path);

/// Reads and parses the record open for reading as `fd`, as ReadManifest does; `path` names it in
/// messages. The descriptor stays open.
ManifestRead ReadManifestFrom(int fd, const std::string& path);

/// Writes `manifest` to `path` atomically (a temporary file beside it, flushed, then renamed), mode
/// 0644. On failure `path` is left as it was, and the error is returned.
std::error_code WriteManifest(const std::string& path, const Manifest& manifest);

/// The record of two installations into the same T, the later over the earlier: every file, folder,
/// shortcut and submenu file of either, and every file kept aside; T counts as made when either made
/// it; the later AppName and version (written-by).
Manifest MergeManifests(const Manifest& earlier, const Manifest& later);
