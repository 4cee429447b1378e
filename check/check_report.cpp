// Printing the medium checker's findings.
#include "check/check_report.h"

#include <cstdio>

#include "platform/exit_status.h"
#include "platform/json_text.h"
#include "platform/path_rules.h"
#include "platform/version.h"

namespace check
{
using platform::JsonString;

namespace
{
// Note falls out of the switch to the return after it, so Note and any value outside the three
// named read as "note".
const char* SeverityWord(Severity severity)
{
    switch (severity)
    {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        break;
    }
    return "note";
}

// 1234567 as "1.2 MB": decimal units, as file managers show sizes.
std::string HumanSize(std::uint64_t bytes)
{
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    // Below 1000 the exact count is shown, singular only for 1: 999 gives "999 bytes".
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // 1234567 becomes 1234.567 kB, then 1.234567 MB, printed "1.2 MB"; the loop stops at TB, so
    // 5e15 bytes shows "5000.0 TB".
    while (value >= 1000 && unit + 1 < sizeof kUnits / sizeof kUnits[0])
    {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    // Counted(1, "file", "files") gives "1 file"; 0 gives "0 files".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
} // namespace

std::size_t CheckReport::Count(Severity severity) const
{
    std::size_t count = 0;
    // Every call walks all findings, and ExitStatus and the formatters call it several times per
    // report.
    for (const Finding& finding : findings)
        count += finding.severity == severity ? 1 : 0;
    return count;
}

int CheckReport::ExitStatus() const
{
    // An error outweighs any number of warnings; notes alone still give the passing status.
    if (Count(Severity::Error) > 0)
        return kCheckFailedStatus;
    return Count(Severity::Warning) > 0 ? kCheckWarningsStatus : kCheckPassedStatus;
}

std::string FormatText(const CheckReport& report, const std::string& prefix)
{
    using platform::DisplayName;
    std::string out;
    // The lines go to a terminal, and a parser's message may quote any character of the document:
    // each part is shown as DisplayName shows it (which leaves a part that it has shown already
    // as it is).
    for (const Finding& finding : report.findings)
    {
        if (!finding.file.empty())
        {
            // An absolute path names a file outside the medium, so it gets no prefix; DisplayName
            // runs on the joined path.
            out += DisplayName((platform::IsAbsolutePath(finding.file) ? "" : prefix) + finding.file) + ":";
            // A line of 0 means unknown and shortens the place to "FILE:"; a known line prints its
            // column even when that is 0.
            if (finding.line > 0)
                out += std::to_string(finding.line) + ":" + std::to_string(finding.column) + ":";
            out += " ";
        }
        out += std::string(SeverityWord(finding.severity)) + ": " + DisplayName(finding.message) + "\n";
    }
    out += "ferrule-check: " + Counted(report.fileCount, "file", "files") + ", " +
           HumanSize(report.byteCount) + " to install; " +
           Counted(report.Count(Severity::Error), "error", "errors") + ", " +
           Counted(report.Count(Severity::Warning), "warning", "warnings") + "\n";
    return out;
}

std::string FormatJson(const CheckReport& report, const std::string& medium)
{
    // "status" is the same number the checker exits with, and the medium name goes through
    // DisplayName before JSON escaping.
    std::string out = "{\"version\":" + JsonString(platform::kFerruleVersion) +
                      ",\"medium\":" + JsonString(platform::DisplayName(medium)) +
                      ",\"status\":" + std::to_string(report.ExitStatus()) +
                      ",\"errors\":" + std::to_string(report.Count(Severity::Error)) +
                      ",\"warnings\":" + std::to_string(report.Count(Severity::Warning)) +
                      ",\"notes\":" + std::to_string(report.Count(Severity::Note)) +
                      ",\"files\":" + std::to_string(report.fileCount) +
                      ",\"bytes\":" + std::to_string(report.byteCount) + ",\"findings\":[";
    for (std::size_t i = 0; i < report.findings.size(); ++i)
    {
        const Finding& finding = report.findings[i];
        // Each finding starts its own line, with commas between them; "file" is always written, as
        // an empty string for the medium as a whole.
        out += std::string(i == 0 ? "\n" : ",\n") + "{\"severity\":\"" + SeverityWord(finding.severity) +
               "\",\"file\":" + JsonString(finding.file);
        if (finding.line > 0)
            out +=
                ",\"line\":" + std::to_string(finding.line) + ",\"column\":" + std::to_string(finding.column);
        out += ",\"message\":" + JsonString(finding.message) + "}";
    }
    // With no findings the array closes as "[]".
    return out + "]}\n";
}
} // namespace check
