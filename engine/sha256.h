// SHA-256 of a stream of bytes, through the system's implementation (platform/sha256_state.h),
// for the seal of a medium.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/sha256_state.h"

using Sha256Digest = std::array<std::uint8_t, 32>;

/// A digest being computed: Update with the bytes in order, then Finish once.
class Sha256
{
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    /// Hashes `size` zero bytes (the contents of a hole in a sparse file).
    void UpdateZeros(std::uint64_t size);
    /// The digest of all the bytes given; the object then starts over, empty.
    Sha256Digest Finish();

private:
    platform::Sha256State m_state;
};

/// The digest written as 64 lower-case hex digits, as sha256sum writes it.
std::string HexDigest(const Sha256Digest& digest);

/// Reads 64 hex digits (either case) into `*digest`; false for anything else.
bool ParseHexDigest(const std::string& text, Sha256Digest* digest);

/// Hashes what can be read from `fd`, from its start to its end, each read naming its offset (the
/// file offset stays); the error of a failed read, else an empty code.
std::error_code HashFile(int fd, Sha256Digest* digest);
