// What the medium checker found, and the two ways it is printed: lines in the form compilers use,
// so that editors can jump to them, and one JSON object for authors' own CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace check
{
/// How much a finding matters. An error means that the installer refuses the medium or makes a
/// broken installation (a file not copied, a program that cannot start, a menu entry without a
/// name); a warning, that the author probably meant something else; a note is information only.
enum class Severity
{
    Note,
    Warning,
    Error
};

/// One finding.
struct Finding
{
    Severity severity = Severity::Note;
    /// Relative to the medium ("config.xml", "bin/hello"), with '/' separators and shown with
    /// platform::DisplayName; a file outside the medium (a grammar named by an absolute path) by
    /// its own path. Empty for the medium as a whole.
    std::string file;
    unsigned long line = 0;   ///< 1-based; 0 when unknown
    unsigned long column = 0; ///< 1-based; 0 when unknown
    /// Valid UTF-8; a parser's message may hold any character of the document, which FormatText
    /// shows as platform::DisplayName does, and FormatJson as JSON escapes.
    std::string message;
};

struct CheckReport
{
    std::vector<Finding> findings;
    std::size_t fileCount = 0;   ///< the files that an installation copies
    std::uint64_t byteCount = 0; ///< their size in bytes
    /// AppName as the installer reads it (UTF-8); empty when the installer refuses config.xml.
    std::string appName;

    std::size_t Count(Severity severity) const;
    /// kCheckFailedStatus (2) when there is an error, else kCheckWarningsStatus (1) when there is a
    /// warning, else kCheckPassedStatus (0).
    int ExitStatus() const;
};

/// One line a finding, "FILE:LINE:COLUMN: SEVERITY: MESSAGE", with `prefix` (the medium folder as
/// the user named it, ending in '/', or empty) before FILE; the place is shortened to "FILE:" when
/// the line is unknown and left out with FILE when there is none. FILE and MESSAGE are shown as
/// platform::DisplayName shows them. Then one summary line that begins with "ferrule-check: ".
std::string FormatText(const CheckReport& report, const std::string& prefix);

/// The report as one JSON object with the members "version" (Ferrule's), "medium", "status", "errors",
/// "warnings", "notes", "files", "bytes" and "findings"; each finding has "severity", "file" (relative to the
/// medium), "line" and "column" (only when known) and "message".
std::string FormatJson(const CheckReport& report, const std::string& medium);
} // namespace check
