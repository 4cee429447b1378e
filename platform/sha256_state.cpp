// SHA-256 through Nettle.
#include "platform/sha256_state.h"

#include <nettle/sha2.h>

#include <cstring>

// Checks at build time that Nettle's context fits the 128-byte opaque buffer that State
// reinterprets.
static_assert(sizeof(sha256_ctx) <= 128, "Sha256State::m_state cannot hold Nettle's state");

namespace platform
{
namespace
{
sha256_ctx* State(unsigned char* storage)
{
    return reinterpret_cast<sha256_ctx*>(storage);
}
} // namespace

Sha256State::Sha256State()
{
    sha256_init(State(m_state));
}

Sha256State::~Sha256State() = default;

Sha256State::Sha256State(Sha256State&& other) noexcept
{
    // Moving copies the raw bytes of the state, so `other` still holds the same partial digest
    // afterwards.
    std::memcpy(m_state, other.m_state, sizeof m_state);
}

Sha256State& Sha256State::operator=(Sha256State&& other) noexcept
{
    // memmove rather than memcpy, so assigning an object to itself, where both buffers are the
    // same, is still defined.
    std::memmove(m_state, other.m_state, sizeof m_state);
    return *this;
}

void Sha256State::Update(const void* data, std::size_t size)
{
    sha256_update(State(m_state), size, static_cast<const std::uint8_t*>(data));
}

std::array<std::uint8_t, 32> Sha256State::Finish()
{
    std::array<std::uint8_t, 32> digest;
    sha256_digest(State(m_state), digest.size(), digest.data()); // also starts over
    return digest;
}
} // namespace platform
