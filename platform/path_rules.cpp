// Path rules shared by the pages and the engine.
#include "platform/path_rules.h"

#include <algorithm>

namespace platform
{
std::string FromConfigPath(const std::string& configPath)
{
    std::string native = configPath;
    // Only backslashes change; forward slashes already in the text stay, so "a\b/c" comes out as
    // "a/b/c".
    std::replace(native.begin(), native.end(), '\\', kSeparator);
    return native;
}

std::string EnsureTrailingSeparator(const std::string& path)
{
    // Unlike FolderPrefix, an empty path is not left empty: it becomes "/", a lone separator.
    if (path.empty() || path.back() != kSeparator)
        return path + kSeparator;
    return path;
}

std::string CutAtLastSeparator(const std::string& path)
{
    const auto last = path.rfind(kSeparator);
    // Cuts at the final separator: "a/b/c" gives "a/b", and "/a" gives the empty string, since the
    // cut falls at index 0.
    if (last == std::string::npos)
        return path;
    return path.substr(0, last);
}

std::size_t Utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned minimum;
    unsigned code;
    if (lead < 0x80)
        return 1;
    // Leads C0 and C1 could only start overlong two-byte forms, and F5..FF only codes above
    // U+10FFFF, so those leads fall to the final else with 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, minimum = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, minimum = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, minimum = 0x10000, code = lead & 0x07;
    else
        return 0;
    // The length is checked before any continuation byte is read, so a sequence cut short at the
    // end never reads past the text.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, which
        // passes the checks below with length 3.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below the 0x800 minimum (overlong); ED A0 80 decodes to 0xD800, a
    // surrogate; both give 0.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::vector<std::string> SplitLevels(const std::string& path)
{
    std::vector<std::string> levels;
    std::size_t start = 0;
    for (std::size_t end; (end = path.find(kSeparator, start)) != std::string::npos; start = end + 1)
        levels.push_back(path.substr(start, end - start));
    // The text after the last separator is always pushed, so the result is never empty and "a/"
    // ends with an empty level.
    levels.push_back(path.substr(start));
    return levels;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first, so the offset text.size() - suffix.size() cannot wrap below zero.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string FolderPrefix(const std::string& folder)
{
    return folder.empty() || folder.back() == kSeparator ? folder : folder + kSeparator;
}

std::vector<std::string> NamedLevels(const std::string& path)
{
    std::vector<std::string> levels;
    // The vector SplitLevels returns lives until the loop ends, so its levels can be moved out
    // rather than copied.
    for (std::string& level : SplitLevels(path))
        if (!level.empty() && level != ".")
            levels.push_back(std::move(level));
    return levels;
}

std::string ListedPath(const std::string& configPath)
{
    std::string out;
    for (const std::string& level : NamedLevels(FromConfigPath(configPath)))
        out += (out.empty() ? "" : "/") + level;
    return out;
}

bool IsValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        // A zero length stops the walk, so i always advances by at least one byte.
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string DisplayText(const std::string& text, TextForm form)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t length = Utf8SequenceLength(text, i);
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const bool keptInLines = byte == '\n' || byte == '\t';
        // U+0080..U+009F, encoded as C2 80..C2 9F: a terminal may take U+009B for ESC [.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        const bool control = (byte < 0x20 && !(keptInLines && form == TextForm::Lines)) || byte == 0x7F ||
                             (c1 && form != TextForm::JsonLine);
        if (length == 0 || control)
        {
            // Every byte of the character, so that \xC2\x9B names what the text holds.
            for (const std::size_t end = i + (length == 0 ? 1 : length); i < end; ++i)
            {
                const unsigned char each = static_cast<unsigned char>(text[i]);
                shown += "\\x";
                // High nibble first, then low: 0x9B gives "9" then "B".
                shown += kHex[each >> 4];
                shown += kHex[each & 0xF];
            }
            // The inner loop has already moved i past the escaped bytes.
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

std::string DisplayName(const std::string& name)
{
    return DisplayText(name, TextForm::Line);
}

bool HasSeparator(const std::string& path)
{
    return path.find(kSeparator) != std::string::npos;
}

bool IsAbsolutePath(const std::string& path)
{
#ifdef _WIN32
    const auto separator = [&path](std::size_t i) { return path[i] == '/' || path[i] == '\\'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // "C:/x" and "c:\x" pass; "C:x" has no separator at index 2 and falls to the two-separator
    // test.
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && separator(2))
        return true;
    return path.size() >= 2 && separator(0) && separator(1);
#else
    return !path.empty() && path[0] == kSeparator;
#endif
}

std::string NativePathText(const std::string& path)
{
#ifdef _WIN32
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
#else
    return path;
#endif
}
} // namespace platform
