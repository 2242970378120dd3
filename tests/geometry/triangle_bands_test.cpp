#include "geometry/triangle_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/page_memory.h"
#include "platform/speed_tricks.h"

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
    for (const Case& c : cases) EXPECT_EQ(bands.band_at(c.z), c.expected) << c.z;

    bands.clear();
    EXPECT_TRUE(bands.empty());
    EXPECT_EQ(bands.entry_count(), 0u);
    EXPECT_TRUE(bands.band_at(1.0f).empty());
}

// Indices far apart (steps of one to five bytes) and close together come back as they were stored, through
// both ways of storing bands; a band of neighbouring triangles takes a byte per index.
TEST(TriangleBands, IndicesFarApartAndCloseTogetherComeBackWhole) {
    const std::vector<uint32_t> far_apart = {
        0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 268435455u, 268435456u, 4294967294u, 4294967295u};
    std::vector<uint32_t> close_together;
    for (uint32_t i = 1000; i < 1500; i += 3) close_together.push_back(i);
    const std::vector<uint32_t> one = {4294967295u};

    TriangleBands added;
    added.add_band(1.0f, far_apart.begin(), far_apart.end());
    added.add_band(2.0f, close_together.begin(), close_together.end());
    added.add_band(3.0f, one.begin(), one.end());

    std::vector<uint32_t> indices = far_apart;
    indices.insert(indices.end(), close_together.begin(), close_together.end());
    indices.insert(indices.end(), one.begin(), one.end());
    const size_t second = far_apart.size(), third = second + close_together.size();
    TriangleBands assigned;
    assigned.assign({1.0f, 2.0f, 3.0f}, {0, second, third, indices.size()}, indices);

    for (const TriangleBands* bands : {&added, &assigned}) {
        ASSERT_EQ(bands->size(), 3u);
        EXPECT_EQ(bands->entry_count(), indices.size());
        EXPECT_EQ(bands->band(0), far_apart);
        EXPECT_EQ(bands->band(1), close_together);
        EXPECT_EQ(bands->band(2), one);
        EXPECT_EQ(bands->band_size(1), close_together.size());
        // Into a list that held something before.
        std::vector<uint32_t> into = {7, 8, 9};
        bands->band_at(1.5f, into);
        EXPECT_EQ(into, close_together);
        bands->band_at(5.0f, into);
        EXPECT_TRUE(into.empty());
    }
    EXPECT_EQ(added.stored_bytes(), assigned.stored_bytes());
    // Two bytes for the first index of the close band (1000), one for each step of 3 after it.
    TriangleBands close;
    close.add_band(1.0f, close_together.begin(), close_together.end());
    EXPECT_EQ(close.stored_bytes(), close_together.size() + 1);
}

// Forgetting the bands below a height leaves every band a layer at or above it reads as it was, and every
// band's size; the bands forgotten read as empty. Forgetting again lower, or at no height, changes nothing.
TEST(TriangleBands, ForgettingTheBandsBelowAHeightKeepsTheBandsAboveIt) {
    TriangleBands none;
    none.forget_below(1.0f);
    EXPECT_TRUE(none.empty());
    const std::vector<uint32_t> first = {0, 300, 301}, second = {2, 5}, third = {70000, 70001};
    TriangleBands bands;
    bands.add_band(0.5f, first.begin(), first.end());
    bands.add_band(1.0f, second.begin(), second.end());
    bands.add_band(1.5f, third.begin(), third.end());
    struct Case {
        float z;
        size_t bands_below;
    };
    const Case cases[] = {{-1.0f, 0}, {0.5f, 0}, {0.6f, 1}, {1.0f, 1},
                          {1.2f, 2},  {1.5f, 2}, {2.0f, 3}, {NAN, 0}};
    for (const Case& c : cases) {
        TriangleBands forgetting = bands;
        forgetting.forget_below(c.z);
        forgetting.forget_below(0.0f);
        for (size_t k = 0; k < bands.size(); ++k) {
            EXPECT_EQ(forgetting.band(k), k < c.bands_below ? std::vector<uint32_t>{} : bands.band(k)) << c.z;
            EXPECT_EQ(forgetting.band_size(k), bands.band_size(k)) << c.z;
        }
        EXPECT_EQ(forgetting.band_at(c.z), bands.band_at(c.z)) << c.z;
    }
}

// The memory of the bands forgotten goes back to the system where the trick release_unused is on, and
// nothing goes back with it off. (The suite also runs with every trick off.)
TEST(GivingPagesBack, TheBandsForgottenGoBackUnderReleaseUnused) {
    // Bands of two-byte steps, a few pages each.
    std::vector<uint32_t> indices(20000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(200 * i);
    TriangleBands bands;
    for (int k = 0; k < 4; ++k) bands.add_band(static_cast<float>(k + 1), indices.begin(), indices.end());
    const std::vector<uint32_t> top = bands.band(3);
    const bool on = speed_trick_on(SpeedTrick::release_unused);
    // Each forgetting gives back what it forgets, in one request; forgetting lower gives back nothing.
    for (const float z : {2.5f, 3.5f, 1.0f}) {
        const uint64_t requests = give_back_requests();
        bands.forget_below(z);
#if defined(__linux__)
        EXPECT_EQ(give_back_requests() - requests, on && z > 1.0f ? 1u : 0u) << z;
#endif
    }
    EXPECT_TRUE(bands.band(2).empty());
    EXPECT_EQ(bands.band(3), top);
    EXPECT_EQ(bands.band_at(3.5f), top);
}
