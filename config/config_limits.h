// The bounds on what loading config.xml may cost: the size of each file the parser reads, the text
// that entities expand to, the depth of elements and the number of entity expansions. A document
// past one of them is refused with the limit named, before it can hold the installer for minutes
// or take gigabytes of memory.
#pragma once

#include <cstdint>
#include <string>

namespace config_limits
{
/// The largest config.xml, and the largest grammar (DTD, XML Schema) or external entity file that
/// it or its grammars read. A long licence is a few hundred KB (the GPL 3 is 35 KB, the longest
/// end-user licences some 300 KB); 4 MiB holds ten of them beside every key, while the parser's
/// document for it stays within tens of MB.
constexpr std::uint64_t kMaxFileBytes = 4u << 20;

/// The most text that entity references may expand to in all, counted over every expansion:
/// internal entities by their replacement text's characters, external ones by their files' bytes.
/// As much as one file may hold, so that a licence kept in an entity file of the largest size is
/// read once; 900 references to an entity of 2 MiB (1.8 G characters, gigabytes of memory) are not.
constexpr std::uint64_t kMaxEntityText = 4u << 20;

/// The deepest nesting of elements. config.xml needs three levels (the root, a key, a group);
/// 256 is libxml2's default bound too. The parser's cost grows with the square of the depth, so
/// 100,000 levels held it for 20 seconds.
constexpr unsigned kMaxElementDepth = 256;

/// The most memory the parser may hold for one document, its tree included: the bound on whatever
/// else could make a small document large, such as entity references in attribute values, which
/// the parser expands without telling its handlers, or long default attribute values. A document
/// at one of the other limits needs less than half of it (21 MiB for an external entity of 4 MiB).
constexpr std::uint64_t kMaxParserMemory = 48u << 20;

/// The most entity expansions in one document ("billion laughs" needs a billion).
constexpr unsigned kMaxEntityExpansions = 1000;

/// A size as messages name a limit: "4 MiB" for whole mebibytes, else its bytes ("1500 bytes").
inline std::string LimitText(std::uint64_t bytes)
{
    if (bytes != 0 && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

/// Why a file of `size` bytes, over kMaxFileBytes, is not read.
inline std::string FileTooLarge(std::uint64_t size)
{
    return "larger than the limit of " + LimitText(kMaxFileBytes) +
           " for config.xml and each file it reads (" + std::to_string(size) + " bytes), which is not read";
}
} // namespace config_limits
