// The names of the entries of the list of installed programs and the form in which a record names
// them, the same on every system.
#include "platform/programs_list.h"

#include <cstdio>

namespace platform
{
namespace
{
// Caps the encoded product name so that the whole key name stays short: 8 bytes of prefix, at most
// 120 of name, '-' and 16 hex digits make at most 145, below kLongestKeyName.
constexpr std::size_t kLongestEncodedName = 120;
constexpr std::size_t kLongestKeyName = 255;
constexpr const char* kUserRoot = "HKCU/";
constexpr const char* kAllUsersRoot = "HKLM/";

bool KeptInKeyName(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ' ';
}

// A 64-bit FNV-1a over the bytes of `text`: each byte is XORed into the hash, which is then
// multiplied by the prime, starting from the offset basis.
std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}
} // namespace

std::string ProgramsListKeyName(const std::string& appName, const std::string& installLocation)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : appName)
    {
        const auto byte = static_cast<unsigned char>(c);
        // An encoded byte is never split. With 119 bytes written, a byte that needs "_XX" would
        // make 122, so the loop stops there, and the break drops any later kept byte too.
        const std::size_t length = KeptInKeyName(byte) ? 1 : 3;
        if (encoded.size() + length > kLongestEncodedName)
            break;
        if (length == 1)
            encoded += c;
        else
            encoded += {'_', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
    char hash[17];
    // 16 zero-padded hex digits and the terminating NUL fill the 17 bytes exactly, so every name
    // ends in a suffix of fixed length.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(installLocation)));
    return kProgramsListKeyPrefix + encoded + "-" + hash;
}

bool IsProgramsListKeyName(const std::string& keyName)
{
    const std::string prefix = kProgramsListKeyPrefix;
    // A name must be longer than the prefix, so the bare prefix alone is refused.
    if (keyName.size() > kLongestKeyName || keyName.size() <= prefix.size() ||
        keyName.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (const char c : keyName)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII without either separator is accepted, so the name cannot reach
        // beyond one key.
        if (byte < 0x20 || byte > 0x7E || c == '\\' || c == '/')
            return false;
    }
    return true;
}

std::string ProgramsListRecordValue(bool allUsers, const std::string& keyName)
{
    return (allUsers ? kAllUsersRoot : kUserRoot) + keyName;
}

bool ParseProgramsListRecordValue(const std::string& value, bool* allUsers, std::string* keyName)
{
    // When `value` is shorter than 5 bytes, substr returns all of it, which matches neither root,
    // so a short value is refused without throwing.
    const std::string root = value.substr(0, 5);
    if (root != kUserRoot && root != kAllUsersRoot)
        return false;
    const std::string key = value.substr(5);
    if (!IsProgramsListKeyName(key))
        return false;
    *allUsers = root == kAllUsersRoot;
    *keyName = key;
    // Both outputs are written only on success; a refused value leaves them as they were.
    return true;
}
} // namespace platform
