/*
 * Tests the crypto library wrapper: a derived key checked against a fixed expected key, random
 * bytes from two calls, and a byte comparison that must catch a single flipped bit in any
 * position.
 */
#include "platform/crypto_library.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Turns bytes into lowercase hex, high nibble first, two characters per byte, so a derived key can
// be compared as text.
std::string hex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The library is loaded on the first call, and the derivation gives the published key of a known case.
TEST(CryptoLibrary, DerivesTheKnownKeyOfAPublishedCase) {
    std::array<unsigned char, 32> key{};
    ASSERT_TRUE(crypto_derive_key("passwd", "salt", 1, key.data(), key.size()));
    EXPECT_EQ(hex(key.data(), key.size()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

TEST(CryptoLibrary, RandomBytesDifferAndComparisonFindsEveryDifference) {
    std::array<unsigned char, 16> a{}, b{};
    ASSERT_TRUE(crypto_random_bytes(a.data(), a.size()));
    ASSERT_TRUE(crypto_random_bytes(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_TRUE(crypto_bytes_equal(a.data(), a.data(), a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        std::array<unsigned char, 16> c = a;
        // Flipping the lowest bit of one byte at a time makes the copy differ from a in just that
        // position.
        c[i] ^= 1;
        EXPECT_FALSE(crypto_bytes_equal(a.data(), c.data(), a.size())) << "byte " << i;
    }
}

}  // namespace
