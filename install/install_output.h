// What ferrule-install prints: the progress of the copy, the problems, the summary, the listing of
// a dry run, and the JSON object for scripts.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/install_sequence.h"
#include "engine/progress.h"
#include "engine/tree_copy.h"

/// Shows the progress of a copy of `listing` on `out`.
/// Terminal: one line, repainted in place ("\r") at most ten times a second, with the files and
/// bytes done, the speed and the time left. Lines: one line each time another tenth of the bytes
/// (of the files, when the listing holds no bytes) is reached, for the newest tenth when a large
/// file passes several. Silent: nothing.
class ProgressPrinter : public CopyObserver
{
public:
    enum class Style
    {
        Terminal,
        Lines,
        Silent
    };
    using Clock = std::chrono::steady_clock;

    ProgressPrinter(const TreeListing& listing, Style style, std::FILE* out,
                    std::function<Clock::time_point()> now = Clock::now);

    void OnFileStarting(std::size_t index, std::size_t count) override;
    /// A large file moves the line while its bytes are written.
    void OnBytesWritten(std::size_t index, std::uint64_t written) override;
    /// The copy stops at the next file once `*stop` is not zero (a signal handler sets it).
    void StopWhen(const volatile std::sig_atomic_t* stop) { m_stop = stop; }
    bool StopRequested() const override { return m_stop != nullptr && *m_stop != 0; }
    /// The copy has ended after `done` of the listed files: the last state is shown (on a terminal
    /// the line is ended).
    void Finish(std::size_t done);

private:
    void Show(std::size_t done, std::uint64_t bytesDone);
    std::uint64_t BytesWritten() const;
    std::string TerminalLine(std::size_t done, std::uint64_t bytesDone) const;

    const TreeListing& m_listing;
    Style m_style;
    std::FILE* m_out;
    std::function<Clock::time_point()> m_now;
    RepaintThrottle m_throttle;
    std::uint64_t m_totalBytes;
    std::uint64_t m_bytesDone = 0;
    std::size_t m_filesSeen = 0;
    // The files whose bytes are being written, each with the bytes written so far: with several
    // files copied at once, files after one of them may have started.
    // Only files of kCountedByBytes or more are counted so (a smaller one is written in one
    // step of the copy's progress), so that few are followed at a time.
    static constexpr std::uint64_t kCountedByBytes = 4 * 1024 * 1024;
    std::map<std::size_t, std::uint64_t> m_partlyWritten;
    int m_tenthsShown = 0;
    Clock::time_point m_start;
    bool m_started = false;
    bool m_lineOpen = false;
    const volatile std::sig_atomic_t* m_stop = nullptr;
};

/// Problems as ferrule-install prints them on standard error: one line each (DescribeProblem).
std::string ProblemLines(const std::vector<InstallProblem>& problems);

/// A step of the installation and the wall-clock seconds it took.
struct PhaseTime
{
    const char* name;
    double seconds;
};

/// Writes the object --json prints to `out`: "complete", "target", "files" (copied, relative to the
/// target), "entries" (written), "menuFiles" (the submenu files written: merge files and menu folder
/// entries), "failures" (each with "path" and "reason"); with "dryRun" true, what would be copied
/// and written and the files that could not be. With `verified` (a medium with a usable seal),
/// "verified": the number of files installed that matched the seal. With `phases`, last a "phases"
/// object of each step's name and its seconds, in the order given. Written as it is made, so
/// that the object for many files is never held whole.
void WriteInstallJson(std::FILE* out, bool dryRun, const std::string& target, const CopiedFiles& files,
                      const std::vector<std::string>& entries, const std::vector<std::string>& menuFiles,
                      const std::vector<InstallProblem>& failures, const std::vector<PhaseTime>& phases = {},
                      std::optional<std::size_t> verified = std::nullopt);
