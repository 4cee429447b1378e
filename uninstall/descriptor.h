// Open files and folders of the uninstaller: a descriptor closed when it goes out of scope, and
// the identity of a file (device and inode), by which a folder is known again after a question.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_ops.h"

/// A descriptor that is closed when the object dies: the platform's guard.
using UniqueFd = platform::FileDescriptor;

/// Which file a name or a descriptor leads to.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;

    static FileId Of(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};
