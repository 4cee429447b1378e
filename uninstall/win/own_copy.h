// Windows only: the uninstaller runs from a copy of itself in a private temporary folder, for a
// running program's file cannot be removed on Windows and the installed folder must go whole.
#pragma once

#include <string>

/// The option of the copy's command line: `--continue-from HANDLE PATH [--quiet]`, HANDLE the
/// inherited handle of the process of the original uninstaller, PATH its file.
constexpr const char* kContinueFromOption = "--continue-from";

/// Copies the running uninstaller `selfPath` into a new folder below the user's temporary folder
/// (GetTempPathW), made with a fresh name and a security descriptor that lets the user alone in,
/// so that no other user can plant a file there, and starts the copy with kContinueFromOption, an
/// inherited handle of this process (which the copy waits on), `selfPath` and, when `quiet`, the
/// quiet option; the copy starts in its own folder, not in the installed folder. Standard output
/// and error are handed on. True when the copy was started: the caller then exits at once, and
/// the copy tells the outcome. False with `*reason` set when any step failed; what was made is
/// removed again, and the caller uninstalls in place.
bool StartOwnCopy(const std::string& selfPath, bool quiet, std::string* reason);

/// In the copy: waits (at most a minute) until the process of the inherited `handleText` has
/// ended, and closes the handle.
void WaitForOriginal(const std::string& handleText);

/// In the copy, after the uninstallation: asks the system to remove the copy's file and its
/// folder at the next start (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, which only an elevated
/// process may ask). Unelevated, both stay in the user's temporary folder, which the system's
/// clean-up of temporary files empties.
void RemoveOwnCopyLater(const std::string& ownPath);
