// The parser's only way to files: config.xml, its grammars and every external entity they name are
// opened here, below the medium's folder and by descriptor, so that nothing outside the medium and
// nothing on the network is ever read.
#pragma once

#include <xercesc/util/XMLEntityResolver.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "platform/file_ops.h"

XERCES_CPP_NAMESPACE_BEGIN
class ErrorHandler;
class InputSource;
class Locator;
class XMLResourceIdentifier;
XERCES_CPP_NAMESPACE_END

/// Thrown out of MediumEntityResolver::resolveEntity, and so out of the parse, when a reference is
/// refused or its file cannot be read, and out of a read when a limit of config_limits.h is passed.
/// The reason has gone to the resolver's error handler first.
struct MediumReferenceRefused
{
};

/// Resolves every system identifier that the parser meets (the DTD's external subset, external
/// parameter and general entities, XML Schema locations, includes, imports and redefines) to a
/// regular file below the medium's folder, and hands the parser an input source over that file's
/// bytes. Accepted are a relative reference, resolved against the file that holds it, and a
/// `file:` URL (no host, or "localhost") whose path lies below the medium's real path; percent
/// escapes are decoded. Refused, as outside the medium, are every other scheme, an absolute path
/// elsewhere, a ".." that climbs above the medium's folder, and a symbolic link whose target lies
/// outside it. Symbolic links that stay inside are followed by reading them (readlinkat) and going
/// on from their target, never by the kernel: every level is opened with O_NOFOLLOW relative to the
/// folder above it. Only a regular file is opened (non-blocking, so that a FIFO swapped in cannot
/// hold the parser), and it must be the file that was examined.
///
/// A refused or unreadable reference is reported to `errors` as a fatal error at the reference's
/// place, and then MediumReferenceRefused is thrown: the parser never falls back on its own file
/// opening or net accessor (set the parser's disable-default-entity-resolution feature as well, so
/// that the one case where this returns null, an import without a location, reads nothing).
///
/// The resolver also holds the parse to config_limits.h: a file larger than kMaxFileBytes is not
/// opened (nor read past that size if it grows), and the bytes of external entities count, with
/// what AddEntityText is told of internal ones, against kMaxEntityText.
class MediumEntityResolver : public xercesc::XMLEntityResolver
{
public:
    /// Opens the folder `mediumRoot` for the resolver's lifetime; its real path is what absolute
    /// references are compared with. `errors` may be null: refusals are then only thrown.
    MediumEntityResolver(const std::string& mediumRoot, xercesc::ErrorHandler* errors);
    ~MediumEntityResolver() override;
    MediumEntityResolver(const MediumEntityResolver&) = delete;
    MediumEntityResolver& operator=(const MediumEntityResolver&) = delete;

    /// An input source over the medium's file `relativePath` ('/' between levels), with that path as
    /// its system id: the way to open config.xml itself. Null when it cannot be read, with `*why`
    /// set to the reason ("No such file or directory", "not a regular file but a FIFO, which is not
    /// read", "a symbolic link that leads out of the medium, which is not followed"); a missing file
    /// at the root whose name the folder holds in another case (CONFIG.XML) is named in the reason.
    /// The caller owns the source.
    xercesc::InputSource* OpenFile(const std::string& relativePath, std::string* why);

    /// The system id that the document type declaration names for its external subset (null: none),
    /// so that reading it is reported as reading a grammar rather than an entity.
    void SetDocumentTypeSystemId(const XMLCh* systemId);

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

    /// Counts `amount` more characters of entity text. Past kMaxEntityText in all, reports the limit
    /// to the error handler at `where` (the parser's place; null: the last reference's place) and
    /// throws MediumReferenceRefused.
    void AddEntityText(std::uint64_t amount, const xercesc::Locator* where);

    /// For the resolver's streams: the file `systemId` has grown past kMaxFileBytes since it was
    /// opened. Reports that without a place and throws MediumReferenceRefused.
    [[noreturn]] void FileGrewPastLimit(const std::u16string& systemId) const;

private:
    enum class Outcome
    {
        Opened,
        Outside,    ///< the reference leads out of the medium; the detail names the link, if one did
        NotRegular, ///< inside, but a FIFO, a folder, a device ...; the detail says which
        Unreadable, ///< inside, but it cannot be opened; the detail gives the system's reason
    };
    Outcome ToMediumPath(const std::string& reference, const std::string& baseFolder, std::string* path,
                         std::string* detail) const;
    Outcome OpenBelowRoot(const std::string& path, platform::FileDescriptor* fd, std::string* detail) const;
    xercesc::InputSource* MakeSource(platform::FileDescriptor fd, const std::string& path, bool entityText);
    [[noreturn]] void Refuse(const xercesc::XMLResourceIdentifier& resource,
                             const std::string& message) const;

    platform::FileDescriptor m_rootFd;
    std::string m_rootPath; ///< the medium folder's real path; empty when unknown
    std::string m_folderError;
    xercesc::ErrorHandler* m_errors;
    std::u16string m_documentTypeSystemId;
    bool m_hasDocumentType = false;
    std::map<std::u16string, std::string> m_opened;    ///< system id given out -> its path below the root
    std::uint64_t m_entityText = 0;                    ///< what entities have expanded to so far
    const xercesc::Locator* m_lastReference = nullptr; ///< the parser's place at the last reference
};
