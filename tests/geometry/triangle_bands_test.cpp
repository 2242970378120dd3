#include "geometry/triangle_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<uint32_t> as_vector(std::span<const uint32_t> band) {
    return {band.begin(), band.end()};
}

}  // namespace

TEST(TriangleBands, LookupTakesTheLowestTopNotBelowTheHeight) {
    TriangleBands bands;
    EXPECT_TRUE(bands.empty());
    EXPECT_TRUE(bands.band_at(0.0f).empty());
    const std::vector<uint32_t> first = {0, 3, 4}, second = {}, third = {4, 7};
    bands.add_band(0.5f, first.begin(), first.end());
    bands.add_band(1.0f, second.begin(), second.end());
    bands.add_band(1.5f, third.begin(), third.end());
    bands.add_band(1.5f, first.begin(), first.end());  // not above the last top: ignored
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands.entry_count(), 5u);
    EXPECT_EQ(bands.top(2), 1.5f);

    struct Case {
        float z;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {{-10.0f, first}, {0.5f, first}, {0.50001f, second}, {1.0f, second},
                          {1.2f, third},   {1.5f, third}, {1.50001f, {}},     {NAN, {}}};
    for (const Case& c : cases) EXPECT_EQ(as_vector(bands.band_at(c.z)), c.expected) << c.z;

    bands.clear();
    EXPECT_TRUE(bands.empty());
    EXPECT_EQ(bands.entry_count(), 0u);
    EXPECT_TRUE(bands.band_at(1.0f).empty());
}
