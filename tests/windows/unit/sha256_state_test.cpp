// SHA-256 through BCrypt gives the digests of FIPS 180-2's examples, whatever the pieces the bytes
// come in, and starts over after each digest.
#include "platform/sha256_state.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace
{
std::string Hex(const std::array<std::uint8_t, 32>& digest)
{
    std::string text;
    for (const std::uint8_t byte : digest)
    {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0xF];
    }
    return text;
}
} // namespace

TEST(Sha256State, KnownDigestsInAnyPieces)
{
    const std::string million(1000000, 'a');
    const struct
    {
        const char* what;
        std::string text;
        std::size_t piece; // the bytes given this many at a time
        const char* digest;
    } cases[] = {
        {"nothing", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc byte by byte", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", million, 4096, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    platform::Sha256State state;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (std::size_t at = 0; at < c.text.size(); at += c.piece)
            state.Update(c.text.data() + at, std::min(c.piece, c.text.size() - at));
        // The same state for every case: each digest must have started it over.
        EXPECT_EQ(Hex(state.Finish()), c.digest);
    }
}

TEST(Sha256State, AMovedStateGoesOnWhereItWas)
{
    platform::Sha256State first;
    first.Update("ab", 2);
    platform::Sha256State second(std::move(first));
    second.Update("c", 1);
    EXPECT_EQ(Hex(second.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    platform::Sha256State third;
    third.Update("x", 1);
    third = std::move(second);
    third.Update("abc", 3);
    EXPECT_EQ(Hex(third.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
