// The seal of a medium: .ferrule/SHA256SUMS, the SHA-256 digest of every file that the installer
// installs from it, in the format of coreutils' sha256sum, so that anyone can check a medium by
// hand (`sha256sum -c .ferrule/SHA256SUMS` at its root). The folder is hidden: the seal itself is
// never listed, so never installed.
#pragma once

#include <string>
#include <unordered_map>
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

/// Seals larger than this are refused as damaged (a medium of a million files needs some 100 MiB).
constexpr std::size_t kLargestSeal = 256u << 20;

struct Seal
{
    /// Digest of each sealed file, by its path relative to the medium's root ('/'-separated, as
    /// the listing names it).
    std::unordered_map<std::string, Sha256Digest> digests;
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
/// another form, a bad digest, an unknown escape, and a name given twice.
bool ParseSeal(const std::string& text, Seal* seal, std::string* error);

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
};

/// Reads the seal of the medium at `medium` (its root; a final symbolic link there is followed, as
/// the user chose it). Below the root nothing follows a link: a link at .ferrule or at SHA256SUMS,
/// or anything but a regular file there, makes the seal unusable, so that it is never read from
/// outside the medium. A seal larger than kLargestSeal is unusable too.
SealRead ReadSeal(const std::string& medium);

/// How a seal and a listing of the medium differ.
struct SealMismatch
{
    /// Names that the seal gives but that the listing holds no copyable file for, sorted bytewise.
    std::vector<std::string> missing;
    /// Copyable files of the listing that the seal does not name, in listing order.
    std::vector<std::string> unsealed;
};

SealMismatch CompareSealWithListing(const Seal& seal, const TreeListing& listing);
