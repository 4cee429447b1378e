// Helpers for unit tests that work on real files: a temporary folder removed at the end, small
// file helpers, and scoped changes of the environment and the umask.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support
{
/// A fresh folder below $TMPDIR (or /tmp), removed with everything in it when the object dies. Its
/// path has no symbolic link in it, so that it equals what a process started in it reports as its
/// working directory.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The folder's absolute path, without a trailing separator.
    const std::string& Path() const { return m_path; }
    /// Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

/// Writes `contents` to `path` (created or truncated) with `mode`; makes missing folders first.
/// Fails the current test when it cannot.
void WriteFile(const std::string& path, const std::string& contents, mode_t mode = 0644);

/// The contents of `path`, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

/// Makes `path` a sparse file of `size` bytes; false when the file system cannot hold one that
/// large (the caller then skips). Fails the current test when the file cannot be made at all.
bool WriteSparseFile(const std::string& path, std::uint64_t size);

/// True when `path` exists (without following a final symbolic link).
bool Exists(const std::string& path);

/// Every entry below `root`, folders included, as sorted paths relative to it; symbolic links are
/// listed, not followed. Empty when `root` cannot be read.
std::vector<std::string> AllBelow(const std::string& root);

/// The names in `folder` (that level only) that begin with the temporary-file prefix, sorted.
std::vector<std::string> TempNames(const std::string& folder);

struct ProcessOutput
{
    int exitStatus = -1; ///< the exit status, or -1 when the program did not start or exit normally
    std::string output;  ///< standard output and standard error together
};

/// Runs `argv` (argv[0] looked up on PATH) with stdin from /dev/null, in `workingDirectory` (empty:
/// the caller's), waits for it and returns its exit status and output.
ProcessOutput RunAndCapture(const std::vector<std::string>& argv, const std::string& workingDirectory = "");

/// The KEY=VALUE lines of the file at `path` (a report that a started program wrote), by key; empty
/// when it cannot be read. Lines without '=' are left out.
std::map<std::string, std::string> ReadReport(const std::string& path);

/// Waits until `condition` holds, checking every 10 ms; false when `timeoutMs` pass first.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

/// Sets (or, with no value, removes) an environment variable for the scope, then restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

/// Sets the umask for the scope, then restores it.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};
} // namespace test_support
