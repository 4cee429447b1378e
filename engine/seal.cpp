/*
 * Reads, checks and writes a medium's seal: a text file with one line per file to install, each
 * line a 64-hex-digit SHA-256 digest, two separator characters and the name. A name with a
 * backslash, newline or carriage return is escaped, and such a line starts with a backslash. Seal
 * keeps every name in one string with offset/length entries; after all Adds, Finish sorts them, so
 * IndexOf and Find work by binary search and must only be called after Finish. ReadSeal opens the
 * seal under the medium without following links and caps its size; it parses in chunks through
 * SealParser, so the text is never held whole. SealText and WriteSeal build the text from the tree
 * listing and write it atomically.
 */
#include "engine/seal.h"

#include <algorithm>
#include <cstring>

#include "engine/tree_copy.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"

namespace
{
bool NeedsEscape(const std::string& name)
{
    // These three characters are the only ones that would break the line-based format.
    return name.find_first_of("\\\n\r") != std::string::npos;
}

// Undoes SealLine's escapes; false for a backslash followed by anything else.
bool Unescape(const std::string& escaped, std::string* name)
{
    name->clear();
    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        if (escaped[i] != '\\')
        {
            *name += escaped[i];
            continue;
        }
        // A lone backslash at the end of the name is refused.
        if (++i == escaped.size())
            return false;
        switch (escaped[i])
        {
        case '\\':
            *name += '\\';
            break;
        case 'n':
            *name += '\n';
            break;
        case 'r':
            *name += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Parses one line (without its newline) into its name and digest; false with `*reason` set.
bool ParseLine(const std::string& line, std::string* name, Sha256Digest* digest, std::string* reason)
{
    if (line.empty())
    {
        *reason = "an empty line";
        return false;
    }
    // The leading backslash marks a line whose name is escaped.
    const bool escaped = line[0] == '\\';
    const std::size_t start = escaped ? 1 : 0;
    // At least 64 digits, two separator characters and one name character: an unescaped line needs
    // 67 characters, so an empty name is refused. The second separator character may be a space or
    // '*'.
    if (line.size() < start + 64 + 3 || line[start + 64] != ' ' ||
        (line[start + 65] != ' ' && line[start + 65] != '*'))
    {
        *reason = "not of the form \"<64 hex digits>  <name>\"";
        return false;
    }
    if (!ParseHexDigest(line.substr(start, 64), digest))
    {
        *reason = "the digest is not 64 hex digits";
        return false;
    }
    // Everything after the separator is the name, spaces included.
    const std::string written = line.substr(start + 66);
    if (!escaped)
    {
        *name = written;
        return true;
    }
    if (!Unescape(written, name))
    {
        *reason = "the name holds a backslash that is not \"\\\\\", \"\\n\" or \"\\r\"";
        return false;
    }
    return true;
}
} // namespace

std::string SealLine(const std::string& name, const Sha256Digest& digest)
{
    // Most names need no escape, and their lines stay plain. Only an escaped name gets the
    // backslash prefix; for example, "a\nb" is written as a backslash, the digest, two spaces and
    // the six characters a\nb.
    if (!NeedsEscape(name))
        return HexDigest(digest) + "  " + name + "\n";
    std::string line = "\\" + HexDigest(digest) + "  ";
    for (const char c : name)
    {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line + "\n";
}

void Seal::Add(std::string_view name, const Sha256Digest& digest, std::size_t line)
{
    // The name is appended to one shared string, and the entry keeps its offset, length and source
    // line, so there is no allocation per name.
    m_entries.push_back({static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()),
                         static_cast<std::uint32_t>(line), digest});
    m_names.append(name.data(), name.size());
}

bool Seal::Finish(std::size_t* line)
{
    // Ties are ordered by line, so copies of one name sit together, earliest first. IndexOf's
    // lower_bound depends on this order.
    std::sort(m_entries.begin(), m_entries.end(),
              [this](const Entry& a, const Entry& b)
              {
                  const int order = NameOf(a).compare(NameOf(b));
                  return order < 0 || (order == 0 && a.line < b.line);
              });
    bool repeats = false;
    std::size_t repeated = 0;
    for (std::size_t i = 1; i < m_entries.size(); ++i)
    {
        if (NameOf(m_entries[i]) != NameOf(m_entries[i - 1]))
            continue;
        repeats = true;
        if (repeated == 0 || m_entries[i].line < repeated)
            repeated = m_entries[i].line;
    }
    if (repeats)
    {
        // A refused seal is left empty, never half-usable.
        Clear();
        if (line != nullptr)
            *line = repeated;
        return false;
    }
    m_entries.shrink_to_fit();
    m_names.shrink_to_fit();
    return true;
}

std::size_t Seal::IndexOf(std::string_view name) const
{
    // Valid only on the sorted order that Finish leaves.
    const auto at =
        std::lower_bound(m_entries.begin(), m_entries.end(), name,
                         [this](const Entry& entry, std::string_view key) { return NameOf(entry) < key; });
    // The index is a position in that sorted order, the same one Name(i) and Size() use.
    return at != m_entries.end() && NameOf(*at) == name ? static_cast<std::size_t>(at - m_entries.begin())
                                                        : kNotSealed;
}

const Sha256Digest* Seal::Find(std::string_view name) const
{
    const std::size_t index = IndexOf(name);
    return index == kNotSealed ? nullptr : &m_entries[index].digest;
}

void Seal::Clear()
{
    // Swapping with empty containers frees their memory, which clear() would keep.
    std::string().swap(m_names);
    std::vector<Entry>().swap(m_entries);
}

namespace
{
// Parses a seal from its text handed over in pieces, a line at a time, so that the whole text is
// never held: see ParseSeal.
class SealParser
{
public:
    // Every parse starts from an empty seal, whatever it held before.
    explicit SealParser(Seal* seal) : m_seal(seal) { m_seal->Clear(); }

    /// Takes the next piece of the text; false once the text is refused.
    bool Feed(const char* data, std::size_t size)
    {
        if (std::memchr(data, '\0', size) != nullptr)
            return Fail("holds a NUL byte: it is no text", 0);
        std::size_t start = 0;
        while (start < size)
        {
            // A piece may end mid-line: its tail waits in m_partial and joins the next piece, so
            // pieces "ab" and "c\n" give the line "abc".
            const char* newline = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
            if (newline == nullptr)
            {
                m_partial.append(data + start, size - start);
                break;
            }
            const std::size_t end = static_cast<std::size_t>(newline - data);
            m_partial.append(data + start, end - start);
            if (!TakeLine())
                return false;
            start = end + 1;
        }
        return true;
    }

    /// Ends the text (its last line may lack the newline); false when it is refused.
    bool End()
    {
        // An empty m_partial means the text ended with a newline or was empty. An empty text gives
        // an empty seal, which Finish accepts.
        if (!m_partial.empty() && !TakeLine())
            return false;
        std::size_t repeated = 0;
        if (!m_seal->Finish(&repeated))
            return Fail("names a file that an earlier line names", repeated);
        return true;
    }

    const std::string& Error() const { return m_error; }
    /// The refusal without its line.
    const std::string& Reason() const { return m_reason; }
    std::size_t ErrorLine() const { return m_errorLine; }

private:
    bool TakeLine()
    {
        // Lines are counted from 1, so 0 is free to mean "no line".
        ++m_lineNumber;
        std::string name;
        Sha256Digest digest;
        std::string reason;
        if (!ParseLine(m_partial, &name, &digest, &reason))
            return Fail(reason, m_lineNumber);
        m_seal->Add(name, digest, m_lineNumber);
        m_partial.clear();
        return true;
    }

    // Any refusal empties the seal and records the message both with and without its line.
    bool Fail(const std::string& reason, std::size_t line)
    {
        m_seal->Clear();
        m_error = line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
        m_reason = reason;
        m_errorLine = line;
        return false;
    }

    Seal* m_seal;
    std::string m_partial;
    std::size_t m_lineNumber = 0;
    std::string m_error;
    std::string m_reason;
    std::size_t m_errorLine = 0;
};
} // namespace

bool ParseSeal(const std::string& text, Seal* seal, std::string* error, std::size_t* errorLine)
{
    SealParser parser(seal);
    // The whole text goes in as one piece. `*error` is left untouched on success, while
    // `*errorLine` is set to 0.
    const bool ok = parser.Feed(text.data(), text.size()) && parser.End();
    if (!ok)
        *error = parser.Error();
    if (errorLine != nullptr)
        *errorLine = ok ? 0 : parser.ErrorLine();
    return ok;
}

SealRead ReadSeal(const std::string& medium)
{
    SealRead read;
    // The path is set even when no seal exists, so every message can name it.
    read.path = platform::FolderPrefix(medium) + kSealPath;
    // `shown`: the reason as the message of the seal's file gives it (with the line, if any).
    auto unusable = [&read](const std::string& reason, const std::string& shown = std::string())
    {
        read.state = SealState::Unusable;
        read.reason = reason;
        read.error = read.path + ": " + (shown.empty() ? reason : shown);
        return read;
    };
    // For system failures, the reason and the error are the same described failure.
    auto failed = [&](const char* action, const std::string& path, std::error_code error)
    {
        read.state = SealState::Unusable;
        read.error = platform::DescribeFailure(action, path, error);
        read.reason = read.error;
        return read;
    };

    // A reference: the root is only a place to open the seal's folder from; its entries are not
    // read. It must be a folder all the same.
    std::error_code error;
    const platform::FileDescriptor root = platform::OpenPath(medium, platform::OpenAs::Reference, &error);
    if (!root.Valid())
        return failed("cannot open", medium, error);
    platform::FileStatus rootStatus;
    if ((error = platform::StatusOf(root.Get(), &rootStatus)))
        return failed("cannot open", medium, error);
    if (rootStatus.kind != platform::FileKind::Folder)
        return failed("cannot open", medium, std::make_error_code(std::errc::not_a_directory));
    // The seal's folder path, found by dropping the file name and its separator; it is used only
    // in messages.
    const std::string folderPath = read.path.substr(0, read.path.size() - std::strlen(kSealFileName) - 1);
    const platform::FileDescriptor folder = platform::OpenBelow(
        root.Get(), kSealFolder, platform::OpenAs::Folder, platform::Links::Refuse, &error);
    if (!folder.Valid())
    {
        // A medium without the seal folder is not an error. The state is left as SealRead starts
        // it.
        if (error == std::errc::no_such_file_or_directory)
            return read;
        // With links refused, a link at the folder's name shows up as one of these errors. A
        // status check tells that case apart for a clearer reason; anything else is reported as an
        // open failure.
        if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::not_a_directory)
        {
            platform::FileStatus st;
            if (!platform::StatusBelow(root.Get(), kSealFolder, &st) && st.kind == platform::FileKind::Link)
                return unusable(std::string(kSealFolder) + " is a symbolic link, which is not followed");
        }
        return failed("cannot open", folderPath, error);
    }
    const platform::FileDescriptor file = platform::OpenBelow(
        folder.Get(), kSealFileName, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    if (!file.Valid())
    {
        if (error == std::errc::no_such_file_or_directory)
            return read;
        // With links refused, this error is taken to mean a link at the file's name.
        if (error == std::errc::too_many_symbolic_link_levels)
            return unusable("a symbolic link, which is not followed");
        return failed("cannot open", read.path, error);
    }
    platform::FileStatus st;
    if ((error = platform::StatusOf(file.Get(), &st)))
        return failed("cannot examine", read.path, error);
    if (st.kind != platform::FileKind::File)
        return unusable("not a regular file");
    // The size is checked here and again while reading, because the file can grow in between.
    if (st.size > kLargestSeal)
        return unusable("larger than " + std::to_string(kLargestSeal >> 20) + " MiB, which no seal is");

    // Parsed as it is read: the text of a large seal is never held whole.
    SealParser parser(&read.seal);
    std::uint64_t total = 0;
    char buffer[65536];
    while (true)
    {
        std::size_t got = 0;
        if ((error = platform::ReadSome(file.Get(), buffer, sizeof buffer, &got)))
        {
            read.seal.Clear();
            return failed("cannot read", read.path, error);
        }
        if (got == 0)
            break;
        total += got;
        if (total > kLargestSeal)
        {
            read.seal.Clear();
            return unusable("larger than " + std::to_string(kLargestSeal >> 20) + " MiB, which no seal is");
        }
        // On a refusal the loop stops. The parser's error is then non-empty, so End is not called
        // at 675.
        if (!parser.Feed(buffer, got))
            break;
    }
    if (!parser.Error().empty() || !parser.End())
    {
        read.line = parser.ErrorLine();
        return unusable(parser.Reason(), parser.Error());
    }
    read.state = SealState::Usable;
    return read;
}

SealMismatch CompareSealWithListing(const Seal& seal, const TreeListing& listing)
{
    SealMismatch mismatch;
    // Which sealed names a copyable file of the listing has: a bit each, not a set of names.
    std::vector<bool> listed(seal.Size(), false);
    for (const TreeEntry& entry : listing.files)
    {
        // Files that cannot be copied are neither counted as unsealed nor credited to a sealed
        // name.
        if (!entry.copyable)
            continue;
        const std::size_t index = seal.IndexOf(entry.relativePath);
        if (index == Seal::kNotSealed)
            mismatch.unsealed.push_back(entry.relativePath);
        else
            listed[index] = true;
    }
    // Installer files may be sealed, but one without a seal line is never reported as unsealed.
    for (const TreeEntry& entry : listing.installerFiles)
        if (const std::size_t index = seal.IndexOf(entry.relativePath); index != Seal::kNotSealed)
            listed[index] = true;
    if (listing.installerList.present)
        if (const std::size_t index = seal.IndexOf(kInstallerFilesPath); index != Seal::kNotSealed)
            listed[index] = true;
    // A sealed name that no listed file claimed is missing from the medium.
    for (std::size_t i = 0; i < seal.Size(); ++i)
    {
        if (!listed[i])
            mismatch.missing.emplace_back(seal.Name(i));
    }
    return mismatch;
}

bool SealText(const TreeListing& listing, const std::string& medium, std::string* text,
              std::vector<std::string>* failures)
{
    text->clear();
    failures->clear();
    const std::string base = platform::FolderPrefix(medium);
    // A failure at the medium's root has an empty relative path and is given by its reason alone.
    for (const CopyFailure& folder : listing.unreadableFolders)
        failures->push_back(folder.relativePath.empty() ? folder.reason
                                                        : base + folder.relativePath + ": " + folder.reason);
    std::string written;
    // Every file is digested even after a failure, so all failures are reported together.
    for (const ListedDigest& digest : DigestListedFiles(listing, medium))
    {
        if (!digest.ok)
            failures->push_back(digest.reason);
        else
            written += SealLine(digest.relativePath, digest.digest);
    }
    // Any failure means no text at all, never a partial seal.
    if (!failures->empty())
        return false;
    // The installer list's own line comes last, after the listed files.
    if (listing.installerList.present)
        written += SealLine(kInstallerFilesPath, listing.installerList.digest);
    *text = std::move(written);
    return true;
}

SealWriting WriteSeal(const std::string& medium)
{
    SealWriting writing;
    const std::string base = platform::FolderPrefix(medium);
    writing.path = base + kSealPath;
    const TreeListing listing = ListTree(medium);
    std::string text;
    if (!SealText(listing, medium, &text, &writing.failures))
        return writing;
    // One line per sealed file, the installer list included.
    const std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (count == 0)
    {
        writing.failures.push_back(base + ": no file to install, so nothing to seal");
        return writing;
    }

    std::error_code error;
    const platform::FileDescriptor root = platform::OpenPath(medium, platform::OpenAs::Folder, &error);
    if (!root.Valid())
    {
        writing.failures.push_back(platform::DescribeFailure("cannot open", medium, error));
        return writing;
    }
    const std::string folderPath = base + kSealFolder;
    // `made` tells whether this call created the folder.
    const platform::FolderAt made = platform::MakeFolderAt(root.Get(), kSealFolder);
    const platform::FileDescriptor folder(made.fd);
    if (!folder.Valid())
    {
        writing.failures.push_back(
            platform::DescribeFailure("cannot make the folder", folderPath, made.error));
        return writing;
    }
    // Whatever the umask, everyone reads a medium.
    if (made.made && (error = platform::SetPermissions(folder.Get(), 0755)))
    {
        writing.failures.push_back(platform::DescribeFailure("cannot set the mode of", folderPath, error));
        return writing;
    }
    // A fixed 0644, unlike the umask-based mode of the menu files.
    if ((error = platform::WriteFileAtomicallyAt(folder.Get(), kSealFileName, text, 0644)))
    {
        writing.failures.push_back(platform::DescribeFailure("cannot write", writing.path, error));
        return writing;
    }
    writing.written = true;
    writing.fileCount = count;
    return writing;
}
