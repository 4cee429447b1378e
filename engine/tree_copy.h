// The tree copy without any window: list every non-hidden file below a folder, then copy the
// listed files into another folder, reporting progress to an observer and failures in the result.
// Names are byte strings, kept exactly as the file system gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CopyObserver;

/// A file that is not copied, or a folder that could not be read, and why.
struct CopyFailure
{
    std::string relativePath; ///< '/'-separated, relative to the source
    std::string reason;       ///< what failed, naming the file where that is not the source file itself
};

struct TreeEntry
{
    std::string relativePath; ///< '/'-separated, relative to the source, never empty
    bool copyable = false;    ///< a regular file, or a symbolic link that leads to one
    std::string reason;       ///< why not, when !copyable
    std::uint64_t size = 0;   ///< apparent size in bytes at listing time; 0 when !copyable
};

struct TreeListing
{
    std::vector<TreeEntry> files;         ///< in copy order
    std::vector<std::string> hiddenNames; ///< hidden files and folders left out, relative paths
    /// Folders reached a second time (through a symbolic link, or a loop back to a folder already
    /// on the way), which were not listed again.
    std::vector<std::string> revisitedFolders;
    std::vector<CopyFailure> unreadableFolders; ///< folders whose contents could not be listed
};

/// Lists every file below `source` (with or without a trailing separator), following symbolic
/// links to files and folders. Left out: names that begin with '.', with all they hold; folders
/// themselves (an empty folder yields nothing). Each folder, told apart by device and inode, is
/// listed once: under its own path when the tree holds it, otherwise under the first link that
/// leads to it; so a link loop ends. A dangling link, a FIFO, a socket or a device is listed as not
/// copyable and is never opened. Within a folder, files come first, then subfolders, each sorted
/// bytewise; the folders that only links lead to come after the rest. A `source` that cannot be
/// opened gives no files and one entry in `unreadableFolders`, with an empty relative path.
TreeListing ListTree(const std::string& source);

/// The sum of the sizes of the copyable files.
std::uint64_t CopyableBytes(const TreeListing& listing);

struct CopyResult
{
    std::vector<std::string> copiedFiles;    ///< relative paths, in copy order
    std::vector<std::string> createdFolders; ///< absolute, the folders the copy made, shallowest first
    std::vector<CopyFailure> failures;       ///< every listed file not copied, and every unreadable folder
    /// Temporary files of an interrupted earlier copy found in the folders written to, and removed.
    std::vector<std::string> removedLeftovers;
};

/// Where a copied file is written before it gets its name. Automatic: an unnamed file of the
/// target folder (O_TMPFILE), linked in under its name when done, where the file system and the
/// kernel allow it, else a named one. Named: always a hidden file named with kTempFilePrefix,
/// renamed over the name when done (the way that is used where unnamed files are not possible;
/// choosing it lets a test exercise it).
enum class TempFileKind
{
    Automatic,
    Named
};

/// Copies the files of `listing` from below `source` to the same relative places below `target`,
/// in list order, making missing folders (the target folder too) as it goes. It never stops early:
/// each failure is recorded and the copy goes on. `observer` (may be null) hears of each listed
/// file before it. Each file is written to a temporary file in its target folder (see
/// TempFileKind) and only then takes the name, by a rename over an existing file, so a name never
/// shows a partly written file, an existing file is replaced whole or left intact (a running
/// program too), and other files of the target stay. Regular files get mode 0666 less the umask, or 0777 less
/// the umask when the source has an execute bit or begins with "\x7f" "ELF" or "#!" (a default ACL of the
/// folder takes the umask's place); the modification time is kept, and so are the holes of a sparse file.
/// A source file that is no longer a regular file when it is opened is not read. The data are not
/// flushed to disk. Before the first file goes into a folder, the temporary files that a killed earlier
/// copy left there (named with kTempFilePrefix, held by no process) are removed and listed in
/// `removedLeftovers`; a folder that receives no file is not looked at.
CopyResult CopyListedFiles(const TreeListing& listing, const std::string& source, const std::string& target,
                           CopyObserver* observer, TempFileKind tempFiles = TempFileKind::Automatic);
