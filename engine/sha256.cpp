/*
 * Computes SHA-256 digests by passing bytes to platform::Sha256State, and turns digests into 64
 * hex digits and back. HashFile reads a descriptor in 128 KiB chunks at explicit offsets and feeds
 * each chunk to one Sha256. UpdateZeros feeds zeros from a shared static buffer.
 */
#include "engine/sha256.h"

#include <algorithm>
#include <memory>

#include "platform/file_system.h"
#include "platform/hex_digit.h"

Sha256::Sha256() = default;

void Sha256::Update(const void* data, std::size_t size)
{
    m_state.Update(data, size);
}

void Sha256::UpdateZeros(std::uint64_t size)
{
    // The buffer is zeroed once and reused across calls; a hole of 200,000 bytes goes through as
    // three chunks of 65,536 and one of 3,392.
    static const std::uint8_t zeros[65536] = {};
    while (size > 0)
    {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof zeros));
        Update(zeros, chunk);
        size -= chunk;
    }
}

Sha256Digest Sha256::Finish()
{
    return m_state.Finish(); // also starts over
}

std::string HexDigest(const Sha256Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : digest)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

bool ParseHexDigest(const std::string& text, Sha256Digest* digest)
{
    if (text.size() != 64)
        return false;
    for (std::size_t i = 0; i < 32; ++i)
    {
        // Each pair of characters gives one byte, high digit first; on a bad digit false is
        // returned, but the bytes written before it stay in *digest.
        const int high = platform::HexDigitValue(text[2 * i]);
        const int low = platform::HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        (*digest)[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

std::error_code HashFile(int fd, Sha256Digest* digest)
{
    // As the copy's buffer: a chunk stays in the processor's cache between the read and the hash.
    constexpr std::size_t kBufferSize = 128 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    Sha256 hash;
    std::uint64_t offset = 0;
    // ReadAt names its offset, so the descriptor's own offset is left as it was; a read of zero
    // bytes ends the loop, so an empty file yields the digest of no bytes.
    while (true)
    {
        std::size_t got = 0;
        if (const std::error_code error = platform::ReadAt(fd, buffer.get(), kBufferSize, offset, &got))
            return error;
        if (got == 0)
            break;
        hash.Update(buffer.get(), got);
        offset += got;
    }
    *digest = hash.Finish();
    return {};
}
