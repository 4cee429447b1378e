// Finding a file below a folder that is open, one level at a time by descriptor: symbolic links
// that stay below the folder are followed by reading them, and nothing outside it is ever reached.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_ops.h"
#include "platform/file_system.h"

namespace platform
{
/// Where a walk below a folder ended.
enum class BelowOutcome
{
    Reached,     ///< the file or folder named, below the root
    Outside,     ///< a ".." above the root, or a symbolic link whose target lies outside it
    Unreachable, ///< inside, but a level is missing, not a folder, unreadable, or links loop
};

/// What FindBelowFolder found.
struct FoundBelow
{
    BelowOutcome outcome = BelowOutcome::Unreachable;
    /// Reached: the folder that holds it, open with O_DIRECTORY; for the root itself, a copy of
    /// the root's descriptor, with `name` ".".
    FileDescriptor folder;
    std::string name;   ///< Reached: its one-level name in `folder`
    FileStatus info;    ///< Reached: its status, the link itself not followed: never a link
    std::string levels; ///< Reached: its path below the root, '/' between levels, without links
    /// Outside: the link below the root that leads out ('/' between levels), or empty when a ".."
    /// of `relativePath` itself climbs above the root.
    std::string link;
    int error = 0; ///< Unreachable: the errno value (ELOOP for too many links)
};

/// Walks `relativePath` ('/' between levels; empty and "." levels ignored, ".." climbing one level)
/// below the folder open as `rootFd`, whose path without links is `rootPath` (as PathOfDescriptor
/// gives it; an empty one refuses every link with an absolute target). Every level is examined
/// with StatusBelow (a link not followed) and every folder on the way opened with OpenBelow,
/// refusing links, relative to the one above; a symbolic link is read with ReadLinkBelow and the
/// walk goes on from its target: relative to its folder, or, for an absolute target below
/// `rootPath`, from the root. A target elsewhere, or a ".." above the root, ends the walk as
/// Outside; more than 40 links as ELOOP. On Windows an absolute target is "C:/..." or
/// "//server/..." (IsAbsolutePath), and one that begins with a single separator (the root of the
/// current drive) is Outside too.
/// It knows the levels only as they were when it passed them: a folder on the way replaced later
/// by a link is not seen, so a caller that then uses a path rather than `folder` relies on the
/// tree staying as it was (a medium, which is read-only, does).
FoundBelow FindBelowFolder(int rootFd, const std::string& rootPath, const std::string& relativePath);
/// Reads the regular file `relativePath` below the folder `folder` whole into `*contents`, found
/// as FindBelowFolder finds it, so that a link out of the folder is never followed. Opened without
/// blocking, so that a FIFO or a device in its place is refused rather than waited on. Empty on
/// success; otherwise why not, as a phrase ("No such file or directory", "a symbolic link that
/// leads out of the medium", "not a regular file", "larger than N bytes", ...), and `*contents` empty.
/// It cannot know whether the file changes while it is read.
std::string ReadFileBelowFolder(const std::string& folder, const std::string& relativePath,
                                std::size_t maxBytes, std::string* contents);
} // namespace platform
