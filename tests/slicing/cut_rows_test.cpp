#include "slicing/internal/cut_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// The owner bytes the cells of a row get, one cell at a time.
std::vector<uint8_t> owned_one_by_one(const std::vector<float>& distances, std::vector<uint8_t> owner,
                                      int32_t first, int32_t last, uint8_t key, bool& owns) {
    owns = false;
    for (int32_t c = first; c <= last; ++c) {
        if (distances[static_cast<size_t>(c)] <= 0.0f) {
            owner[static_cast<size_t>(c)] = key;
            owns = true;
        }
    }
    return owner;
}

// Rows of distances with long inside and outside stretches, single cells of either side, zeros of both
// signs, NaNs and tiny values, over random ranges: the wide and the plain path give the cells the owner
// one by one would, leave every other byte alone and tell the same whether any cell was taken.
TEST(CutRows, OwnedCellsAreThoseAtOrBelowZero) {
    std::mt19937 random(5);
    const float unusual[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             1e-30f,
                             -1e-30f,
                             std::bit_cast<float>(0x80000001u),
                             std::numeric_limits<float>::infinity()};
    for (int trial = 0; trial < 600; ++trial) {
        const size_t width = 1 + random() % 200;
        std::vector<float> distances;
        while (distances.size() < width) {
            const float value = static_cast<float>(static_cast<int>(random() % 21) - 10) * 0.37f;
            const size_t stretch = random() % 3 == 0 ? 1 + random() % 80 : 1;
            for (size_t k = 0; k < stretch; ++k)
                distances.push_back(random() % 9 == 0 ? unusual[random() % std::size(unusual)] : value);
        }
        distances.resize(width);
        std::vector<uint8_t> owner(width);
        for (uint8_t& byte : owner) byte = static_cast<uint8_t>(random() % 3 == 0 ? 255 : random() % 6);
        const auto first = static_cast<int32_t>(random() % width);
        const auto last =
            trial % 7 == 0 ? first - 1 : first + static_cast<int32_t>(random() % (width - first));
        const auto key = static_cast<uint8_t>(random() % 6);
        bool expected_owns = false;
        const std::vector<uint8_t> expected =
            owned_one_by_one(distances, owner, first, last, key, expected_owns);
        for (const bool wide : {true, false}) {
            std::vector<uint8_t> marked = owner;
            const bool owns = mark_owned_cells(distances.data(), marked.data(), first, last, key, wide);
            ASSERT_EQ(marked, expected) << "trial " << trial << (wide ? " wide" : " plain");
            ASSERT_EQ(owns, expected_owns) << "trial " << trial << (wide ? " wide" : " plain");
        }
    }
}

// Cells above the band (and no others, NaN staying) become the far value, over every range.
TEST(CutRows, ClipChangesOnlyCellsBeyondTheBandInTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> source;
    for (int k = 0; k < 41; ++k) source.push_back(k % 7 == 3 ? nan : static_cast<float>(k % 11) - 4.0f);
    for (int32_t first = 0; first < 20; ++first) {
        for (int32_t last = first - 1; last < 41; ++last) {
            std::vector<float> row = source;
            clip_row(row.data(), first, last, 2.0f, 99.0f);
            for (int32_t c = 0; c < 41; ++c) {
                const float v = source[static_cast<size_t>(c)];
                const float expected = c >= first && c <= last && v > 2.0f ? 99.0f : v;
                ASSERT_TRUE(row[static_cast<size_t>(c)] == expected || (std::isnan(v) && std::isnan(row[c])))
                    << first << ".." << last << " cell " << c;
            }
        }
    }
}

TEST(CutRows, FillSetsOnlyTheRange) {
    for (int32_t first = 0; first < 20; ++first) {
        for (int32_t last = first - 1; last < 40; ++last) {
            std::vector<float> row(41, 1.5f);
            fill_row(row.data(), first, last, -2.0f);
            for (int32_t c = 0; c < 41; ++c)
                ASSERT_EQ(row[static_cast<size_t>(c)], c >= first && c <= last ? -2.0f : 1.5f)
                    << first << ".." << last << " cell " << c;
        }
    }
}

}  // namespace
