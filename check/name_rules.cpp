// Portable file names.
#include "check/name_rules.h"

#include <cctype>

#include <wx/string.h>

#include "platform/path_rules.h"

namespace check
{
// Judges whether a single path level survives FAT, exFAT and NTFS, and folds names so that
// case-blind clashes can be found. NonPortableReason returns only the first rule broken:
// characters first, then a trailing dot or space, then Windows device names. CaseFolded
// lower-cases the whole name when it is valid UTF-8.
std::string NonPortableReason(const std::string& name)
{
    static const std::string kForbidden = "\\:*?\"<>|";
    for (const char c : name)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return "holds a control character, which FAT, exFAT and NTFS do not allow";
        if (kForbidden.find(c) != std::string::npos)
            return std::string("holds '") + c + "', which FAT, exFAT and NTFS do not allow" +
                   (c == '\\' ? " (and which config.xml paths read as a separator)" : "");
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return std::string("ends with a ") + (name.back() == '.' ? "dot" : "space") +
               ", which Windows file systems drop";

    // The device check uses the part before the first dot, with trailing spaces dropped, so "con
    // .txt" gives the stem "CON" and is refused.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // COM0 and LPT0 are not matched, because the digit must be 1 to 9.
    const bool numbered = stem.size() == 4 &&
                          (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                          stem[3] >= '1' && stem[3] <= '9';
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || numbered)
        return "is the device name " + stem + " on Windows, which no Windows file system takes as a file";
    return {};
}

std::string CaseFolded(const std::string& name)
{
    if (platform::IsValidUtf8(name))
        return std::string(wxString::FromUTF8(name.data(), name.size()).Lower().utf8_str());
    // When the name is not valid UTF-8, it is folded byte by byte with std::tolower.
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
} // namespace check
