#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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
            EXPECT_TRUE(!bit(filled, width, row, column) || bit(closed, width, row, column))
                << row << "," << column;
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

namespace {

// A triangle's corners turned onto the bed (cosine c, sine s) in cells of 1 / e mm from the bed box corner,
// in the footprint's own float steps: x0, y0, x1, y1, x2, y2.
void triangle_cell_corners(const ModelGeometry& model, const MeshTriangle& triangle, float c, float s,
                           float e, float* xy) {
    for (int k = 0; k < 3; ++k) {
        const Vector3d& p = model.vertices[triangle.v[k]].position;
        xy[2 * k] = static_cast<float>((c * p.x - s * p.y) - model.bed_box_min.x) * e;
        xy[2 * k + 1] = static_cast<float>((s * p.x + c * p.y) - model.bed_box_min.y) * e;
    }
}

// The outline footprint the plain way: every side sampled four times per cell of its length (in the
// walk's own float steps), the extents of the samples closed across rows and columns.
std::vector<uint8_t> plain_outline(const ModelGeometry& model, float cell_size, int32_t width,
                                   int32_t height) {
    const float e = 1.0f / cell_size;
    const float c = std::cos(-model.rotation), s = std::sin(-model.rotation);
    std::vector<int32_t> row_lo(static_cast<size_t>(height), width - 1),
        row_hi(static_cast<size_t>(height), 0);
    std::vector<int32_t> column_lo(static_cast<size_t>(width), height - 1),
        column_hi(static_cast<size_t>(width), 0);
    for (const MeshTriangle& triangle : model.triangles) {
        float xy[6];
        triangle_cell_corners(model, triangle, c, s, e, xy);
        for (int side = 0; side < 3; ++side) {
            const float x0 = xy[2 * side], y0 = xy[2 * side + 1];
            const float dx = xy[(2 * side + 2) % 6] - x0, dy = xy[(2 * side + 3) % 6] - y0;
            const float q = dx * dx + dy * dy;
            int64_t n = 4;
            float step_x = 0.0f, step_y = 0.0f;
            if (q > 0.0f) {
                n = 4 * static_cast<int64_t>(std::sqrt(q) + 1.0f);
                step_x = dx / static_cast<float>(n);
                step_y = dy / static_cast<float>(n);
            }
            float x = x0, y = y0;
            for (int64_t i = 0; i <= n; ++i, x += step_x, y += step_y) {
                const int32_t column = std::clamp(static_cast<int32_t>(x), 0, width - 1);
                const int32_t row = std::clamp(static_cast<int32_t>(y), 0, height - 1);
                column_lo[column] = std::min(column_lo[column], row);
                column_hi[column] = std::max(column_hi[column], row + 1);
                row_lo[row] = std::min(row_lo[row], column);
                row_hi[row] = std::max(row_hi[row], column + 1);
            }
        }
    }
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = row_lo[row]; column <= row_hi[row] && column < width; ++column) {
            column_lo[column] = std::min(column_lo[column], row);
            column_hi[column] = std::max(column_hi[column], row);
        }
    }
    for (int32_t column = 0; column < width; ++column) {
        for (int32_t row = column_lo[column]; row <= column_hi[column] && row < height; ++row) {
            row_lo[row] = std::min(row_lo[row], column);
            row_hi[row] = std::max(row_hi[row], column);
        }
    }
    std::vector<uint8_t> bits(static_cast<size_t>((int64_t{width} * height + 7) / 8), 0);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = std::max(row_lo[row], 0); column <= std::min(row_hi[row], width - 1);
             ++column) {
            if (column_lo[column] <= row && row <= column_hi[column]) {
                const int64_t index = int64_t{row} * width + column;
                bits[static_cast<size_t>(index / 8)] |= static_cast<uint8_t>(1u << (index % 8));
            }
        }
    }
    return bits;
}

// A random shape of many small triangles: a jittered sheet over a random blob of cells, with a few long
// slivers across it and a random box beside it.
std::vector<float> random_sheet_soup(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> soup;
    const int n = 20 + static_cast<int>(random() % 40);
    const float size = 0.2f + 0.6f * unit(random);
    const float cx = n * 0.5f, cy = n * 0.5f, radius = n * (0.25f + 0.25f * unit(random));
    const auto corner = [&](int i, int j, float* p) {
        std::mt19937 local(seed * 7919u + static_cast<uint32_t>(i * 1000 + j));
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
        p[0] = (static_cast<float>(i) + jitter(local)) * size;
        p[1] = (static_cast<float>(j) + jitter(local)) * size;
        p[2] = 1.0f + 0.5f * std::sin(static_cast<float>(i + j));
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float wobble = 1.0f + 0.3f * std::sin(static_cast<float>(3 * i + 5 * j) * 0.37f);
            if (std::hypot(static_cast<float>(i) - cx, static_cast<float>(j) - cy) > radius * wobble)
                continue;
            float a[3], b[3], c[3], d[3];
            corner(i, j, a), corner(i + 1, j, b), corner(i + 1, j + 1, c), corner(i, j + 1, d);
            for (const float* p : {a, b, c, a, c, d}) soup.insert(soup.end(), p, p + 3);
        }
    }
    for (int k = 0; k < 3; ++k) {
        const float x0 = unit(random) * n * size, y0 = unit(random) * n * size;
        const float x1 = unit(random) * n * size, y1 = unit(random) * n * size;
        for (const float v : {x0, y0, 0.5f, x1, y1, 0.5f, x1 + 0.05f, y1 + 0.07f, 2.0f}) soup.push_back(v);
    }
    const float bx = n * size + 1.0f + 3.0f * unit(random), by = 3.0f * unit(random);
    append_box_soup(soup, bx, by, 0.0f, bx + 1.0f + 4.0f * unit(random), by + 0.5f + 4.0f * unit(random),
                    2.0f);
    return soup;
}

}  // namespace

namespace {

using PlainFootprint = std::vector<uint8_t> (*)(const ModelGeometry&, float, int32_t, int32_t);

// On random shapes, each turned by its own angle, at each cell size, the footprint variant matches its
// plain computation cell by cell for every thread count.
void expect_plain_result_for_any_thread_count(bool outline, uint32_t degrees_per_seed,
                                              const std::vector<float>& cells, PlainFootprint plain) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        ModelGeometry model;
        build(model, random_sheet_soup(seed));
        model.set_angle(static_cast<int32_t>(seed * degrees_per_seed % 360));
        for (const float cell : cells) {
            std::vector<uint8_t> reference;
            for (const int threads : {1, 2, 3, 8}) {
                int32_t width = 0, height = 0;
                std::vector<uint8_t> bits;
                model.footprint_bitmap(cell, width, height, bits, outline, threads);
                ASSERT_GT(width, 0);
                if (reference.empty()) {
                    reference = plain(model, cell, width, height);
                    ASSERT_GT(set_bit_count(reference), 0);
                }
                EXPECT_EQ(bits, reference) << "seed " << seed << " cell " << cell << " threads " << threads;
                model.footprint_width = -1;  // computed afresh for the next count
            }
        }
    }
}

}  // namespace

// The outline footprint passes over sides already inside the extents and splits its triangles among
// threads; on random shapes, turned and at several cell sizes, it matches the plain walk of every side
// cell by cell for every thread count.
TEST(Footprint, OutlineMatchesThePlainWalkOfEverySideForAnyThreadCount) {
    expect_plain_result_for_any_thread_count(true, 37, {0.13f, 0.4f, 1.0f}, plain_outline);
}

namespace {

// The filled footprint the plain way: every side of every triangle sampled three times per row it
// crosses (rounded half up, in the fill's own float steps), each row's span between the samples filled.
std::vector<uint8_t> plain_fill(const ModelGeometry& model, float cell_size, int32_t width, int32_t height) {
    const float e = 1.0f / cell_size;
    const float c = std::cos(-model.rotation), s = std::sin(-model.rotation);
    std::vector<uint8_t> bits(static_cast<size_t>((int64_t{width} * height + 7) / 8), 0);
    for (const MeshTriangle& triangle : model.triangles) {
        float xy[6];
        triangle_cell_corners(model, triangle, c, s, e, xy);
        std::vector<int32_t> low(static_cast<size_t>(height), width - 1),
            high(static_cast<size_t>(height), 0);
        for (int side = 0; side < 3; ++side) {
            const float x0 = xy[2 * side], y0 = xy[2 * side + 1];
            const float x1 = xy[(2 * side + 2) % 6], y1 = xy[(2 * side + 3) % 6];
            const int64_t n = 3 * static_cast<int64_t>(std::fabs(y0 - y1) + 1.0f);
            const float step = 1.0f / static_cast<float>(n);
            for (int64_t j = 0; j <= n; ++j) {
                const float b = static_cast<float>(j) * step;
                const int32_t row = static_cast<int32_t>(b * y1 + 0.5f + (1.0f - b) * y0);
                if (row < 0 || row >= height) continue;
                const int32_t column = static_cast<int32_t>(b * x1 + 0.5f + (1.0f - b) * x0);
                low[row] = std::min(low[row], column);
                high[row] = std::max(high[row], column);
            }
        }
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = std::max(low[row], 0); column <= std::min(high[row], width - 1); ++column) {
                const int64_t index = int64_t{row} * width + column;
                bits[static_cast<size_t>(index / 8)] |= static_cast<uint8_t>(1u << (index % 8));
            }
        }
    }
    return bits;
}

}  // namespace

// The filled footprint sets a triangle within one cell directly and splits its triangles among threads;
// on random shapes of triangles smaller and larger than a cell, turned, it matches the plain sampling of
// every side cell by cell for every thread count.
TEST(Footprint, FilledMatchesThePlainSamplingOfEverySideForAnyThreadCount) {
    expect_plain_result_for_any_thread_count(false, 53, {0.13f, 0.4f, 1.0f, 3.0f}, plain_fill);
}
