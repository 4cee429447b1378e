// Whether a destination can hold an installation, measured before anything is copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/tree_copy.h"

/// The space the copy of `listing` into `target` takes: each copyable file's apparent size rounded
/// up to `blockSize`, less what the files of the same names already below `target` occupy, since
/// the copy replaces them. A sparse source file counts whole, although the copy keeps its holes:
/// the estimate errs on the side of room. Never below zero.
std::uint64_t SpaceNeeded(const TreeListing& listing, const std::string& target, std::uint64_t blockSize);

struct SpaceEstimate
{
    std::uint64_t needed;
    std::uint64_t available; ///< what the file system gives an ordinary writer
};

/// Measures the file system that holds `destination` (platform::FreeRoomAt: the bytes an ordinary
/// writer may still write, and its block size) and the space the copy of `listing` into `target`
/// needs there. No value when it cannot be measured: the caller then goes on without the check. It
/// cannot know what other programs write in the meantime, nor the space that new folders take.
std::optional<SpaceEstimate> EstimateSpace(const TreeListing& listing, const std::string& destination,
                                           const std::string& target);

/// A size for people: megabytes below a gigabyte, else gigabytes, with one decimal ("12.3 MB",
/// "1.5 GB"); decimal units, as desktop file managers show them.
std::string FormatSize(std::uint64_t bytes);
