// What ferrule-install prints.
#include "install/install_output.h"

#include "engine/space_check.h"
#include "platform/json_text.h"
#include "platform/path_rules.h"

using platform::JsonString;

namespace
{
// A name or a reason as a JSON value: escaped as in messages, but the C1 controls are left to
// JsonString, so that the value reads as the name does.
std::string JsonName(const std::string& text)
{
    return JsonString(platform::DisplayText(text, platform::TextForm::JsonLine));
}
} // namespace

ProgressPrinter::ProgressPrinter(const TreeListing& listing, Style style, std::FILE* out,
                                 std::function<Clock::time_point()> now)
    : m_listing(listing), m_style(style), m_out(out), m_now(std::move(now)),
      m_totalBytes(CopyableBytes(listing))
{
}

void ProgressPrinter::OnFileStarting(std::size_t index, std::size_t)
{
    // The bytes of the files before this one are done.
    for (; m_filesSeen < index; ++m_filesSeen)
        if (m_listing.files[m_filesSeen].copyable)
            m_bytesDone += m_listing.files[m_filesSeen].size;
    // A large file counts by its bytes written until it is whole, though later files start.
    if (index < m_listing.files.size() && m_listing.files[index].copyable &&
        m_listing.files[index].size >= kCountedByBytes)
        m_partlyWritten.emplace(index, 0);
    if (m_style == Style::Silent)
        return;
    if (m_style == Style::Terminal)
    {
        const TreeEntry& upcoming = m_listing.files[index];
        if (!m_started)
        {
            m_started = true;
            m_start = m_now();
        }
        if (m_throttle.ShouldRepaint(m_now(), m_bytesDone, upcoming.copyable ? upcoming.size : 0))
            Show(index, BytesWritten());
        return;
    }
    Show(index, BytesWritten());
}

void ProgressPrinter::OnBytesWritten(std::size_t index, std::uint64_t written)
{
    if (index >= m_listing.files.size())
        return;
    const auto partly = m_partlyWritten.find(index);
    if (partly == m_partlyWritten.end())
        return;
    if (written >= m_listing.files[index].size)
        m_partlyWritten.erase(partly);
    else
        partly->second = written;
    if (m_style == Style::Silent)
        return;
    if (m_style == Style::Terminal)
    {
        // No file starts here: the line is repainted when the interval has passed.
        if (m_started && m_throttle.ShouldRepaint(m_now(), m_bytesDone, 0))
            Show(m_filesSeen, BytesWritten());
        return;
    }
    Show(m_filesSeen, BytesWritten());
}

// The bytes of the files before the one starting last, less what is still to be written of
// those among them that are being written, plus what is written of the others being written.
std::uint64_t ProgressPrinter::BytesWritten() const
{
    std::uint64_t bytes = m_bytesDone;
    for (const auto& [index, written] : m_partlyWritten)
    {
        if (index < m_filesSeen)
            bytes -= m_listing.files[index].size - written;
        else
            bytes += written;
    }
    return bytes;
}

void ProgressPrinter::Finish(std::size_t done)
{
    // A file that failed while it was written is counted as the others are.
    m_partlyWritten.clear();
    OnFileStarting(done < m_listing.files.size() ? done : m_listing.files.size(), 0);
    if (m_style == Style::Silent)
        return;
    if (m_style == Style::Terminal)
    {
        if (!m_started)
            return;
        Show(done, m_bytesDone);
        std::fputc('\n', m_out);
        m_lineOpen = false;
        std::fflush(m_out);
        return;
    }
    Show(done, m_bytesDone);
}

void ProgressPrinter::Show(std::size_t done, std::uint64_t bytesDone)
{
    const std::size_t files = m_listing.files.size();
    if (m_style == Style::Terminal)
    {
        std::fprintf(m_out, "\r%s\x1b[K", TerminalLine(done, bytesDone).c_str());
        m_lineOpen = true;
        std::fflush(m_out);
        return;
    }
    // The tenths reached: by bytes, or by files when there are no bytes to count.
    const int tenths = m_totalBytes > 0 ? static_cast<int>(bytesDone * 10 / m_totalBytes)
                       : files > 0      ? static_cast<int>(done * 10 / files)
                                        : 10;
    // One line for the newest tenth reached: a large file may carry the copy past several.
    if (tenths <= m_tenthsShown)
        return;
    m_tenthsShown = tenths;
    std::fprintf(m_out, "ferrule-install: %d%% (%zu of %zu files, %s of %s)\n", tenths * 10, done, files,
                 FormatSize(bytesDone).c_str(), FormatSize(m_totalBytes).c_str());
    std::fflush(m_out);
}

std::string ProgressPrinter::TerminalLine(std::size_t done, std::uint64_t bytesDone) const
{
    constexpr int kWidth = 20;
    const double fraction = m_totalBytes > 0          ? static_cast<double>(bytesDone) / m_totalBytes
                            : m_listing.files.empty() ? 1.0
                                                      : static_cast<double>(done) / m_listing.files.size();
    const int filled = static_cast<int>(fraction * kWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    line += std::to_string(done) + "/" + std::to_string(m_listing.files.size()) + " files, " +
            FormatSize(bytesDone) + " of " + FormatSize(m_totalBytes);
    const double seconds = std::chrono::duration<double>(m_now() - m_start).count();
    if (seconds > 0.2 && bytesDone > 0)
    {
        const double speed = bytesDone / seconds;
        line += ", " + FormatSize(static_cast<std::uint64_t>(speed)) + "/s";
        const double left = static_cast<double>(m_totalBytes - bytesDone) / speed;
        line += ", " + std::to_string(static_cast<long long>(left + 0.5)) + " s left";
    }
    return line;
}

std::string ProblemLines(const std::vector<InstallProblem>& problems)
{
    std::string text;
    for (const InstallProblem& problem : problems)
        text += DescribeProblem(problem) + "\n";
    return text;
}

void WriteInstallJson(std::FILE* out, bool dryRun, const std::string& target, const CopiedFiles& files,
                      const std::vector<std::string>& entries, const std::vector<std::string>& menuFiles,
                      const std::vector<InstallProblem>& failures, const std::vector<PhaseTime>& phases,
                      std::optional<std::size_t> verified)
{
    // Each piece goes out as it is made: the object for many files is never held whole.
    const auto add = [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); };
    const auto list = [&add](const auto& values)
    {
        add("[");
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            if (i != 0)
                add(",");
            add(JsonName(values[i]));
        }
        add("]");
    };
    add("{");
    if (dryRun)
        add("\"dryRun\":true,");
    add(failures.empty() ? "\"complete\":true" : "\"complete\":false");
    add(",\"target\":");
    add(JsonName(target));
    add(",\"files\":");
    list(files);
    add(",\"entries\":");
    list(entries);
    add(",\"menuFiles\":");
    list(menuFiles);
    add(",\"failures\":[");
    for (std::size_t i = 0; i < failures.size(); ++i)
        add(std::string(i == 0 ? "" : ",") + "{\"path\":" + JsonName(failures[i].subject) +
            ",\"reason\":" + JsonName(failures[i].reason) + "}");
    add("]");
    if (verified)
        add(",\"verified\":" + std::to_string(*verified));
    if (!phases.empty())
    {
        add(",\"phases\":{");
        for (std::size_t i = 0; i < phases.size(); ++i)
        {
            // In whole microseconds, written as integers: no locale can change the decimal point.
            const double micro = phases[i].seconds > 0 ? phases[i].seconds * 1e6 + 0.5 : 0;
            const auto whole = static_cast<unsigned long long>(micro);
            char seconds[48];
            std::snprintf(seconds, sizeof seconds, "%llu.%06llu", whole / 1000000, whole % 1000000);
            add(std::string(i == 0 ? "" : ",") + JsonString(phases[i].name) + ":" + seconds);
        }
        add("}");
    }
    add("}\n");
}
