// Starting programs and opening documents from the medium: no shell, no waiting, and a failure
// to start is reported at once instead of being lost in the background.
#pragma once

#include <string>
#include <vector>

namespace platform
{
/// What became of an attempt to start a program or to open a document.
struct StartResult
{
    bool started;
    /// Empty when `started`; otherwise one line that names the file and the reason, for instance
    /// "Cannot start /media/cd/bin/hello: No such file or directory".
    std::string error;
};

/// Starts the program `path` with the argument vector {path}, without a shell, in
/// `workingDirectory` (an empty one keeps the caller's; a relative `path` is taken from the
/// caller's working directory all the same), in a session of its own (posix_spawn with
/// POSIX_SPAWN_SETSID), with the caller's environment, standard streams and default signal
/// dispositions; no other descriptor of the caller is inherited.
/// Does not wait for the program. A thread of its own waits for the child's end so that no zombie
/// is left; that wait needs neither a main loop nor the SIGCHLD handler, which GLib's child watches
/// and wxExecute would otherwise fight over.
/// Fails synchronously, starting nothing, when the working directory is not a directory, `path` is
/// missing, not a regular file or not executable by the caller, or the exec itself fails (bad
/// format, missing interpreter): glibc's posix_spawn returns the exec error to the caller.
/// It cannot know whether the program then runs well: a program that starts and fails at once
/// counts as started.
/// Windows: CreateProcessW with `path` (backslashes) as the program and a command line of it alone
/// quoted by CommandLineToArgvW's rules, in a process group of its own (CREATE_NEW_PROCESS_GROUP),
/// inheriting the standard handles alone (a handle list); fails when `path` is missing, a folder,
/// or no program Windows can load (ERROR_BAD_EXE_FORMAT). A console program gets a console of its
/// own when the caller has none. Paths in its messages are written with backslashes.
StartResult StartProgram(const std::string& path, const std::string& workingDirectory);

/// What became of a helper program that was run to its end.
struct RunResult
{
    bool ran = false;    ///< it was started and ended by itself within the time given
    int exitStatus = -1; ///< when `ran`: its exit status, or -1 when a signal ended it
    std::string error;   ///< when !ran: why ("Cannot run PROGRAM: reason", or that it was stopped)
};

/// Runs the helper program `argv[0]` (an absolute path, or a name looked up on `PATH` when
/// `searchPath`) with the argument vector `argv`, without a shell, with the caller's environment,
/// standard input, output and error on /dev/null and no other descriptor of the caller, and waits
/// for its end for at most `timeoutMs` milliseconds; a program still running then is killed
/// (SIGKILL) and reaped, and the result says so. The program keeps the caller's session, signal
/// mask and signal dispositions (unlike StartProgram). Should waiting fail for another reason than
/// a signal, the result says so and the program is left running. With `workingFolder` (a folder
/// descriptor, not -1) the program starts in that folder, entered by its descriptor. It cannot
/// know what the program did.
/// Windows: CreateProcessW with the vector quoted into a command line by CommandLineToArgvW's
/// rules (looked up by CreateProcessW's own search, the program's folder and the system's before
/// PATH, when `searchPath`), standard handles on NUL, no console window (CREATE_NO_WINDOW), the
/// working folder by the path that GetFinalPathNameByHandleW gives of its handle; a program still
/// running at the end of the time is ended by TerminateProcess; `exitStatus` is its exit code.
RunResult RunAndWait(const std::vector<std::string>& argv, int timeoutMs, bool searchPath,
                     int workingFolder = -1);

/// Opens `path` the way the medium's author meant it:
/// - a regular file the caller may execute is started with StartProgram;
/// - a regular file without execute permission that begins with "#!" is run by /bin/sh, with the
///   argument vector {"/bin/sh", path} (`path` made absolute), like StartProgram otherwise (media mounted
///   from ISO 9660 or FAT often show no execute bits at all);
/// - anything else, a folder included, goes to the desktop's default application for its type,
///   through GIO (g_app_info_launch_default_for_uri).
/// Fails synchronously when `path` does not exist, cannot be read, cannot be started, or no
/// application handles its type. For the last case the application inherits the caller's working
/// directory, as GIO offers no other; `workingDirectory` only applies to the first two.
/// It cannot know whether a default application then really shows the document.
/// Windows: a ".exe" or ".com" file is started with StartProgram; anything else, a batch file
/// (".bat", ".cmd") or a script included, goes to the shell (ShellExecuteExW, the default verb of
/// its type, in `workingDirectory`), which runs what is runnable and opens the rest with the
/// program associated with its type; the "#!" rule does not apply. Fails synchronously when
/// `path` does not exist or no program is associated with its type.
StartResult OpenDocument(const std::string& path, const std::string& workingDirectory);
} // namespace platform

// The end of the wizard after a failed start
namespace platform
{
/// Ends the process at once with the exit status `status`: no atexit handler, static destructor
/// or flush of stdio's buffers runs, so the caller flushes what must be seen first. It cannot know
/// of work that other threads leave half done.
[[noreturn]] void ExitNow(int status);

/// Whether the process's standard output is a terminal (as isatty tells; on Windows, a console, as
/// GetConsoleMode tells, since _isatty counts the NUL device too). It cannot know whether anyone
/// is reading that terminal.
bool StandardOutputIsTerminal();

/// The absolute path of the running program's file, '/' between levels: the target of
/// /proc/self/exe on Linux, GetModuleFileNameW on Windows; empty when the system cannot tell. It
/// cannot know whether the file is still at that path.
std::string RunningProgramPath();
} // namespace platform
