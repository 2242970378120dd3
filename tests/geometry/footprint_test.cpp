#include <gtest/gtest.h>

#include "geometry/model_geometry.h"
#include "mesh_test_shapes.h"

namespace {

void build(ModelGeometry& model, const std::vector<float>& soup) {
    ASSERT_GE(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 1.0f);
}

bool bit(const std::vector<uint8_t>& bits, int32_t width, int32_t row, int32_t column) {
    const int64_t index = static_cast<int64_t>(row) * width + column;
    return (bits[index / 8] >> (index % 8)) & 1;
}

int64_t set_bit_count(const std::vector<uint8_t>& bits) {
    int64_t count = 0;
    for (uint8_t byte : bits) count += __builtin_popcount(byte);
    return count;
}

}  // namespace

TEST(Footprint, BoxCoversItsWholeRasterInBothVariants) {
    for (bool outline : {false, true}) {
        ModelGeometry model;
        build(model, box_soup(0, 0, 0, 10, 5, 2));
        int32_t width = 0, height = 0;
        std::vector<uint8_t> bits;
        model.footprint_bitmap(1.0f, width, height, bits, outline);
        EXPECT_EQ(width, 11);
        EXPECT_EQ(height, 6);
        ASSERT_EQ(bits.size(), 9u);
        EXPECT_EQ(set_bit_count(bits), 66) << outline;  // every cell, and none of the spare bits
        EXPECT_EQ(bits[8], 0x03) << outline;
    }
}

TEST(Footprint, CellSizeZeroOrNegativeCountsAsOne) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 10, 5, 2));
    for (float cell : {0.0f, -3.0f, 1.0f}) {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> bits;
        model.footprint_bitmap(cell, width, height, bits, false);
        EXPECT_EQ(width, 11) << cell;
        EXPECT_EQ(height, 6) << cell;
        EXPECT_EQ(bits.size(), 9u) << cell;
    }
}

TEST(Footprint, CacheSkipsAnUnchangedModelAndNoticesATurnOrAScale) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 10, 5, 2));
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;
    model.footprint_bitmap(0.5f, width, height, bits, false);
    ASSERT_EQ(width, 21);
    bits[0] = 0x5A;
    model.footprint_bitmap(0.5f, width, height, bits, false);
    EXPECT_EQ(bits[0], 0x5A) << "the second call leaves the caller's bits alone";

    model.set_angle(90);
    model.footprint_bitmap(0.5f, width, height, bits, false);
    EXPECT_EQ(width, 11);
    EXPECT_EQ(height, 21);
    EXPECT_EQ(set_bit_count(bits), 11 * 21);

    // A slight scale keeps the cell counts but changes the mesh: computed again.
    bits[0] = 0x5A;
    model.scale_to_height(2.02f);
    model.footprint_bitmap(0.5f, width, height, bits, false);
    EXPECT_EQ(width, 11);
    EXPECT_EQ(bits[0], 0xFF);
}

TEST(Footprint, EachModelHasItsOwnCache) {
    ModelGeometry full, bars;
    build(full, box_soup(0, 0, 0, 10, 5, 2));
    std::vector<float> two_bars = box_soup(0, 0, 0, 10, 1, 2);
    append_box_soup(two_bars, 0, 4, 0, 10, 5, 2);
    build(bars, two_bars);
    ASSERT_EQ(full.bed_box_max, bars.bed_box_max);

    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;
    full.footprint_bitmap(1.0f, width, height, bits, false);
    ASSERT_EQ(set_bit_count(bits), 66);
    bars.footprint_bitmap(1.0f, width, height, bits, false);
    EXPECT_FALSE(bit(bits, width, 3, 5)) << "the gap between the bars is empty";
    EXPECT_TRUE(bit(bits, width, 0, 5));
    EXPECT_TRUE(bit(bits, width, 5, 5));
}

TEST(Footprint, OutlineClosesARingThatTheFilledVariantKeepsOpen) {
    ModelGeometry ring;
    build(ring, ring_soup());
    int32_t width = 0, height = 0;
    std::vector<uint8_t> filled, closed;
    ring.footprint_bitmap(1.0f, width, height, filled, false);
    ring.footprint_bitmap(1.0f, width, height, closed, true);
    ASSERT_EQ(width, 21);
    ASSERT_EQ(height, 21);
    EXPECT_FALSE(bit(filled, width, 10, 10));
    EXPECT_TRUE(bit(closed, width, 10, 10));
    EXPECT_EQ(set_bit_count(closed), 21 * 21);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            EXPECT_TRUE(!bit(filled, width, row, column) || bit(closed, width, row, column)) << row << "," << column;
        }
        EXPECT_TRUE(bit(filled, width, row, 2)) << "the left bar is solid";
    }
}

TEST(Footprint, ACellSizeTooSmallForTheModelGivesAnEmptyFootprint) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 10, 5, 2));
    int32_t width = -1, height = -1;
    std::vector<uint8_t> bits = {1, 2, 3};
    model.footprint_bitmap(1e-6f, width, height, bits, true);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(bits.empty());
}
