// Resolution of the parser's system identifiers to files below the medium's folder, opened by
// descriptor one level at a time.
#include "config/medium_entity_resolver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "config/config_limits.h"
#include "platform/below_folder.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/hex_digit.h"
#include "platform/path_rules.h"

using namespace xercesc;

namespace
{
// A reference longer than this is cut in messages: a line should stay a line.
constexpr std::size_t kShownReferenceLength = 300;

using platform::ErrnoText;

// Converts the parser's UTF-16 text to UTF-8 and gives an empty string for a null pointer. For
// example, the pair D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
// as four bytes.
std::string Utf8(const XMLCh* text)
{
    std::string out;
    for (const XMLCh* p = text; p != nullptr && *p != 0; ++p)
    {
        char32_t code = *p;
        // Reading p[1] stays inside the string, because after a high surrogate it is at worst the
        // terminating 0, which fails the low-surrogate test.
        if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            // A surrogate without its partner has no code point, so it is written as U+FFFD rather
            // than as an invalid three-byte sequence.
            code = 0xFFFD;
        }
        // Each branch writes the shortest UTF-8 form. For example, U+00E9 gives 0xC0 | 3 = 0xC3
        // and 0x80 | 0x29 = 0xA9.
        if (code < 0x80)
        {
            out += static_cast<char>(code);
        }
        else if (code < 0x800)
        {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Bytes as UTF-16 text; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string XmlText(const std::string& bytes)
{
    // This is the inverse of Utf8. A length of 0 from Utf8SequenceLength marks a byte that begins
    // no valid sequence, and only that one byte is skipped, so the bytes after it are still
    // decoded.
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const std::size_t length = platform::Utf8SequenceLength(bytes, i);
        if (length == 0)
        {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        // The lead byte keeps only the payload bits its length leaves it, and each continuation
        // byte adds six more. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1   ? byte(0)
                        : length == 2 ? (byte(0) & 0x1F)
                        : length == 3 ? (byte(0) & 0x0F)
                                      : (byte(0) & 0x07);
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (byte(k) & 0x3F);
        // A code point above the BMP is split into a surrogate pair. For example, 0x1F600 gives
        // 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (code >= 0x10000)
        {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

// The pointer is valid only while `text` lives unchanged, so callers pass it straight into the
// call that uses it.
const XMLCh* AsXmlCh(const std::u16string& text)
{
    return reinterpret_cast<const XMLCh*>(text.c_str());
}

// A reference as messages show it: on one line, control characters as \xNN, and cut when long.
std::string Shown(const std::string& reference)
{
    std::string shown = platform::DisplayName(reference);
    if (shown.size() > kShownReferenceLength)
    {
        // shown[cut] is the first byte dropped. Stepping back over continuation bytes drops a cut
        // sequence whole. For example, a three-byte character at 298 to 300 moves the cut to 298.
        std::size_t cut = kShownReferenceLength;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown = shown.substr(0, cut) + "\u2026";
    }
    return shown;
}

// Names the kind of a file that is not regular, for the message "not a regular file but a FIFO".
std::string KindOf(platform::FileKind kind)
{
    switch (kind)
    {
    case platform::FileKind::Fifo:
        return "a FIFO";
    case platform::FileKind::Folder:
        return "a folder";
    case platform::FileKind::CharDevice:
    case platform::FileKind::BlockDevice:
        return "a device";
    case platform::FileKind::Socket:
        return "a socket";
    default:
        return "a special file";
    }
}

// The scheme of `reference` ("http", "file", ...), or empty when it has none and is a path.
std::string SchemeOf(const std::string& reference)
{
    // A scheme must start with a letter and hold only letters, digits, "+", "-" and ".". Otherwise
    // the reference counts as a path, so "a b:c" has no scheme. It is lower-cased, so "FILE:x"
    // gives "file". A drive-like "C:/x" gives "c", and ToMediumPath treats it as outside.
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(reference[0])))
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(reference[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

// `text` with each %HH escape replaced by its byte; a '%' that begins no escape stays.
std::string PercentDecoded(const std::string& text)
{
    // Decoding happens before the reference is split into levels, so "%2F" acts as a separator and
    // "%2e%2e" as "..". Escapes cannot hide a step upwards. For example, "a%2Fb" becomes "a/b".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && platform::HexDigitValue(text[i + 1]) >= 0 &&
            platform::HexDigitValue(text[i + 2]) >= 0)
        {
            out += static_cast<char>(platform::HexDigitValue(text[i + 1]) * 16 +
                                     platform::HexDigitValue(text[i + 2]));
            i += 2;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

// Joins levels with "/". No levels give an empty path, which names the root itself.
std::string Joined(const std::vector<std::string>& levels)
{
    std::string out;
    for (const std::string& level : levels)
        out += (out.empty() ? "" : "/") + level;
    return out;
}

// `path` below `root` ("/" included) as a path relative to it; false when it lies elsewhere.
bool StripRoot(const std::string& root, const std::string& path, std::string* relative)
{
    // An empty root refuses every absolute path, since the medium's place is unknown. For example,
    // root "/r" and path "/r/d/a.dtd" give "d/a.dtd", and "/r" itself gives "". A root of "/"
    // drops only the leading slash.
    if (root.empty() || !platform::IsSameOrBelow(path, root))
        return false;
    *relative = path.size() <= root.size() ? std::string() : path.substr(root == "/" ? 1 : root.size() + 1);
    return true;
}

// Reads a file open as `fd` from its start, with its own offset, so that several streams over one
// source never disturb each other. It reads no more than one byte past kMaxFileBytes, which fails
// the parse (the file grew after it was measured), and counts an entity's bytes as entity text.
class DescriptorStream : public BinInputStream
{
public:
    // The system id is copied, so a stream names its file in messages even after the source that
    // made it is gone. A null id becomes empty.
    DescriptorStream(platform::FileDescriptor fd, const XMLCh* systemId, MediumEntityResolver* resolver,
                     bool entityText)
        : m_fd(std::move(fd)), m_systemId(systemId != nullptr ? systemId : u""), m_resolver(resolver),
          m_entityText(entityText)
    {
    }

    XMLFilePos curPos() const override { return m_position; }

    // After each read FileGrewPastLimit throws once the position passes the limit. So the position
    // here is at most kMaxFileBytes, and `wanted` is at least one byte. For example, at exactly 4
    // MiB only one byte is asked for; if it arrives, the file grew and the parse ends.
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        if (m_position > config_limits::kMaxFileBytes)
            m_resolver->FileGrewPastLimit(m_systemId);
        const XMLSize_t wanted = std::min<XMLSize_t>(
            maxToRead, static_cast<XMLSize_t>(config_limits::kMaxFileBytes + 1 - m_position));
        std::size_t got = 0;
        // A true result from ReadAt is taken as a failed read and becomes the parser's "could not
        // read" exception for this file.
        if (platform::ReadAt(m_fd.Get(), toFill, wanted, static_cast<std::uint64_t>(m_position), &got))
            throw XMLPlatformUtilsException(__FILE__, __LINE__, XMLExcepts::File_CouldNotReadFromFile,
                                            AsXmlCh(m_systemId));
        m_position += static_cast<XMLFilePos>(got);
        if (m_position > config_limits::kMaxFileBytes)
            m_resolver->FileGrewPastLimit(m_systemId);
        // Only external entities count toward kMaxEntityText; grammars and config.xml do not. With
        // no locator here, AddEntityText places the fault at the last reference the resolver saw.
        if (m_entityText)
            m_resolver->AddEntityText(static_cast<std::uint64_t>(got), nullptr);
        // A count of 0 tells the parser the file has ended.
        return static_cast<XMLSize_t>(got);
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    platform::FileDescriptor m_fd;
    std::u16string m_systemId;
    MediumEntityResolver* m_resolver;
    bool m_entityText;
    XMLFilePos m_position = 0;
};

// An input source over a file that the resolver opened; each stream reads a duplicate descriptor.
class DescriptorSource : public InputSource
{
public:
    // Keeps the descriptor the resolver opened and checked; streams never reopen the file by name,
    // so its identity cannot change under them.
    DescriptorSource(platform::FileDescriptor fd, const XMLCh* systemId, MediumEntityResolver* resolver,
                     bool entityText)
        : InputSource(systemId), m_fd(std::move(fd)), m_resolver(resolver), m_entityText(entityText)
    {
    }

    // The stream is handed to the parser, which owns it. Each stream reads its own duplicate of
    // the descriptor and keeps its own position.
    BinInputStream* makeStream() const override
    {
        std::error_code error;
        platform::FileDescriptor fd = platform::Duplicate(m_fd.Get(), &error);
        // Without a stream the parser reports that it cannot open the entity; it opens nothing.
        if (!fd.Valid())
            return nullptr;
        return new DescriptorStream(std::move(fd), getSystemId(), m_resolver, m_entityText);
    }

private:
    platform::FileDescriptor m_fd;
    MediumEntityResolver* m_resolver;
    bool m_entityText;
};

// The size of the file open as `fd` when it is larger than a file may be, else 0.
std::uint64_t SizePastLimit(int fd)
{
    // A failed status counts as within the limit. The stream still stops one byte past
    // kMaxFileBytes, so a large file is caught then.
    platform::FileStatus st;
    if (platform::StatusOf(fd, &st) || st.size <= config_limits::kMaxFileBytes)
        return 0;
    return st.size;
}

// The first name in the folder open as `folderFd` that equals `name` ignoring ASCII case but is not
// `name` itself; empty when there is none or the folder cannot be read.
std::string SameNameIgnoringCase(int folderFd, const std::string& name)
{
    // A folder that cannot be read to its end is searched as far as it was read.
    std::vector<platform::FolderEntry> entries;
    // The ListFolder result is ignored on purpose, so a partly read folder is still searched.
    platform::ListFolder(folderFd, &entries);
    const auto folded = [](std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Case is folded with std::tolower byte by byte. For example, "config.xml" matches
    // "CONFIG.XML", while the entry "config.xml" itself is skipped.
    const std::string wanted = folded(name);
    for (const platform::FolderEntry& entry : entries)
        if (entry.name != name && folded(entry.name) == wanted)
            return entry.name;
    return {};
}

} // namespace

// A failure to open the folder is not thrown. Its text is kept so that OpenFile and resolveEntity
// report it with the file that could not be read.
MediumEntityResolver::MediumEntityResolver(const std::string& mediumRoot, ErrorHandler* errors)
    : m_errors(errors)
{
    std::error_code error;
    m_rootFd = platform::OpenPath(mediumRoot, platform::OpenAs::Folder, &error);
    if (!m_rootFd.Valid())
    {
        m_folderError = error.message();
        return;
    }
    // The path of the folder opened, so that a medium's path changed meanwhile cannot give
    // another; without /proc, the path resolved now. Left empty when neither tells: absolute
    // references are then refused.
    if (!platform::PathOfDescriptor(m_rootFd.Get(), &m_rootPath))
        platform::ResolvePath(mediumRoot, &m_rootPath);
}

MediumEntityResolver::~MediumEntityResolver() = default;

// An ExternalEntity request with this same system id is then treated as a grammar, so its bytes do
// not count as entity text and messages call it a grammar.
void MediumEntityResolver::SetDocumentTypeSystemId(const XMLCh* systemId)
{
    m_hasDocumentType = systemId != nullptr;
    m_documentTypeSystemId =
        systemId != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(systemId)) : std::u16string();
}

// Opens config.xml or another file named relative to the root. Unlike resolveEntity, it reports
// failure through `why` and a null result rather than to the error handler.
InputSource* MediumEntityResolver::OpenFile(const std::string& relativePath, std::string* why)
{
    if (!m_rootFd.Valid())
    {
        *why = "cannot open the medium's folder: " + m_folderError;
        return nullptr;
    }
    const std::vector<std::string> levels = platform::NamedLevels(relativePath);
    platform::FileDescriptor fd;
    std::string detail;
    switch (OpenBelowRoot(Joined(levels), &fd, &detail))
    {
    case Outcome::Opened:
        // The size is checked on the descriptor already opened, so the file measured is the file
        // read.
        if (const std::uint64_t size = SizePastLimit(fd.Get()))
        {
            *why = config_limits::FileTooLarge(size);
            return nullptr;
        }
        // The document's own bytes are not entity text, hence false.
        return MakeSource(std::move(fd), Joined(levels), false);
    case Outcome::Outside:
        *why = "a symbolic link that leads out of the medium (" + platform::DisplayName(detail) +
               "), which is not followed";
        return nullptr;
    case Outcome::NotRegular:
        *why = "not a regular file but " + detail + ", which is not read";
        return nullptr;
    case Outcome::Unreadable:
        break;
    }
    *why = "cannot be read: " + detail;
    // A medium made on a system that ignores case may hold CONFIG.XML or Config.xml.
    if (levels.size() == 1 && detail == platform::ErrnoText(ENOENT))
        if (const std::string other = SameNameIgnoringCase(m_rootFd.Get(), levels[0]); !other.empty())
            *why += "; the medium holds " + platform::DisplayName(other) +
                    ", but names are case-sensitive here, so it "
                    "must be named " +
                    platform::DisplayName(levels[0]);
    return nullptr;
}

// Refuse always throws, so every path through this function either returns a source or ends in an
// exception. None falls out of the switch.
InputSource* MediumEntityResolver::resolveEntity(XMLResourceIdentifier* resource)
{
    const XMLCh* systemId = resource->getSystemId();
    const auto type = resource->getResourceIdentifierType();
    // The last locator is kept so that entity text counted later, during stream reads that have no
    // locator, can be placed at the reference that caused it.
    if (resource->getLocator() != nullptr)
        m_lastReference = resource->getLocator();
    const bool grammar = type != XMLResourceIdentifier::ExternalEntity ||
                         (m_hasDocumentType && systemId != nullptr &&
                          m_documentTypeSystemId == reinterpret_cast<const char16_t*>(systemId));
    const std::string what = grammar ? "grammar" : "entity";
    const std::string outside =
        std::string(grammar ? "a grammar" : "an entity") + " outside the medium is not read: ";

    if (systemId == nullptr || *systemId == 0)
    {
        // An import may name a namespace alone: there is nothing to read, and the parser, whose own
        // resolution is switched off, reads nothing either.
        if (type == XMLResourceIdentifier::SchemaImport)
            return nullptr;
        Refuse(*resource, "the " + what + " reference names no file");
    }
    if (!m_rootFd.Valid())
        Refuse(*resource, "the " + what + " is not read: cannot open the medium's folder: " + m_folderError);

    const std::string reference = Utf8(systemId);
    std::string baseFolder;
    // Only a base that this resolver produced maps to a folder, through m_opened. A file at the
    // top level, or an unknown base, resolves against the root. For example, a reference "b.ent"
    // from a file whose folder is "dtd" becomes "dtd/b.ent".
    const XMLCh* base = resource->getBaseURI();
    if (base != nullptr)
    {
        const auto known = m_opened.find(reinterpret_cast<const char16_t*>(base));
        if (known != m_opened.end())
            baseFolder = known->second.find('/') == std::string::npos
                             ? std::string()
                             : platform::CutAtLastSeparator(known->second);
    }

    std::string path, detail;
    // ToMediumPath gives only Opened, Outside or Unreadable, and the last only for a NUL byte,
    // which a path cannot hold.
    const Outcome placed = ToMediumPath(reference, baseFolder, &path, &detail);
    if (placed == Outcome::Outside)
        Refuse(*resource, outside + Shown(reference));
    if (placed != Outcome::Opened)
        Refuse(*resource, "the " + what + " '" + Shown(reference) + "' cannot be read: " + detail);

    platform::FileDescriptor fd;
    switch (OpenBelowRoot(path, &fd, &detail))
    {
    case Outcome::Opened:
        if (const std::uint64_t size = SizePastLimit(fd.Get()))
        {
            Refuse(*resource,
                   "the " + what + " '" + Shown(reference) + "' is " + config_limits::FileTooLarge(size));
        }
        // Only entities, not grammars, have their bytes counted as entity text.
        return MakeSource(std::move(fd), path, !grammar);
    case Outcome::Outside:
        Refuse(*resource,
               outside + Shown(reference) + " (the symbolic link " + Shown(detail) + " leads out of it)");
    case Outcome::NotRegular:
        Refuse(*resource, "the " + what + " '" + Shown(reference) + "' is not a regular file but " + detail +
                              ", which is not read");
    case Outcome::Unreadable:
        break;
    }
    Refuse(*resource, "the " + what + " '" + Shown(reference) + "' cannot be read: " + detail);
}

MediumEntityResolver::Outcome MediumEntityResolver::ToMediumPath(const std::string& reference,
                                                                 const std::string& baseFolder,
                                                                 std::string* path, std::string* detail) const
{
    std::string rest = reference;
    const std::string scheme = SchemeOf(reference);
    if (!scheme.empty())
    {
        if (scheme != "file")
            return Outcome::Outside;
        rest = reference.substr(scheme.size() + 1);
        if (rest.compare(0, 2, "//") == 0)
        {
            const std::size_t pathStart = rest.find('/', 2);
            if (pathStart == std::string::npos)
                return Outcome::Outside;
            std::string host = rest.substr(2, pathStart - 2);
            for (char& c : host)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!host.empty() && host != "localhost")
                return Outcome::Outside;
            rest = rest.substr(pathStart);
        }
    }
    const std::string decoded = PercentDecoded(rest);
    if (decoded.find('\0') != std::string::npos)
    {
        *detail = "it holds a NUL byte";
        return Outcome::Unreadable;
    }

    std::vector<std::string> levels;
    std::string relative = decoded;
    // An absolute path starts its levels empty once the root is stripped, so a ".." left after
    // stripping cannot climb above the root.
    if (!decoded.empty() && decoded[0] == '/')
    {
        if (!StripRoot(m_rootPath, decoded, &relative))
            return Outcome::Outside;
    }
    else
    {
        for (const std::string& level : platform::SplitLevels(baseFolder))
            if (!level.empty())
                levels.push_back(level);
    }
    // Empty levels from doubled slashes and "." are skipped. A ".." drops one level, and one too
    // many is outside. For example, base "dtd" with "../x/./y.ent" gives "x/y.ent", while
    // "../../a" is refused.
    for (const std::string& level : platform::SplitLevels(relative))
    {
        if (level.empty() || level == ".")
            continue;
        if (level == "..")
        {
            if (levels.empty())
                return Outcome::Outside;
            levels.pop_back();
            continue;
        }
        levels.push_back(level);
    }
    *path = Joined(levels);
    return Outcome::Opened;
}

MediumEntityResolver::Outcome MediumEntityResolver::OpenBelowRoot(const std::string& path,
                                                                  platform::FileDescriptor* fd,
                                                                  std::string* detail) const
{
    // FindBelowFolder finds the file relative to the root descriptor; an Outside outcome reports
    // the link that left the medium.
    const platform::FoundBelow found = platform::FindBelowFolder(m_rootFd.Get(), m_rootPath, path);
    switch (found.outcome)
    {
    case platform::BelowOutcome::Outside:
        *detail = found.link;
        return Outcome::Outside;
    case platform::BelowOutcome::Unreachable:
        *detail = ErrnoText(found.error);
        return Outcome::Unreadable;
    case platform::BelowOutcome::Reached:
        break;
    }
    // The kind is checked before opening, so a FIFO or device is never opened.
    if (found.info.kind != platform::FileKind::File)
    {
        *detail = KindOf(found.info.kind);
        return Outcome::NotRegular;
    }
    // Non-blocking, so that a FIFO put in the file's place since it was examined cannot hold the
    // parser.
    std::error_code error;
    // Links are refused at this last level, and the file is opened relative to the folder
    // descriptor that was reached.
    platform::FileDescriptor file = platform::OpenBelow(
        found.folder.Get(), found.name, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    if (!file.Valid())
    {
        *detail = error.message();
        return Outcome::Unreadable;
    }
    platform::FileStatus opened;
    // If the opened file's identity differs from what was examined, the file was swapped in
    // between and it is refused.
    if (platform::StatusOf(file.Get(), &opened) || opened.kind != platform::FileKind::File ||
        opened.identity != found.info.identity)
    {
        *detail = "it changed while it was opened";
        return Outcome::Unreadable;
    }
    *fd = std::move(file);
    return Outcome::Opened;
}

InputSource* MediumEntityResolver::MakeSource(platform::FileDescriptor fd, const std::string& path,
                                              bool entityText)
{
    // The system id is the medium-relative path. It is recorded in m_opened so that references
    // made from inside this file resolve against its folder. Opening the same path twice stores
    // the same value again.
    const std::u16string systemId = XmlText(path);
    m_opened[systemId] = path;
    return new DescriptorSource(std::move(fd), AsXmlCh(systemId), this, entityText);
}

// The total is kept across every entity the resolver reads. For example, a 3 MiB entity read twice
// reaches 6 MiB, and the read that passes 4 MiB throws. The handler hears a fatal error first, and
// the load then stops in every case.
void MediumEntityResolver::AddEntityText(std::uint64_t amount, const Locator* where)
{
    m_entityText += amount;
    if (m_entityText <= config_limits::kMaxEntityText)
        return;
    if (where == nullptr)
        where = m_lastReference;
    if (m_errors != nullptr)
    {
        const std::u16string text = XmlText("entities expand to more than the limit of " +
                                            config_limits::LimitText(config_limits::kMaxEntityText) +
                                            " of text in all, so the document is not loaded");
        if (where != nullptr)
            m_errors->fatalError(SAXParseException(AsXmlCh(text), *where));
        else
            m_errors->fatalError(SAXParseException(AsXmlCh(text), nullptr, nullptr, 0, 0));
    }
    throw MediumReferenceRefused{};
}

void MediumEntityResolver::FileGrewPastLimit(const std::u16string& systemId) const
{
    if (m_errors != nullptr)
    {
        const std::u16string text = XmlText(
            "grew past the limit of " + config_limits::LimitText(config_limits::kMaxFileBytes) +
            " for config.xml and each file it reads while it was read, so the document is not loaded");
        m_errors->fatalError(SAXParseException(AsXmlCh(text), nullptr, AsXmlCh(systemId), 0, 0));
    }
    throw MediumReferenceRefused{};
}

// Tells the handler at the reference's place when the parser gives one, else with the base URI and
// no line, and then always throws. resolveEntity relies on this never returning.
void MediumEntityResolver::Refuse(const XMLResourceIdentifier& resource, const std::string& message) const
{
    if (m_errors != nullptr)
    {
        const std::u16string text = XmlText(message);
        if (const Locator* locator = resource.getLocator())
            m_errors->fatalError(SAXParseException(AsXmlCh(text), *locator));
        else
            m_errors->fatalError(SAXParseException(AsXmlCh(text), nullptr, resource.getBaseURI(), 0, 0));
    }
    throw MediumReferenceRefused{};
}
