// The installed folder T, opened once before the question: every removal inside it is made from
// that descriptor, its record is read and written through it, and after the question it is
// checked that T's path still leads to it.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "record/manifest.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/result.h"

struct InstalledFolder
{
    platform::FileDescriptor fd; ///< T, open as a folder
    std::string path;            ///< absolute, without a trailing separator
    platform::FileIdentity id;   ///< T's device and inode
    /// The folders that hold T, its parent first; "/" is left out.
    std::vector<platform::FileIdentity> holders;
};

/// Opens the folder `path` (absolute, without a trailing separator; symbolic links in it are
/// followed, since it is where the uninstaller lies) as the installed folder, and finds the folders
/// that hold it by going up through ".." from the open folder. When it cannot be opened: a Failure
/// whose subject is `path` and whose reason is the system's, told as "cannot open " and its Text().
platform::Result<InstalledFolder> OpenInstalledFolder(const std::string& path);

/// Success while `installed.path` still leads to the folder that is open (the same device and
/// inode); otherwise a Failure of the path whose reason says why not: the path now leads to another
/// folder, or cannot be opened.
platform::Result<void> StillThere(const InstalledFolder& installed);

/// The path of the record in T, for messages.
std::string RecordPath(const InstalledFolder& installed);

/// Reads and parses the record kManifestName in T, relative to T's descriptor, without following
/// a symbolic link and without waiting on a FIFO. A record that is not a regular file, or is larger
/// than 64 MiB (which no installation writes), is refused; errors name the record's path and the
/// reason, or the line (as ReadManifest does).
ManifestRead ReadRecordIn(const InstalledFolder& installed);

/// Replaces the record in T with `manifest`, atomically, relative to T's descriptor (a temporary
/// file in T, flushed, then renamed), mode 0644. On failure the old record is left as it was.
std::error_code WriteRecordIn(const InstalledFolder& installed, const Manifest& manifest);
