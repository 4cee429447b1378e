// Which file "Run from CD" may start: the configured one, only where it lies below the medium's
// folder, as the installation itself is confined to the medium.
#pragma once

#include <string>

namespace platform
{
/// What Run from CD makes of a configured LaunchScript (or EXEPath).
struct LaunchFile
{
    enum class Verdict
    {
        Startable,   ///< below the medium's folder: start `path`
        LeadsOut,    ///< a ".." level, or a symbolic link out of the medium: `reason` says which
        Unreachable, ///< below the medium, but it cannot be reached: `reason` and `error` say why
    };
    Verdict verdict = Verdict::Unreachable;
    /// Startable: the absolute path of the file or folder reached, without symbolic links (the
    /// kernel's name of it, where /proc tells), below the medium's folder. The one to start.
    std::string path;
    /// LeadsOut: one clause for the user, the same for the wizard and the checker, e.g. "it holds a
    /// \"..\" level, and Run from CD starts only what lies below the medium's folder".
    /// Unreachable: one line naming the file and the reason, "Cannot open PATH: No such file or
    /// directory", where PATH is the medium's folder joined with the configured path.
    std::string reason;
    int error = 0; ///< Unreachable: the errno value
};

/// Finds what Run from CD starts for `configPath` (the configuration's form: backslashes as
/// separators; a leading separator is no root, the path is read below the medium as EXEPath is)
/// below the folder `mediumRoot`. Refused as LeadsOut, before anything is read: any ".." level.
/// Then each level is walked from the medium's folder by descriptor (FindBelowFolder), following
/// symbolic links only while they stay inside; a link out is refused as LeadsOut and its target
/// never examined. A file, a folder or anything else reached is Startable: what it is, and whether
/// it runs, is for the opener (OpenDocument) to say.
/// It cannot know what becomes of the path after it returns: the opener takes it by name, so a
/// level that another process replaces by a link meanwhile would be followed. A medium does not
/// change under the installer (it is read-only in practice); a writable folder could.
LaunchFile FindLaunchFile(const std::string& mediumRoot, const std::string& configPath);
} // namespace platform
