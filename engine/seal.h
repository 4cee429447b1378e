// The seal of a medium: .ferrule/SHA256SUMS, the SHA-256 digest of every file that the installer
// installs from it, in the format of coreutils' sha256sum, so that anyone can check a medium by
// hand (`sha256sum -c .ferrule/SHA256SUMS` at its root). The folder is hidden: the seal itself is
// never listed, so never installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sha256.h"

struct TreeListing;

/// The seal's folder below the medium's root, and the seal and its detached OpenPGP signature
/// within it.
constexpr const char* kSealFolder = ".ferrule";
constexpr const char* kSealFileName = "SHA256SUMS";
constexpr const char* kSealPath = ".ferrule/SHA256SUMS";
constexpr const char* kSealSignaturePath = ".ferrule/SHA256SUMS.gpg";

/// The reasons of a sealed file that is not installed, after its path on the medium.
constexpr const char* kDamagedOnMedium = ": damaged on the medium: its contents differ from the seal";
constexpr const char* kMissingFromMedium = ": missing from the medium, which the seal says holds it";
/// The reason given for the medium's list of the installer's own files (kInstallerFilesPath) when
/// the seal does not name it: what it leaves out may then be the product's own.
constexpr const char* kInstallerListNotSealed =
    ": not named by the seal, so the files that it keeps from being installed are not known to be the "
    "installer's own";

/// Seals larger than this are refused as damaged (a medium of a million files needs some 100 MiB).
constexpr std::size_t kLargestSeal = 256u << 20;

/// The digest of each sealed file, by its path relative to the medium's root ('/'-separated, as the
/// listing names it). Kept compact, for a seal lives through the whole copy: the names one after
/// another in one string, and a sorted array of where each begins, its digest and its line. With
/// 100,000 files the seal adds 8 MiB to ferrule-install's peak; a hash table of strings added 19.
class Seal
{
public:
    /// Adds an entry; Finish must follow before the seal is looked at.
    void Add(std::string_view name, const Sha256Digest& digest, std::size_t line = 0);
    /// Puts the entries in order. False when a name is given twice; `*line` (when given) then gets
    /// the first line that repeats a name given on an earlier line. The seal is empty after a
    /// failure.
    bool Finish(std::size_t* line = nullptr);

    /// The digest of `name`, or null when the seal does not name it.
    const Sha256Digest* Find(std::string_view name) const;
    /// The index of `name` (see Name), or kNotSealed.
    std::size_t IndexOf(std::string_view name) const;
    static constexpr std::size_t kNotSealed = static_cast<std::size_t>(-1);
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    /// The name of entry `index` (0 to Size() - 1), in bytewise order; valid while the seal is.
    std::string_view Name(std::size_t index) const { return NameOf(m_entries[index]); }
    /// Empties the seal and gives back its memory.
    void Clear();

private:
    struct Entry
    {
        std::uint32_t offset; ///< of the name in m_names
        std::uint32_t length;
        std::uint32_t line; ///< the line of the seal that gives it (from 1), or 0
        Sha256Digest digest;
    };
    std::string_view NameOf(const Entry& entry) const
    {
        return std::string_view(m_names).substr(entry.offset, entry.length);
    }

    std::string m_names;
    std::vector<Entry> m_entries;
};

/// One line of the seal for `name`, with its newline: the digest, two spaces, the name. A name
/// holding a backslash, a newline or a carriage return is written as sha256sum writes it: the line
/// begins with a backslash, and those bytes are written "\\", "\n" and "\r". Other bytes are kept
/// as they are.
std::string SealLine(const std::string& name, const Sha256Digest& digest);

/// Parses the text of a seal. Each line is a digest of 64 hex digits, a space, a space or '*'
/// (sha256sum's text and binary marks, which mean the same here), and a non-empty name, escaped as
/// SealLine escapes it when the line begins with a backslash; the last line may lack its newline.
/// Refused, with `*error` set to "line N: <reason>" (or a reason about the whole text) and
/// `*seal` left empty: a NUL byte anywhere (the file is no text), an empty line, a line of
/// another form, a bad digest, an unknown escape, and a name given twice. When `errorLine` is given,
/// it receives the number of the line refused, or 0 for a reason about the whole text.
bool ParseSeal(const std::string& text, Seal* seal, std::string* error, std::size_t* errorLine = nullptr);

enum class SealState
{
    Absent,   ///< the medium has no seal (no .ferrule folder, or no SHA256SUMS in it)
    Usable,   ///< read and parsed
    Unusable, ///< there, but it cannot be read or parsed; see `error`
};

struct SealRead
{
    SealState state = SealState::Absent;
    Seal seal;         ///< when Usable
    std::string path;  ///< the seal's path, for messages: the medium, then kSealPath
    std::string error; ///< when Unusable: names the file and says why
    /// When Unusable: why, without the seal's path (a failure to open or read still names the
    /// file it concerns), and the line of the seal that is refused, or 0.
    std::string reason;
    std::size_t line = 0;
};

/// Reads the seal of the medium at `medium` (its root; a final symbolic link there is followed, as
/// the user chose it). Below the root nothing follows a link: a link at .ferrule or at SHA256SUMS,
/// or anything but a regular file there, makes the seal unusable, so that it is never read from
/// outside the medium. A seal larger than kLargestSeal is unusable too.
SealRead ReadSeal(const std::string& medium);

/// How a seal and a listing of the medium differ. The listing's installer files (which are not
/// installed) and its list of them count as held; an installer file that the seal does not name is
/// not `unsealed`, since it is not installed.
struct SealMismatch
{
    /// Names that the seal gives but that the listing holds no copyable file for, sorted bytewise.
    std::vector<std::string> missing;
    /// Copyable files of the listing that the seal does not name, in listing order.
    std::vector<std::string> unsealed;
};

SealMismatch CompareSealWithListing(const Seal& seal, const TreeListing& listing);

/// The text of the seal of `listing`, which lists the medium at `medium`: one SealLine for each
/// copyable file, in listing order, then one for each of the installer's own files that the
/// listing left out and one for the list of them (kInstallerFilesPath, with the digest of the text
/// the listing used), so that the seal covers every file of the medium but the hidden ones; each
/// file read and hashed by DigestListedFiles (through descriptors, never following a link out of
/// the medium). Files the listing found not copyable
/// are left out, since they are never installed. False when a file cannot be read, or a folder
/// could not be listed, with each such failure in `*failures` (naming the file); `*text` is then
/// empty.
bool SealText(const TreeListing& listing, const std::string& medium, std::string* text,
              std::vector<std::string>* failures);

/// What writing a seal did.
struct SealWriting
{
    bool written = false;
    std::size_t fileCount = 0;         ///< the files the seal names, when written
    std::string path;                  ///< the seal's path: the medium, then kSealPath
    std::vector<std::string> failures; ///< when not written: each names the file and says why
};

/// Lists the medium at `medium` as the installer does (ListTree) and writes its seal, SealText,
/// to kSealPath there: the folder .ferrule is made (mode 0755) or entered without following a
/// link, and the seal is written atomically (a temporary file renamed over it, mode 0644), so an
/// earlier seal stays whole on failure. Nothing is written when a file cannot be read, when a
/// folder cannot be listed, or when the medium holds no file to install. Any other file in
/// .ferrule (a signature of an earlier seal) is left as it is.
SealWriting WriteSeal(const std::string& medium);
