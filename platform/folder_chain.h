// The folders from an open root down to the folder in use, reached one level at a time through
// descriptors, with a bounded number of them open: a tree of any depth is walked without one
// descriptor per level and without a path longer than one name.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace platform
{
/// The reason given when a folder reopened by FolderChain is no longer the folder (device and
/// inode) that was first opened at its place ("no longer the folder it was when it was opened").
std::error_code FolderChangedError();

/// A chain of folders below a root folder that the caller holds open. Each level is opened by
/// the caller below the level above it and handed over; the chain keeps at most `maxOpen` of their
/// descriptors open (the deepest ones, and others spread over the levels above), closes the rest,
/// and reopens a closed level when it is needed again from the nearest open level above it,
/// one name at a time (OpenBelow as a folder, refusing a link unless the level was reached
/// through a symbolic link that was followed), checking that each level is the folder it was.
/// It cannot know what happened to a level while it was closed but that it is the same folder
/// (device and inode) again, nor, while a level is open, that it has not been moved elsewhere.
class FolderChain
{
public:
    explicit FolderChain(std::size_t maxOpen = 24);
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    /// Empties the chain and makes `rootFd` (not owned, -1 for none) its root.
    void SetRoot(int rootFd);

    /// The number of levels below the root.
    std::size_t Depth() const { return m_levels.size(); }
    /// The name of level `depth` (from 1 to Depth()).
    const std::string& Name(std::size_t depth) const { return m_levels[depth - 1].name; }

    /// Adds the folder open as `fd`, the entry `name` of the deepest level, as the new deepest
    /// level; the chain owns `fd` from now on. `followed`: `name` is a symbolic link that was
    /// followed to reach it. False (and `fd` closed) when `fd` cannot be examined.
    bool Push(const std::string& name, int fd, bool followed);

    /// Drops (and closes) the levels below `depth`.
    void Truncate(std::size_t depth);

    /// The descriptor of the deepest level (the root when there is none), valid until the chain
    /// changes; reopened when it was closed. -1 with `*error` set when a level on the way cannot
    /// be reopened or is another folder now (FolderChangedError); the chain then holds the levels
    /// above the one that failed, and `*failedDepth` (when given) gets that level's depth.
    int Deepest(std::error_code* error, std::size_t* failedDepth = nullptr);

    /// How many levels from the top `levels` (names, the shallowest first) shares with the chain.
    std::size_t Shared(const std::vector<std::string>& levels) const;

    /// Makes the chain the folder `levels` (names, the shallowest first) below the root: keeps
    /// the levels it shares with them (reopened as Deepest does) and opens each other one with
    /// `open(parentFd, index, &followed)`, `index` counting from 0 in `levels`, which returns a
    /// descriptor that the chain takes, or -1. Returns the descriptor of the deepest level, or -1:
    /// with `*error` (empty before) and `*failedIndex` set when the chain failed (a shared level
    /// cannot be reopened or is another folder, a level cannot be examined), with `*error` left
    /// empty when `open` failed (it tells its own failures to its caller).
    template <class Open>
    int Enter(const std::vector<std::string>& levels, Open open, std::error_code* error,
              std::size_t* failedIndex)
    {
        Truncate(Shared(levels));
        std::size_t failedDepth = 0;
        int fd = Deepest(error, &failedDepth);
        if (fd < 0)
        {
            *failedIndex = failedDepth == 0 ? 0 : failedDepth - 1;
            return -1;
        }
        while (m_levels.size() < levels.size())
        {
            const std::size_t index = m_levels.size();
            bool followed = false;
            const int next = open(fd, index, &followed);
            if (next < 0)
                return -1;
            if (!Push(levels[index], next, followed))
            {
                *error = m_pushError;
                *failedIndex = index;
                return -1;
            }
            fd = next;
        }
        return fd;
    }

    /// The descriptors open now, the root's not counted.
    std::size_t OpenCount() const { return m_open.size(); }

private:
    struct Level
    {
        std::string name;
        bool followed = false;
        FileIdentity identity;
        FileDescriptor fd;
    };

    void KeepWithinBound();
    void MarkOpen(std::size_t depth, FileDescriptor fd);

    std::size_t m_maxOpen;
    std::error_code m_pushError; ///< why the last Push failed
    int m_rootFd = -1;
    std::vector<Level> m_levels;
    std::vector<std::size_t> m_open; ///< the depths of the open levels, ascending
};
} // namespace platform
