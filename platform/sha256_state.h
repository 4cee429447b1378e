// SHA-256 through the system's own implementation: Nettle on Linux (which uses the processor's
// SHA extensions where it has them), the Cryptography API: Next Generation (BCrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform
{
/// A SHA-256 digest being computed: Update with the bytes in order, then Finish. It can be moved,
/// not copied (on Windows it owns a BCrypt hash object). Should the system refuse to make the hash
/// object (Windows only: out of memory), the constructor and Finish throw std::system_error.
class Sha256State
{
public:
    Sha256State();
    ~Sha256State();
    Sha256State(Sha256State&& other) noexcept;
    Sha256State& operator=(Sha256State&& other) noexcept;
    Sha256State(const Sha256State&) = delete;
    Sha256State& operator=(const Sha256State&) = delete;

    void Update(const void* data, std::size_t size);
    /// The digest of all the bytes given; the state then starts over, empty.
    std::array<std::uint8_t, 32> Finish();

private:
    // Nettle's struct sha256_ctx, or the BCrypt hash handle: opaque, so that the system's header
    // stays in one file.
    alignas(8) unsigned char m_state[128];
};
} // namespace platform
