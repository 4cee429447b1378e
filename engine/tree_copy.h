// The tree copy without any window: list every non-hidden file below a folder, then copy the
// listed files into another folder, reporting progress to an observer and failures in the result.
// Names are byte strings, kept exactly as the file system gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/sha256.h"

class CopyObserver;
struct Seal;

/// A file that is not copied, or a folder that could not be read, and why.
struct CopyFailure
{
    std::string relativePath; ///< '/'-separated, relative to the source
    std::string reason;       ///< what failed, naming the file where that is not the source file itself
};

/// The reason a symbolic link that leads out of the listed folder is not copied.
constexpr const char* kLeadsOutOfTheMedium = "leads out of the medium: not installed";

/// The longest path below the listed folder that the listing lists: PATH_MAX less the NUL that
/// ends a path, the longest path that a program can open. A file or folder whose relative path is
/// longer is listed as not copyable with TooLongReason, and nothing in such a folder is listed.
constexpr std::size_t kLongestListedPath = 4095;

/// Why a file or folder whose relative path is `length` bytes, more than kLongestListedPath, is not
/// copied.
std::string TooLongReason(std::size_t length, bool folder);

/// The reason a listed file is not copied: empty for nearly every file of a listing, so it holds a
/// pointer alone (8 bytes in place of a std::string's 32) and its text only when it has one. It
/// reads as a const std::string&.
class ListedReason
{
public:
    ListedReason() = default;
    ListedReason(std::string text) { Assign(std::move(text)); }
    ListedReason(const char* text) { Assign(text); }
    ListedReason(const ListedReason& other) : m_text(other.m_text ? new std::string(*other.m_text) : nullptr) {}
    ListedReason(ListedReason&&) noexcept = default;
    ListedReason& operator=(const ListedReason& other)
    {
        if (this != &other)
            m_text.reset(other.m_text ? new std::string(*other.m_text) : nullptr);
        return *this;
    }
    ListedReason& operator=(ListedReason&&) noexcept = default;
    ListedReason& operator=(std::string text)
    {
        Assign(std::move(text));
        return *this;
    }
    ListedReason& operator=(const char* text)
    {
        Assign(text);
        return *this;
    }

    const std::string& Text() const;
    operator const std::string&() const { return Text(); }
    bool empty() const { return !m_text; }
    std::size_t size() const { return Text().size(); }
    const char* c_str() const { return Text().c_str(); }
    template <class... Args>
    std::size_t find(const Args&... args) const
    {
        return Text().find(args...);
    }

    friend bool operator==(const ListedReason& a, const ListedReason& b) { return a.Text() == b.Text(); }
    friend bool operator!=(const ListedReason& a, const ListedReason& b) { return !(a == b); }
    friend bool operator==(const ListedReason& a, const std::string& b) { return a.Text() == b; }
    friend bool operator==(const std::string& a, const ListedReason& b) { return a == b.Text(); }
    friend bool operator!=(const ListedReason& a, const std::string& b) { return a.Text() != b; }
    friend bool operator==(const ListedReason& a, const char* b) { return a.Text() == b; }
    friend bool operator!=(const ListedReason& a, const char* b) { return a.Text() != b; }
    friend std::string operator+(const std::string& a, const ListedReason& b) { return a + b.Text(); }
    friend std::string operator+(const char* a, const ListedReason& b) { return a + b.Text(); }
    friend std::string operator+(const ListedReason& a, const std::string& b) { return a.Text() + b; }
    friend std::string operator+(const ListedReason& a, const char* b) { return a.Text() + b; }

private:
    void Assign(std::string text) { m_text.reset(text.empty() ? nullptr : new std::string(std::move(text))); }
    std::unique_ptr<std::string> m_text;
};

std::ostream& operator<<(std::ostream& out, const ListedReason& reason);

// The fields are in the order that leaves the least padding: a listing holds one entry a file.
struct TreeEntry
{
    std::string relativePath; ///< '/'-separated, relative to the source, never empty
    ListedReason reason;      ///< why not, when !copyable
    std::uint64_t size = 0;   ///< apparent size in bytes at listing time; 0 when !copyable
    /// The file that the listing saw (what a link leads to), when copyable: the copy copies that
    /// file or none.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool copyable = false;    ///< a regular file, or a symbolic link that leads to one inside the source
    bool throughLink = false; ///< the name is a symbolic link, which the listing followed
};

/// A folder whose files are listed, as the listing saw it.
struct TreeFolder
{
    std::string relativePath; ///< '/'-separated, relative to the source; empty for the source itself
    bool throughLink = false; ///< its last level is a symbolic link, which the listing followed
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

/// The list of the installer's own files on a medium (its programs for each system and the files
/// that start it), which ferrule-make-medium writes so that an installation holds the product
/// alone: one path a line, relative to the medium's root and '/'-separated as the listing names
/// files, each line ended by a newline; empty lines and lines that begin with '#' say nothing.
/// It lies in the hidden folder of the seal, so it is never installed itself.
constexpr const char* kInstallerFilesFolder = ".ferrule";
constexpr const char* kInstallerFilesName = "installer-files";
constexpr const char* kInstallerFilesPath = ".ferrule/installer-files";
/// A list longer than this is no list of an installer's files, and is not used.
constexpr std::size_t kLargestInstallerFileList = 1u << 20;

/// The medium's list of the installer's own files, as the listing read it.
struct InstallerFileList
{
    bool present = false; ///< the medium has one, read and used
    /// Why the list at kInstallerFilesPath is not used (a symbolic link there, not a regular file,
    /// too large, no text, unreadable), naming the file; then nothing is left out. Empty otherwise.
    std::string unusable;
    Sha256Digest digest{}; ///< of the list's bytes as they were read and used, when present
    /// The lines whose names were not followed: `relativePath` is the name as the line gives it,
    /// `reason` why (one that climbs out of the medium, that is not a plain relative path, or that
    /// names no file the listing holds).
    std::vector<CopyFailure> ignored;
};

struct TreeListing
{
    std::vector<TreeEntry> files;         ///< in copy order
    std::vector<TreeFolder> folders;      ///< every folder listed, the source first
    std::vector<std::string> hiddenNames; ///< hidden files and folders left out, relative paths
    /// Folders reached a second time (through a symbolic link, or a loop back to a folder already
    /// on the way), which were not listed again.
    std::vector<std::string> revisitedFolders;
    std::vector<CopyFailure> unreadableFolders; ///< folders whose contents could not be listed
    /// Copyable files that the medium's list of the installer's own files names, taken out of
    /// `files` (in the order they were listed): they are not copied.
    std::vector<TreeEntry> installerFiles;
    InstallerFileList installerList;
};

/// Lists every file below `source` (with or without a trailing separator), following symbolic
/// links to files and folders that lie inside `source`. A link that leads out of it (to an
/// absolute path elsewhere, or up through "..", or through another link that does) is not
/// followed: it is listed as not copyable with the reason kLeadsOutOfTheMedium, whether it leads
/// to a file or a folder, so nothing outside the medium is ever read. Where a link leads is asked
/// of the kernel (/proc/self/fd); where /proc cannot tell, a link is not followed either. Left
/// out: names that begin with '.', with all they hold; folders themselves (an empty folder yields
/// nothing). Each folder, told apart by device and inode, is listed once: under its own path when
/// the tree holds it, otherwise under the first link that leads to it; so a link loop ends. A
/// dangling link, a FIFO, a socket or a device is listed as not copyable and is never opened.
/// Within a folder, files come first, then subfolders, each sorted bytewise; the folders that only
/// links lead to come after the rest. Every listed file and folder keeps the device and inode the
/// listing saw, for the copy to check. A file or folder whose relative path is longer than
/// kLongestListedPath is listed as not copyable, and a folder of it is not entered. When the medium
/// has a list of the installer's own files (kInstallerFilesPath; a symbolic link at the folder or
/// at the list is not followed, and anything but a regular file there is not used), every copyable
/// file that a line names exactly is moved from `files` to `installerFiles`, except the
/// uninstaller at the top (platform::kUninstallerName), which is installed as the installed tree's
/// uninstaller. The list's names are only compared with the names the walk found: nothing is
/// opened by them, so a line that is absolute, climbs through "..", or names nothing listed leaves
/// nothing out and is recorded in `installerList.ignored`. Without a list every file is listed in
/// `files`, as on a medium made by hand. The walk keeps
/// the folders on its way on the heap, not on the stack, and a bounded number of their descriptors
/// open (platform::FolderChain), so any depth is listed. A `source` that cannot be opened gives no
/// files and one entry in `unreadableFolders`, with an empty relative path.
TreeListing ListTree(const std::string& source);

/// The sum of the sizes of the copyable files.
std::uint64_t CopyableBytes(const TreeListing& listing);

/// The relative paths of the files a copy copied, in copy order, read as a list of std::string:
/// held as strings, or, for the copy of a listing that names them through that listing
/// (CopyListedFilesNamingListed), as the positions of the files in the listing, 4 bytes a file in
/// place of a string of 32 and its path. The listing must then outlive the list, unchanged.
class CopiedFiles
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;
        const_iterator(const CopiedFiles* list, std::size_t index) : m_list(list), m_index(index) {}
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_index != b.m_index; }

    private:
        const CopiedFiles* m_list;
        std::size_t m_index;
    };
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = std::size_t;

    CopiedFiles() = default;
    CopiedFiles(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    /// Names the files of `listed` at `indexes`, which must outlive this list, unchanged.
    CopiedFiles(const std::vector<TreeEntry>& listed, std::vector<std::uint32_t> indexes)
        : m_listed(&listed), m_indexes(std::move(indexes))
    {
    }

    std::size_t size() const { return m_listed ? m_indexes.size() : m_paths.size(); }
    bool empty() const { return size() == 0; }
    const std::string& operator[](std::size_t index) const;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    /// Adds a path to a list held as strings.
    void push_back(std::string path) { m_paths.push_back(std::move(path)); }
    explicit operator std::vector<std::string>() const { return std::vector<std::string>(begin(), end()); }

    friend bool operator==(const CopiedFiles& a, const CopiedFiles& b);
    friend bool operator!=(const CopiedFiles& a, const CopiedFiles& b) { return !(a == b); }
    friend bool operator==(const CopiedFiles& a, const std::vector<std::string>& b);
    friend bool operator!=(const CopiedFiles& a, const std::vector<std::string>& b) { return !(a == b); }

private:
    std::vector<std::string> m_paths;
    const std::vector<TreeEntry>* m_listed = nullptr;
    std::vector<std::uint32_t> m_indexes;
};

struct CopyResult
{
    CopiedFiles copiedFiles;                 ///< relative paths, in copy order
    std::vector<std::string> createdFolders; ///< absolute, the folders the copy made, shallowest first
    std::vector<CopyFailure> failures;       ///< every listed file not copied, and every unreadable folder
    /// Temporary files of an interrupted earlier copy found in the folders written to, and removed.
    std::vector<std::string> removedLeftovers;
    /// Files found in the way of a copy and moved aside (CopyOptions::keepAside), relative paths.
    std::vector<std::string> keptFiles;
    /// The copy was stopped (CopyObserver::StopRequested) at a file boundary; the last `notTried`
    /// files of the listing were not tried (neither copied nor failed).
    bool stopped = false;
    std::size_t notTried = 0;
    /// Files whose digest was checked against the seal (CopyOptions::seal) and matched.
    std::size_t verifiedFiles = 0;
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

/// What a copy does beyond putting the listed files in place.
struct CopyOptions
{
    TempFileKind tempFiles = TempFileKind::Automatic;
    /// Relative paths (as listed) whose copies are made executable whatever the source shows.
    std::set<std::string> executables;
    /// When set, a file (or a symbolic link, or any entry but a folder) found where a copy goes,
    /// whose relative path P `replaceable` does not name, is first moved to `keptFolder`/P of the
    /// target, the folders below `keptFolder` being made as needed, and listed in `keptFiles`.
    /// When `keptFolder`/P is taken already (by a file kept by an earlier installation), nothing is
    /// moved and the copy of P fails: the found file stays where it is. When the copy of P fails
    /// after the move, the found file is put back.
    bool keepAside = false;
    std::string keptFolder;
    std::set<std::string> replaceable;
    /// When set, called once with the listing before anything is written (the install sequence
    /// records there what the copy is about to write).
    std::function<void(const TreeListing& listing)> beforeCopy;
    /// When set, every listed file that the seal names is hashed as it is copied, in the same pass
    /// (the bytes written are the bytes hashed, and the source is read once; the kernel's copy is
    /// then not used for it). One whose digest differs fails with the reason kDamagedOnMedium
    /// (engine/seal.h), and its temporary file is discarded, so an earlier version of it stays
    /// whole. After the listed files, each name the seal gives that the listing does not hold fails
    /// with kMissingFromMedium (not when the copy was stopped); the installer's own files that the
    /// listing left out are held, not missing, while the list of them (kInstallerFilesPath) fails
    /// with kDamagedOnMedium when its digest differs from the seal's, and with
    /// kInstallerListNotSealed when the seal does not name it. Files the seal does not name are
    /// copied as without a seal. Null: nothing is hashed.
    const Seal* seal = nullptr;
    /// The threads that copy the files at once, each its own file; 0: as many as the medium suits
    /// (platform::CopyWorkersFor the source: one for an optical drive or a rotating disk). The
    /// result is the same whatever the number.
    std::size_t workers = 0;
};

/// The folder a copy fills: its path (for messages and `createdFolders`), and its descriptor, or
/// why it could not be made or opened, in which case every listed file fails with that reason.
struct CopyTarget
{
    std::string path;
    int fd = -1;
    std::error_code error;
};

/// Copies the files of `listing` from below `source` into the folder that `target` holds open, at
/// the same relative places, in list order, making missing folders as it goes. Below that folder
/// nothing follows a symbolic link: each folder is made with mkdirat and opened with O_NOFOLLOW, so
/// a link where a folder of the copy belongs fails that folder ("a symbolic link, not followed")
/// and each of its files is named; every file is created, linked and renamed relative to its
/// folder's descriptor. On the source side, each folder and file is opened relative to its
/// folder's descriptor, with O_NOFOLLOW unless the listing followed a link there, and must be the
/// very file (device and inode) that the listing saw: another one fails as "changed on the medium
/// after it was listed". A source whose size, modification time or change time differs after the
/// copy from before fails as "changed while it was copied", and its temporary file is discarded
/// (an earlier version of the file stays whole). It never stops early: each failure is recorded
/// and the copy goes on. `observer` (may be null) hears of each listed file before it, and of each
/// file whose data are written before that file is checked and takes its name. Each file is
/// written to a temporary file in its target folder (see
/// TempFileKind) and only then takes the name, by a rename over an existing file, so a name never
/// shows a partly written file, an existing file is replaced whole or left intact (a running
/// program too), and other files of the target stay. Regular files get mode 0666 less the umask, or 0777 less
/// the umask when the source has an execute bit or begins with "\x7f" "ELF" or "#!" (a default ACL of the
/// folder takes the umask's place; CopyOptions::executables too get 0777 less the umask); the
/// modification time is kept, and so are the holes of a sparse file. A source file that is no
/// longer a regular file when it is opened is not read. The data are not flushed to disk. Before
/// the first file goes into a folder, the temporary files that a killed earlier copy left there
/// (named with kTempFilePrefix, held by no process) are removed and listed in `removedLeftovers`;
/// a folder that receives no file is not looked at. The files are copied by CopyOptions::workers
/// threads at once, handed out in list order (the folders of a file are made before it, on the
/// caller's thread); the observer hears of the files in list order and never from two threads at
/// once, a stop lets the files handed out finish, and the result lists everything in list order,
/// the same as one thread gives.
CopyResult CopyListedFilesInto(const TreeListing& listing, const std::string& source,
                               const CopyTarget& target, CopyObserver* observer,
                               const CopyOptions& options = {});

/// CopyListedFilesInto whose result names the files copied through `listing` (by their positions in
/// it) instead of copies of their paths, so that the paths of a listing of many files are not held
/// twice: `listing` must outlive the result's copiedFiles, unchanged.
CopyResult CopyListedFilesNamingListed(const TreeListing& listing, const std::string& source,
                                       const CopyTarget& target, CopyObserver* observer,
                                       const CopyOptions& options = {});

/// The SHA-256 digest of one listed file, or why it could not be read.
struct ListedDigest
{
    std::string relativePath;
    bool ok = false;
    Sha256Digest digest{};
    std::string reason; ///< when !ok, naming the file
};

/// Reads every copyable file of `listing` below `source` as CopyListedFilesInto reads it (each
/// folder and file opened through descriptors, and each must be the very one the listing saw; one
/// that changed while it was read fails as "changed while it was copied"), and hashes it: the files
/// in listing order, then the installer's own files. Files the listing found not copyable are
/// left out.
std::vector<ListedDigest> DigestListedFiles(const TreeListing& listing, const std::string& source);

/// Each copyable file of `listing` that the effective user cannot read, with why: its folder is
/// reached below `source` as CopyListedFilesInto reaches it, and the file is asked of relative to
/// it (platform::CheckReadable, as the effective user), so a path of any length is asked of. In
/// listing order; what can be read is left out. It cannot know whether reading would fail for another
/// cause (an I/O error) or later.
std::vector<CopyFailure> UnreadableListedFiles(const TreeListing& listing, const std::string& source);

/// CopyListedFilesInto the folder `target`, which is made with every missing level (following
/// symbolic links on the way to it, as the folder a user chose) when the first file goes in.
CopyResult CopyListedFiles(const TreeListing& listing, const std::string& source, const std::string& target,
                           CopyObserver* observer, TempFileKind tempFiles = TempFileKind::Automatic);
