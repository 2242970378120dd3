/*
 * Tests a half-precision float type. Converting a float to a half truncates toward zero.
 * Magnitudes of 2^16 and above become infinity, and magnitudes below the smallest subnormal,
 * including float subnormals, become zero with the sign kept. A NaN stays a NaN and keeps its
 * sign. Every half pattern converts to float and back unchanged, except that NaNs come back quiet.
 * Equality follows IEEE rules, and the bulk array conversions give exactly the scalar results.
 */
#include "geometry/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// One table row: a float input and the exact 16-bit pattern the scalar conversion must give;
// `name` is printed when the row fails.
struct ToHalfCase {
    const char* name;
    float input;
    uint16_t expected_bits;
};

// Rows sit on the edges where truncation, the subnormal range, the normal range and overflow meet,
// each with both signs where the sign matters.
const ToHalfCase kToHalfCases[] = {
    {"plus zero", 0.0f, 0x0000},
    {"minus zero", -0.0f, 0x8000},
    {"one", 1.0f, 0x3c00},
    {"one plus half an ulp and a bit truncates to one", 1.0f + 0x1p-11f + 0x1p-20f, 0x3c00},
    {"one plus one ulp", 1.0f + 0x1p-10f, 0x3c01},
    {"just below two truncates toward zero", -1.99999f, 0xbfff},
    {"one third truncates", 1.0f / 3.0f, 0x3555},
    {"smallest subnormal", 0x1p-24f, 0x0001},
    {"between subnormals truncates", 0x1.fp-24f, 0x0001},
    {"below smallest subnormal is zero", 0x1.fp-25f, 0x0000},
    {"negative below smallest subnormal keeps sign", -0x1p-25f, 0x8000},
    {"largest subnormal", 1023.0f * 0x1p-24f, 0x03ff},
    {"smallest normal", 0x1p-14f, 0x0400},
    {"float subnormal is zero", 1e-40f, 0x0000},
    {"largest finite half", 65504.0f, 0x7bff},
    {"just above largest finite truncates", 65505.0f, 0x7bff},
    {"largest float below 2^16 truncates", 65535.996f, 0x7bff},
    {"2^16 is beyond the range", 65536.0f, 0x7c00},
    {"far beyond the range, negative", -1e10f, 0xfc00},
    {"largest float", std::numeric_limits<float>::max(), 0x7c00},
    {"infinity", std::numeric_limits<float>::infinity(), 0x7c00},
    {"minus infinity", -std::numeric_limits<float>::infinity(), 0xfc00},
};

TEST(HalfFloat, FloatToHalfTable) {
    for (const ToHalfCase& c : kToHalfCases) {
        EXPECT_EQ(half(c.input).bits(), c.expected_bits) << c.name;
    }
}

TEST(HalfFloat, NanStaysNanWithItsSign) {
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    // Every set payload bit of this NaN lies below the half's mantissa width, yet the result must
    // still be a NaN and not infinity.
    const float low_payload = std::bit_cast<float>(uint32_t{0x7f800001});  // payload lost by the shift
    const float negative = std::bit_cast<float>(uint32_t{0xffc00000});
    for (const float nan : {quiet, low_payload, negative}) {
        const half h(nan);
        EXPECT_TRUE(h.is_nan());
        EXPECT_TRUE(std::isnan(static_cast<float>(h)));
        EXPECT_EQ(std::signbit(static_cast<float>(h)), std::signbit(nan));
    }
}

// Every half pattern converts to a float exactly and back to the same pattern.
TEST(HalfFloat, EveryHalfRoundTripsThroughFloat) {
    // The counter is 32 bits wide so the loop can include 0xffff and still end; a 16-bit counter
    // would wrap to zero and never stop.
    for (uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const half h = half::from_bits(static_cast<uint16_t>(bits));
        const float f = h;
        if (h.is_nan()) {
            ASSERT_TRUE(std::isnan(f)) << bits;
            // A NaN comes back with the quiet bit 0x0200 set, so quiet NaN patterns match exactly
            // and signalling ones differ only in that bit.
            ASSERT_EQ(half(f).bits(), bits | 0x0200) << "NaN keeps payload, made quiet";
            continue;
        }
        ASSERT_EQ(half(f).bits(), bits) << bits;
    }
    EXPECT_EQ(static_cast<float>(half::from_bits(0x0001)), 0x1p-24f);
    EXPECT_EQ(static_cast<float>(half::from_bits(0x03ff)), 1023.0f * 0x1p-24f);
    EXPECT_EQ(static_cast<float>(half::from_bits(0x7bff)), 65504.0f);
    EXPECT_EQ(static_cast<float>(half::from_bits(0xc000)), -2.0f);
    EXPECT_TRUE(std::signbit(static_cast<float>(half::from_bits(0x8000))));
}

// Truncation: the result is the half of largest magnitude not above |f| (finite below 2^16, else infinity).
TEST(HalfFloat, RandomFloatsTruncateTowardZero) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> exponent(-28.0f, 18.0f);
    // Exponents from -28 to 18 reach below the smallest subnormal (2^-24), the subnormal and
    // normal ranges, and past 2^16; odd `i` makes the value negative.
    for (int i = 0; i < 200000; ++i) {
        const float f = std::exp2(exponent(random)) * ((i & 1) ? -1.0f : 1.0f);
        const half h(f);
        const float back = h;
        ASSERT_EQ(std::signbit(back), std::signbit(f));
        if (std::fabs(f) >= 65536.0f) {
            ASSERT_TRUE(std::isinf(back)) << f;
            continue;
        }
        ASSERT_LE(std::fabs(back), std::fabs(f)) << f;
        // Within one sign, half patterns grow with magnitude, so adding one to the magnitude bits
        // gives the next larger half; the check is skipped once that would be the infinity pattern
        // 0x7c00.
        const uint16_t next_bits = static_cast<uint16_t>((h.bits() & 0x7fff) + 1);
        if (next_bits < 0x7c00) {
            ASSERT_GT(static_cast<float>(half::from_bits(next_bits)), std::fabs(f)) << f;
        }
    }
}

TEST(HalfFloat, EqualityIsIeee) {
    EXPECT_TRUE(half(0.0f) == half(-0.0f));
    EXPECT_FALSE(half(0.0f) != half(-0.0f));
    const half nan(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_TRUE(half(1.5f) == half(1.5f));
    EXPECT_FALSE(half(1.5f) == half(-1.5f));
    // 1e9 overflows to infinity, so both sides hold the same value.
    EXPECT_TRUE(half(std::numeric_limits<float>::infinity()) == half(1e9f));
}

TEST(HalfFloat, ArrayConversionsMatchScalar) {
    std::vector<float> floats;
    // The input is every half pattern as a float, plus a value just above one and a negative value
    // beyond the half range.
    for (uint32_t bits = 0; bits <= 0xffff; ++bits) floats.push_back(half::from_bits(bits));
    floats.push_back(1.0f + 0x1p-11f);
    floats.push_back(-70000.0f);
    std::vector<half> halves(floats.size());
    floats_to_halves(floats.data(), halves.data(), floats.size());
    std::vector<float> back(floats.size());
    halves_to_floats(halves.data(), back.data(), halves.size());
    // Every half, in every position of a block of four or eight.
    for (size_t offset = 0; offset < 8; ++offset) {
        // Shifting the 65536 halves by 0 to 7 places puts each pattern in every position of a
        // block of eight, and leaves tails of differing length.
        std::vector<half> all(0x10000 + offset);
        for (uint32_t bits = 0; bits <= 0xffff; ++bits) all[offset + bits] = half::from_bits(bits);
        std::vector<float> unpacked(all.size());
        halves_to_floats(all.data(), unpacked.data(), all.size());
        for (uint32_t bits = 0; bits <= 0xffff; ++bits)
            ASSERT_EQ(std::bit_cast<uint32_t>(unpacked[offset + bits]),
                      std::bit_cast<uint32_t>(half_bits_to_float(static_cast<uint16_t>(bits))))
                << std::hex << bits;
    }
    // Both results are compared bit for bit, so NaN payloads and the sign of zero must also match
    // the scalar conversions.
    for (size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(halves[i].bits(), half(floats[i]).bits()) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(back[i]), std::bit_cast<uint32_t>(static_cast<float>(halves[i])))
            << i;
    }
}

}  // namespace
