// The system's list of installed programs ("Apps & features" on Windows): the entry an
// installation adds there, so that it can be removed from the system's settings too, and that
// entry's removal. A freedesktop system has no such list: there the uninstaller's menu entry is
// the only way in, and every function here does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/shell_folders.h"

namespace platform
{
#ifdef _WIN32
/// Whether this system keeps a list of installed programs that installations add to.
constexpr bool kHasProgramsList = true;
#else
constexpr bool kHasProgramsList = false;
#endif

/// The option of the uninstaller that removes without asking and without windows; the list's
/// quiet command gives it.
constexpr const char* kQuietUninstallOption = "--quiet";

/// The prefix of every key name ProgramsListKeyName gives: no key of another program has it.
constexpr const char* kProgramsListKeyPrefix = "Ferrule-";

/// What the list shows of an installation and how it is removed. Paths in the program's form.
struct ProgramsListEntry
{
    std::string displayName;     ///< the product's name (AppName)
    std::string installLocation; ///< T, without a trailing separator
    std::string uninstaller;     ///< the installed uninstaller, T/kUninstallerName
    std::string icon;            ///< the program, whose icon the list shows; empty for none
    std::uint64_t bytes = 0;     ///< the size of the installed files
};

/// The name of the list's key of the installation of `appName` in `installLocation`:
/// kProgramsListKeyPrefix, then the name with ASCII letters, digits, '-', '.' and space kept and
/// every other byte written "_XX" (cut to 120 bytes), then '-' and 16 hex digits of a 64-bit FNV-1a
/// hash of `installLocation`, so that two installations of one product in two folders keep two
/// entries. It holds no '\\', so it names one key below the list and nothing else.
std::string ProgramsListKeyName(const std::string& appName, const std::string& installLocation);

/// True when `keyName` is a name that ProgramsListKeyName can give: its prefix, at most 255
/// bytes, printable ASCII without '\\' or '/'.
bool IsProgramsListKeyName(const std::string& keyName);

/// The form in which a record names an entry: "HKCU/<key>" for one in the user's list, "HKLM/<key>"
/// for one in the list of all users (written elevated).
std::string ProgramsListRecordValue(bool allUsers, const std::string& keyName);

/// Reads a record's value back: false unless it is in the form above with a key name that
/// IsProgramsListKeyName accepts.
bool ParseProgramsListRecordValue(const std::string& value, bool* allUsers, std::string* keyName);

/// Adds (or replaces) the entry `keyName` of the list, for all users when `privilege` is Root
/// (HKLM), else for this user (HKCU), below Software\Microsoft\Windows\CurrentVersion\Uninstall:
/// DisplayName, InstallLocation, DisplayIcon (when `entry.icon` is set), UninstallString (the
/// uninstaller, quoted), QuietUninstallString (the same and kQuietUninstallOption), EstimatedSize
/// (KiB, rounded up, at most 0xFFFFFFFF), NoModify = 1 and NoRepair = 1; paths with '\\'. Sets
/// `*recordValue` (ProgramsListRecordValue) once the key exists, so that a failure half way still
/// leaves the uninstaller a key to remove. Fails with EINVAL for a name IsProgramsListKeyName
/// refuses, EILSEQ for a text that is not valid UTF-8, and the registry's failure otherwise. On a
/// freedesktop system it does nothing, leaves `*recordValue` empty and succeeds. It cannot know
/// whether the system's settings show the entry.
std::error_code AddToProgramsList(const std::string& keyName, const ProgramsListEntry& entry,
                                  Privilege privilege, std::string* recordValue);

/// What became of an entry that a record names.
enum class ProgramsListRemoval
{
    Removed,           ///< the key was removed
    Gone,              ///< there was no such key
    OtherInstallation, ///< its InstallLocation is not the installed folder: it was left
};

/// Removes the entry that the record's `recordValue` names, only when its InstallLocation is
/// `installLocation` (compared as Windows compares paths: ignoring case, either separator, no
/// trailing one); a key that holds keys of its own is not removed (ENOTEMPTY). Fails with EINVAL
/// for a value ParseProgramsListRecordValue refuses, and with the registry's failure (EACCES for
/// the list of all users when not elevated). On a freedesktop system: Gone. It cannot know
/// whether another program writes the key again afterwards.
std::error_code RemoveFromProgramsList(const std::string& recordValue, const std::string& installLocation,
                                       ProgramsListRemoval* outcome);

/// The entry that `recordValue` names, read back from the registry (bytes from EstimatedSize, in
/// whole KiB); ENOENT when there is none, ENOTSUP on a freedesktop system.
std::error_code ReadProgramsListEntry(const std::string& recordValue, ProgramsListEntry* entry);
} // namespace platform
