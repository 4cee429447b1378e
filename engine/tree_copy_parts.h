// What the three files of the tree copy share: the listing (tree_listing.cpp), the copy of one
// file (file_copy.cpp) and the copy of a listed tree with its leftovers (tree_copy.cpp). Internal to
// the engine; engine/tree_copy.h is the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/tree_copy.h"
#include "platform/file_system.h"

class CopyObserver;
struct Seal;

namespace copy_parts
{
constexpr const char* kChangedAfterListing = ": changed on the medium after it was listed";
constexpr const char* kChangedWhileCopied = ": changed while it was copied";

/// True when `status` describes the file that the listing saw as `device` and `inode`.
inline bool SameFile(const platform::FileStatus& status, std::uint64_t device, std::uint64_t inode)
{
    return status.identity.device == device && status.identity.inode == inode;
}

/// True when the file open as `fd`, seen as `before` when it was opened, has not changed since: its
/// size, modification time and change time are the same. False when one differs ("changed while it
/// was copied") or the file cannot be examined, with `*reason` set, naming `sourcePath`.
bool SourceUnchanged(int fd, const platform::FileStatus& before, const std::string& sourcePath,
                     std::string* reason);

/// What the copy of one file does with an entry found where the copy goes (CopyOptions::keepAside).
class InTheWay
{
public:
    enum class Move
    {
        Moved,   ///< the found file is now in the kept folder
        Nothing, ///< nothing to move: no entry, or a folder (which is never moved)
        Failed   ///< `*reason` says why; the found file is where it was
    };

    /// True when a file found at `relativePath` is to be moved aside before it is replaced.
    virtual bool Applies(const std::string& relativePath) const = 0;
    /// Moves the entry `name` of the folder open as `folderFd`, the file `relativePath` of the
    /// target, into the kept folder.
    virtual Move MoveAside(int folderFd, const std::string& name, const std::string& relativePath,
                           std::string* reason) = 0;
    /// Puts the file that the last MoveAside moved back, when its copy failed after all.
    virtual void PutBack(int folderFd, const std::string& name) = 0;

protected:
    ~InTheWay() = default;
};

/// The copy of one listed file through a temporary file of its target folder, as
/// CopyListedFilesInto describes it: the source checked against the listing, the data (the kernel's
/// copy where it can, holes kept, hashed against the seal when there is one), the time, the check
/// that the source did not change, and the name taken last.
class FileCopier
{
public:
    /// `allowUnnamed`: try unnamed temporary files (TempFileKind::Automatic). `inTheWay` (may be
    /// null) decides about files found at a name; `seal` (may be null): the digests to check.
    FileCopier(bool allowUnnamed, InTheWay* inTheWay, const Seal* seal);
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    /// Tells `observer` of file `index` while its data are written, and once they are. One
    /// FileCopier copies one file at a time; several copy at once with one each.
    void SetObserver(CopyObserver* observer, std::size_t index);

    /// Copies the listed file `entry`, the file `name` of the folder open as `sourceFolder`, to the
    /// same name in `targetFolder`, through a temporary file; `sourcePath` and `targetPath` name the
    /// two files in messages. `executable` gives the copy the execute bits whatever the source
    /// shows. On failure returns false with `*reason` set, and leaves no temporary file.
    bool Copy(int sourceFolder, int targetFolder, const TreeEntry& entry, const std::string& name,
              const std::string& sourcePath, const std::string& targetPath, bool executable,
              std::string* reason);

    /// The files whose digest matched the seal so far.
    std::size_t VerifiedFiles() const;

    /// Opens the listed file `entry`, the file `name` of the folder open as `sourceFolder`, for
    /// reading, and checks that it is the regular file the listing saw; `*status` gets what the
    /// file system tells of it. An invalid descriptor with `*reason` set (naming `sourcePath`)
    /// otherwise.
    static platform::FileDescriptor OpenListed(int sourceFolder, const TreeEntry& entry,
                                               const std::string& name, const std::string& sourcePath,
                                               platform::FileStatus* status, std::string* reason);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace copy_parts
