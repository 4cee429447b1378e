// Path rules shared by the pages and the engine: the separator, joining, and the conversion of
// configuration paths (written with backslashes on Windows media) into native ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform
{
/// The native path separator.
constexpr char kSeparator = '/';

/// Returns `configPath` with every backslash turned into `/`. Configuration paths are written with
/// backslashes on Windows media; on Linux a backslash is never meant as part of a name there.
std::string FromConfigPath(const std::string& configPath);

/// Returns `path` with one separator appended when it is empty or does not already end in one.
std::string EnsureTrailingSeparator(const std::string& path);

/// `folder` as the prefix of the paths below it: followed by one separator, unless it is empty (the
/// prefix of relative paths) or already ends in one.
std::string FolderPrefix(const std::string& folder);

/// Returns `path` without its last separator and everything after it. A path without any separator
/// is returned unchanged: there is nothing to cut, and the caller decides what that means.
std::string CutAtLastSeparator(const std::string& path);

/// Which controls DisplayText keeps as they are.
enum class TextForm
{
    Line,     ///< none: one line of a message
    Lines,    ///< newline and tab: text of several lines, such as a licence
    JsonLine, ///< the C1 controls: a value for JsonString, which writes them as \u0080..\u009F
};

/// `text` made safe to print on a terminal, which must only ever show it: valid UTF-8 passes
/// unchanged, and every byte that is not part of valid UTF-8, every C0 control (but newline and
/// tab in the Lines form), DEL and every C1 control U+0080..U+009F (but in the JsonLine form) is
/// shown byte for byte as \xNN, U+009B as \xC2\x9B. A backslash is kept, so that the text shown of
/// a text shown is the same. It cannot know what else a terminal draws oddly (right-to-left
/// marks, zero-width spaces): those pass.
std::string DisplayText(const std::string& text, TextForm form);

/// `name` made fit to show in one line of a message: DisplayText in the Line form.
std::string DisplayName(const std::string& name);

/// The length in bytes of the valid UTF-8 sequence that begins at `text[i]` (i < text.size()), or 0
/// when none begins there (a stray continuation byte, a sequence cut short, an overlong form, a
/// surrogate, a code above U+10FFFF).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i);

/// True when `text` is valid UTF-8: no stray or missing continuation bytes, no overlong forms, no
/// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text);

/// The levels of `path` between its separators, in order, empty ones (from a leading, trailing or
/// doubled separator) included: "/a//b" gives "", "a", "", "b". An empty path gives one empty level.
std::vector<std::string> SplitLevels(const std::string& path);

/// The levels of `path` that name something: SplitLevels without the empty and "." levels.
/// ".." levels are kept; what they mean is the caller's to judge. "./a//b/." gives "a", "b".
std::vector<std::string> NamedLevels(const std::string& path);

/// `configPath` as a relative path in the listing's form: native separators, its NamedLevels
/// joined by one separator. "bin\\.\\tool" and "bin//tool" give "bin/tool".
std::string ListedPath(const std::string& configPath);

/// True when `text` ends with `suffix` (always for an empty suffix).
bool EndsWith(const std::string& text, const std::string& suffix);

/// True when `path` holds a separator.
bool HasSeparator(const std::string& path);

/// True when `path` is absolute: on Linux when it begins with '/'; on Windows when it begins with
/// a drive letter, a colon and a separator ("C:/...") or with two separators (a UNC path,
/// "//server/share/..."), either separator counted. A Windows path such as "/x" or "C:x" is
/// relative to the current drive or to the drive's current folder, so not absolute. It looks at
/// the text alone.
bool IsAbsolutePath(const std::string& path);

/// `path` as a person or a Windows API expects to see it: on Windows every '/' turned into '\'
/// (the program keeps '/' inside, which Win32's file calls take, but a shell link's fields,
/// ShellExecuteW, a command line, a registry value or a window want backslashes); unchanged on
/// Linux.
std::string NativePathText(const std::string& path);
} // namespace platform
