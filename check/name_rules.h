// Which file names survive the file systems that a medium is copied to on its way to users.
#pragma once

#include <string>

namespace check
{
/// Why `name`, one level of a path, would not survive a copy to a USB stick or a Windows
/// machine's file system (FAT, exFAT, NTFS), as a clause that follows the name: "holds ':', which
/// FAT, exFAT and NTFS do not allow". Checked: the characters \ : * ? " < > | and control
/// characters, a trailing dot or space, and the device names of Windows (CON, PRN, AUX, NUL, COM1
/// to COM9, LPT1 to LPT9, with or without an extension). Empty when none applies. Whether the name
/// is valid UTF-8 is not looked at.
std::string NonPortableReason(const std::string& name);

/// `name` folded for comparing names the way a file system that ignores case does: ASCII letters
/// and, for valid UTF-8, every letter lower-cased.
std::string CaseFolded(const std::string& name);
} // namespace check
