// Whether a destination can hold an installation.
#include "engine/space_check.h"

#include <cstdio>

#include "platform/file_system.h"
#include "platform/path_rules.h"

namespace
{
std::uint64_t RoundUp(std::uint64_t size, std::uint64_t blockSize)
{
    // A block size of zero counts bytes as they are.
    if (blockSize == 0)
        return size;
    // 5000 bytes with 4096-byte blocks: (5000 + 4095) / 4096 = 2 blocks, so 8192.
    return (size + blockSize - 1) / blockSize * blockSize;
}
} // namespace

std::uint64_t SpaceNeeded(const TreeListing& listing, const std::string& target, std::uint64_t blockSize)
{
    const std::string folder = platform::EnsureTrailingSeparator(target);
    // Without a folder at `target` (a new installation), no file is replaced: one look instead
    // of one per listed file.
    platform::FileStatus targetInfo;
    const bool targetThere = !platform::StatusOfPath(folder, &targetInfo, true);
    std::uint64_t needed = 0;
    std::uint64_t replaced = 0;
    std::string path = folder;
    // Each copyable file counts its size in whole blocks; when the target folder exists, a regular
    // file already at its path (a link there is not followed) is credited with its allocated
    // space, since the copy replaces it.
    for (const TreeEntry& entry : listing.files)
    {
        if (!entry.copyable)
            continue;
        needed += RoundUp(entry.size, blockSize);
        if (!targetThere)
            continue;
        // The folder prefix stays in place and only the tail is replaced, so one string serves
        // every file.
        path.replace(folder.size(), std::string::npos, entry.relativePath);
        platform::FileStatus existing;
        if (!platform::StatusOfPath(path, &existing, false) && existing.kind == platform::FileKind::File)
            replaced += existing.allocated;
    }
    // Crediting more than is needed clamps to zero: 8192 needed and 12288 replaced gives 0.
    return needed > replaced ? needed - replaced : 0;
}

std::optional<SpaceEstimate> EstimateSpace(const TreeListing& listing, const std::string& destination,
                                           const std::string& target)
{
    platform::FreeRoom room;
    // A failed query of free room gives no estimate.
    if (platform::FreeRoomAt(destination, &room))
        return std::nullopt;
    return SpaceEstimate{SpaceNeeded(listing, target, room.blockSize), room.available};
}

std::string FormatSize(std::uint64_t bytes)
{
    char text[32];
    // Decimal units: 1,500,000,000 bytes prints "1.5 GB", while 999,999,999 prints "1000.0 MB".
    if (bytes >= 1000ull * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}
