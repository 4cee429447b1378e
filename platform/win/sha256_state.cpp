// SHA-256 through the Cryptography API: Next Generation (BCrypt), Windows' own implementation.
#include "platform/sha256_state.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <system_error>

namespace platform
{
namespace
{
// The algorithm provider, opened once for the process and never closed (BCrypt's providers are
// meant to be kept); nullptr when Windows refused it.
BCRYPT_ALG_HANDLE Provider()
{
    static const BCRYPT_ALG_HANDLE provider = []
    {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE(nullptr);
        return opened;
    }();
    return provider;
}

BCRYPT_HASH_HANDLE& Handle(unsigned char* storage)
{
    return *reinterpret_cast<BCRYPT_HASH_HANDLE*>(storage);
}

// A new hash object, BCrypt allocating its memory; throws when there is none to be had.
BCRYPT_HASH_HANDLE NewHash()
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = Provider();
    if (provider == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                                "BCrypt cannot make a SHA-256 hash object");
    return hash;
}
} // namespace

static_assert(sizeof(BCRYPT_HASH_HANDLE) <= sizeof(Sha256State), "Sha256State cannot hold a BCrypt handle");

Sha256State::Sha256State()
{
    Handle(m_state) = NewHash();
}

Sha256State::~Sha256State()
{
    if (Handle(m_state) != nullptr)
        BCryptDestroyHash(Handle(m_state));
}

Sha256State::Sha256State(Sha256State&& other) noexcept
{
    Handle(m_state) = Handle(other.m_state);
    Handle(other.m_state) = nullptr;
}

Sha256State& Sha256State::operator=(Sha256State&& other) noexcept
{
    if (this != &other)
    {
        if (Handle(m_state) != nullptr)
            BCryptDestroyHash(Handle(m_state));
        Handle(m_state) = Handle(other.m_state);
        Handle(other.m_state) = nullptr;
    }
    return *this;
}

void Sha256State::Update(const void* data, std::size_t size)
{
    if (Handle(m_state) == nullptr)
        Handle(m_state) = NewHash();
    // BCryptHashData takes at most 4 GiB - 1 bytes at a time.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0)
    {
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        BCryptHashData(Handle(m_state), bytes, chunk, 0);
        bytes += chunk;
        size -= chunk;
    }
}

std::array<std::uint8_t, 32> Sha256State::Finish()
{
    if (Handle(m_state) == nullptr)
        Handle(m_state) = NewHash();
    std::array<std::uint8_t, 32> digest{};
    BCryptFinishHash(Handle(m_state), digest.data(), static_cast<ULONG>(digest.size()), 0);
    // A finished hash object cannot take more bytes: a new one starts over.
    BCryptDestroyHash(Handle(m_state));
    Handle(m_state) = NewHash();
    return digest;
}
} // namespace platform
