// How many threads copy files from a medium at once: one where concurrent reads make the drive
// seek (an optical drive, a rotating disk), several where they do not.
#pragma once

#include <cstddef>
#include <string>

namespace platform
{
/// The most threads a copy uses, however many the machine has: beyond eight, a copy of small files
/// on a fast disk gained nothing more (bench/README.md).
constexpr std::size_t kMostCopyWorkers = 8;

/// The number of threads to copy the files below `path` with. FERRULE_COPY_WORKERS, when it holds
/// a number from 1 to 64, decides (for tests and benchmarks). Otherwise one when the file system of
/// `path` lies on an optical drive (sr*, or a removable SCSI CD-ROM) or a rotating disk, as sysfs
/// tells of its block device (/sys/dev/block/MAJ:MIN, its queue/rotational, or the whole disk's
/// for a partition); else the hardware threads, at most kMostCopyWorkers. It cannot know what lies
/// below a file system that is on no block device of its own (tmpfs, FUSE, NFS; a loop device or a
/// device mapper is judged by what sysfs says of it, not of the disk beneath): such a path gets
/// several threads. A path it cannot examine gets several too. On Windows: one when the volume of
/// `path` is on a CD or DVD drive (GetDriveTypeW) or on a disk that reports a seek penalty
/// (IOCTL_STORAGE_QUERY_PROPERTY); a network share, or a disk that does not tell, gets several.
std::size_t CopyWorkersFor(const std::string& path);

/// The worker count that FERRULE_COPY_WORKERS asks for, or 0 when it is unset or not a number from
/// 1 to 64.
std::size_t CopyWorkersFromEnvironment();
} // namespace platform
