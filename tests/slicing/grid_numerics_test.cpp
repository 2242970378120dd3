#include "slicing/grid_numerics.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "slicing/internal/half_sampling.h"

namespace {

constexpr float kFar = 1e6f;

// A W x H grid of vectors with seeds (offset 0, 0) at the given cells and kFar elsewhere.
struct VectorField {
    int width, height;
    std::vector<float> u, v;
    VectorField(int w, int h, const std::vector<std::pair<int, int>>& seeds)
        : width(w), height(h), u(w * h, kFar), v(w * h, kFar) {
        for (auto [x, y] : seeds) u[x + y * w] = v[x + y * w] = 0.0f;
    }
    float length(int x, int y) const { return std::hypot(u[x + y * width], v[x + y * width]); }
};

// The transform exactly as described cell by cell: each candidate (neighbour's vector plus the offset)
// replaces the cell's vector when strictly shorter, in the order listed.
void reference_transform(std::vector<float>& u, std::vector<float>& v, int w, int x0, int x1, int y0,
                         int y1) {
    auto offer = [&](int x, int y, int nx, int ny, float du, float dv) {
        const size_t i = x + y * w, n = nx + ny * w;
        const float cu = u[n] + du, cv = v[n] + dv;
        if (u[i] * u[i] + v[i] * v[i] > cu * cu + cv * cv) {
            u[i] = cu;
            v[i] = cv;
        }
    };
    for (int y = y0 + 1; y <= y1; ++y) {
        for (int x = x0 + 1; x <= x1 - 1; ++x) {
            offer(x, y, x - 1, y - 1, -1, -1);
            offer(x, y, x, y - 1, 0, -1);
            offer(x, y, x + 1, y - 1, 1, -1);
            offer(x, y, x - 1, y, -1, 0);
        }
        for (int x = x1 - 1; x >= x0; --x) offer(x, y, x + 1, y, 1, 0);
    }
    for (int y = y1 - 1; y >= y0; --y) {
        for (int x = x1 - 1; x >= x0 + 1; --x) {
            offer(x, y, x + 1, y, 1, 0);
            offer(x, y, x - 1, y + 1, -1, 1);
            offer(x, y, x, y + 1, 0, 1);
            offer(x, y, x + 1, y + 1, 1, 1);
        }
        for (int x = x0 + 1; x <= x1; ++x) offer(x, y, x - 1, y, -1, 0);
    }
}

}  // namespace

TEST(SampleBilinear, InterpolatesInsideAndFallsBackToCellZero) {
    // 3 x 2 grid: value = 10 x + 100 y + 1.
    const std::vector<float> grid = {1, 11, 21, 101, 111, 121};
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, 0.5f, 0.5f), 56.0f);
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, 1.25f, 0.0f), 13.5f);
    // x = W - 1 has no right neighbour: cell 0, not the edge value.
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, 2.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, 0.0f, 1.0f), 1.0f);
    // Between -1 and 0 the first column extrapolates linearly.
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, -0.5f, 0.5f), 46.0f);
    EXPECT_FLOAT_EQ(sample_bilinear(grid, 3, 2, NAN, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(sample_bilinear({}, 3, 2, 0.5f, 0.5f), 0.0f);
    // A grid shorter than W x H is sampled only where cells exist.
    EXPECT_FLOAT_EQ(sample_bilinear(std::vector<float>{1, 11, 21}, 3, 2, 0.5f, 0.5f), 1.0f);
}

TEST(SampleBilinear, HalfGridExtrapolatesFromColumnsZeroAndOne) {
    // 2 x 3 half grid: value = x + 2 y.
    std::vector<half> grid;
    for (float f : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) grid.push_back(half(f));
    EXPECT_FLOAT_EQ(sample_bilinear_half(grid, 2, 3, -0.5f, 1.5f), 2.5f);
    EXPECT_FLOAT_EQ(sample_bilinear_half(grid, 2, 3, 0.5f, 0.5f), 1.5f);
    EXPECT_FLOAT_EQ(sample_bilinear_half(grid, 2, 3, 1.0f, 0.5f), 0.0f);
}

TEST(SampleBilinear, GridsOfOneColumnOrRowGiveCellZero) {
    // Coordinates in (-1, 0) have no second column or row to interpolate with; nothing past the grid is
    // read.
    const std::vector<float> column{5.0f, 6.0f, 7.0f};
    EXPECT_EQ(sample_bilinear(column, 1, 3, -0.5f, 1.5f), 5.0f);
    EXPECT_EQ(sample_bilinear(column, 3, 1, 0.5f, -0.5f), 5.0f);
    const std::vector<half> halves{half(5.0f), half(6.0f), half(7.0f)};
    EXPECT_EQ(sample_bilinear_half(halves, 1, 3, -0.5f, 1.5f), 5.0f);
    EXPECT_EQ(sample_bilinear_half(halves, 3, 1, 0.5f, -0.5f), 5.0f);
}

TEST(SampleBilinear, HalfValueIsTheExactConversionOfEveryHalf) {
    for (uint32_t bits = 0; bits <= 0xffffu; ++bits) {
        const half value = half::from_bits(static_cast<uint16_t>(bits));
        const float expected = static_cast<float>(value);
        EXPECT_EQ(std::bit_cast<uint32_t>(half_value(value)), std::bit_cast<uint32_t>(expected)) << bits;
    }
}

TEST(SampleBilinear, FourFloatsToHalvesEqualTheOneByOneConversion) {
    // Bit patterns spread over all floats, every half's own float with random low bits (each side of
    // every rounding step), and the edges of the zero, subnormal, normal, infinite and NaN ranges.
    std::vector<uint32_t> patterns;
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 7919)
        patterns.push_back(static_cast<uint32_t>(bits));
    std::mt19937 random(11);
    for (uint32_t h = 0; h <= 0xffffu; ++h) {
        const uint32_t sign = (h & 0x8000u) << 16, rest = (h & 0x7fffu) << 13;
        patterns.push_back(sign | (rest + (112u << 23)));
        patterns.push_back(sign | (rest + (112u << 23)) | (random() & 0x1fffu));
    }
    for (const uint32_t edge : {0x33800000u, 0x38800000u, 0x47800000u, 0x7f800000u, 0x477fe000u})
        for (uint32_t sign : {0u, 0x80000000u})
            for (uint32_t d = 0; d < 3; ++d) {
                patterns.push_back(sign | (edge + d));
                patterns.push_back(sign | (edge - 1 - d));
            }
    while (patterns.size() % 4 != 0) patterns.push_back(0x7fc00001u);
    size_t wrong = 0;
    for (size_t i = 0; i < patterns.size(); i += 4) {
        Float4 in;
        std::memcpy(&in, patterns.data() + i, sizeof in);
        Float4 values;
        half halves[4];
        store_halves4(floats_to_halves4(in, values), halves);
        for (int k = 0; k < 4; ++k) {
            const half expected(std::bit_cast<float>(patterns[i + k]));
            const float expected_value = static_cast<float>(expected);
            if (halves[k].bits() == expected.bits() &&
                std::bit_cast<uint32_t>(values[k]) == std::bit_cast<uint32_t>(expected_value))
                continue;
            if (++wrong <= 5) ADD_FAILURE() << std::hex << patterns[i + k] << " gives " << halves[k].bits();
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(SampleBilinear, FourInt16ValuesWidenWithTheirSigns) {
    const int16_t values[8] = {-32768, -1, 0, 1, 32767, 255, -256, 7};
    for (int first = 0; first <= 4; ++first) {
        const Mask4 wide = load_int16x4(values + first);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(wide[k], values[first + k]);
    }
}

TEST(SampleBilinear, PairSamplerEqualsTwoHalfSamples) {
    // Random grids (some shorter than W x H, some empty) and points inside, on and beyond the edges.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f), unit(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + static_cast<int>(random() % 12), h = 1 + static_cast<int>(random() % 12);
        auto grid_of = [&](size_t cells) {
            std::vector<half> grid(cells);
            // Mostly normal halves; now and then a subnormal, a zero, an infinity or a NaN.
            const float specials[] = {1e-6f, -0.0f, INFINITY, NAN};
            for (half& cell : grid) cell = half(random() % 40 == 0 ? specials[random() % 4] : value(random));
            return grid;
        };
        const size_t full = static_cast<size_t>(w) * h;
        const std::vector<half> first = grid_of(trial % 7 == 0 ? full / 2 : full);
        const std::vector<half> second = grid_of(trial % 11 == 0 ? 0 : full);
        const HalfGridPairSampler sampler(first, second, w, h);
        for (int k = 0; k < 50; ++k) {
            float x = unit(random) * (w + 2) - 1.5f, y = unit(random) * (h + 2) - 1.5f;
            if (k == 0) x = NAN;
            if (k == 1) y = static_cast<float>(h - 1);
            float a = 0.0f, b = 0.0f;
            sampler.sample(x, y, a, b);
            const float expected_a = sample_bilinear_half(first, w, h, x, y);
            const float expected_b = sample_bilinear_half(second, w, h, x, y);
            EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(expected_a));
            EXPECT_EQ(std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(expected_b));
        }
    }
}

TEST(RefineParabolicPeak, MatchesTheDesignCases) {
    float offset = 99, value = 99;
    EXPECT_FLOAT_EQ(refine_parabolic_peak(1, 0, 1, offset, value), 2.0f);
    EXPECT_FLOAT_EQ(offset, 0.0f);
    EXPECT_FLOAT_EQ(value, 0.0f);

    EXPECT_FLOAT_EQ(refine_parabolic_peak(3, 0, 1, offset, value), 4.0f);
    EXPECT_FLOAT_EQ(value, -0.875f);
    const double t = 0.25;
    EXPECT_FLOAT_EQ(offset, 0.25f + static_cast<float>(((1.97322 * t - 2.8263) * t + 0.92152) * t));

    offset = value = 99;
    EXPECT_FLOAT_EQ(refine_parabolic_peak(1, 2, 1, offset, value), -2.0f);
    EXPECT_EQ(offset, 99.0f);
    EXPECT_EQ(value, 99.0f);

    // An offset beyond half a cell is written plain and the value is left alone.
    EXPECT_FLOAT_EQ(refine_parabolic_peak(10, 1, 0, offset, value), 8.0f);
    EXPECT_FLOAT_EQ(offset, 0.625f);
    EXPECT_EQ(value, 99.0f);
}

TEST(NearestNonzeroCell, FirstOfEqualsAbsoluteValueAndOutsideWindows) {
    // 5 x 3 grid with labels 7 at (1, 1) and -4 at (3, 1).
    std::vector<int> grid(15, 0);
    grid[1 + 5] = 7;
    grid[3 + 5] = -4;
    EXPECT_EQ(nearest_nonzero_cell(2.0f, 1.0f, grid, 5, 3, 3.0f), 7);  // equal distance: the left one
    EXPECT_EQ(nearest_nonzero_cell(3.2f, 1.0f, grid, 5, 3, 3.0f), 4);
    EXPECT_EQ(nearest_nonzero_cell(0.0f, 0.0f, grid, 5, 3, 0.0f), 7);   // window 0..1 x 0..1
    EXPECT_EQ(nearest_nonzero_cell(4.0f, 2.0f, grid, 5, 3, -1.0f), 0);  // window of one cell
    EXPECT_EQ(nearest_nonzero_cell(40.0f, 20.0f, grid, 5, 3, 3.0f), 0);
    EXPECT_EQ(nearest_nonzero_cell(-40.0f, -20.0f, grid, 5, 3, 3.0f), 0);
    EXPECT_EQ(nearest_nonzero_cell(NAN, 1.0f, grid, 5, 3, 3.0f), 0);
    EXPECT_EQ(nearest_nonzero_cell(3.5f, 1.0f, grid, 5, 3, 0.0f), 4);  // window 3..4 x 1..2
    EXPECT_EQ(nearest_nonzero_cell(4.5f, 1.0f, grid, 5, 3, 0.0f), 0);  // window 4..4 x 1..2
    EXPECT_EQ(nearest_nonzero_cell(1.0f, 1.0f, grid, 5, 3, 1e30f), 7);
}

TEST(DistanceTransform, MatchesNearestSeedAndKeepsTwoCorners) {
    const int w = 23, h = 17;
    const std::vector<std::pair<int, int>> seeds = {{3, 4}, {18, 12}, {11, 1}, {7, 15}};
    VectorField field(w, h, seeds);
    const float corner_u = 5.0f;
    field.u[0] = corner_u;  // corner (x0, y0) is never touched
    field.u[(h - 1) * w + (w - 1)] = corner_u;
    distance_transform(field.u, field.v, w, h, 0, w - 1, 0, h - 1);
    EXPECT_EQ(field.u[0], corner_u);
    EXPECT_EQ(field.u[(h - 1) * w + (w - 1)], corner_u);
    // The rectangle's first and last columns see only one horizontal sweep each, so they are left out.
    for (int y = 0; y < h; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            float best = 1e30f;
            for (auto [sx, sy] : seeds) best = std::min(best, std::hypot(float(sx - x), float(sy - y)));
            // The sequential transform is exact up to rare sub-cell errors.
            EXPECT_NEAR(field.length(x, y), best, 0.1f) << x << "," << y;
            // The vector points at a seed.
            const int tx = x + static_cast<int>(field.u[x + y * w]);
            const int ty = y + static_cast<int>(field.v[x + y * w]);
            EXPECT_EQ(field.u[tx + ty * w], 0.0f);
        }
    }
}

TEST(DistanceTransform, TouchesOnlyItsRectangleAndClipsToTheGrid) {
    const int w = 10, h = 8;
    VectorField field(w, h, {{4, 4}});
    distance_transform(field.u, field.v, w, h, 2, 6, 2, 6);
    EXPECT_EQ(field.u[1 + 4 * w], kFar);                          // left of the rectangle
    EXPECT_EQ(field.u[4 + 7 * w], kFar);                          // above it
    EXPECT_FLOAT_EQ(field.length(6, 2), std::hypot(2.0f, 2.0f));  // (x1, y0) is reached by the backward pass
    EXPECT_FLOAT_EQ(field.length(2, 6), std::hypot(2.0f, 2.0f));  // (x0, y1) by the forward pass

    VectorField whole(w, h, {{4, 4}});
    distance_transform(whole.u, whole.v, w, h, -50, 500, -50, 500);
    EXPECT_FLOAT_EQ(whole.length(9, 4), 5.0f);
    distance_transform(whole.u, whole.v, w, h, 5, 3, 0, 7);  // empty rectangle: nothing happens
    distance_transform(whole.u, whole.v, 0, h, 0, 9, 0, 7);
}

TEST(DistanceTransform, EqualsTheCellByCellOrderBitForBit) {
    // Seeds with sub-cell offsets on a coarse quarter-cell raster (so that many candidates tie), scattered
    // over grids of several shapes, transformed over rectangles down to one column or row.
    struct Case {
        int w, h, x0, x1, y0, y1;
    };
    const Case cases[] = {{61, 47, 0, 60, 0, 46},  {61, 47, 3, 57, 5, 40}, {40, 30, 7, 7, 0, 29},
                          {40, 30, 7, 8, 2, 27},   {40, 30, 7, 9, 2, 27},  {40, 30, 0, 39, 11, 11},
                          {9, 200, 0, 8, 0, 199},  {200, 9, 0, 199, 0, 8}, {301, 5, 0, 300, 0, 4},
                          {301, 64, 2, 298, 1, 62}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> quarter(-2, 2);
    for (const Case& c : cases) {
        for (int density : {3, 40, 400, 5000}) {
            std::vector<float> u(c.w * c.h, kFar), v(c.w * c.h, kFar);
            for (size_t i = 0; i < u.size(); ++i) {
                if (random() % density != 0) continue;
                u[i] = 0.25f * static_cast<float>(quarter(random));
                v[i] = 0.25f * static_cast<float>(quarter(random));
            }
            std::vector<float> ru = u, rv = v;
            reference_transform(ru, rv, c.w, c.x0, c.x1, c.y0, c.y1);
            distance_transform(u, v, c.w, c.h, c.x0, c.x1, c.y0, c.y1);
            EXPECT_EQ(std::memcmp(u.data(), ru.data(), u.size() * sizeof(float)), 0) << c.w << "x" << c.h;
            EXPECT_EQ(std::memcmp(v.data(), rv.data(), v.size() * sizeof(float)), 0) << c.w << "x" << c.h;
        }
    }
}

// Each row reported by the row-by-row form already holds its final vectors, and every row of the clipped
// rectangle is reported once, from the last to the first.
TEST(DistanceTransform, ReportsEachRowOnceWhenItIsFinal) {
    const int w = 37, h = 29;
    std::mt19937 random(13);
    std::uniform_int_distribution<int> quarter(-2, 2);
    for (const auto& [x0, x1, y0, y1] : {std::array<int, 4>{0, 36, 0, 28}, std::array<int, 4>{4, 30, 3, 3},
                                         std::array<int, 4>{-5, 50, 2, 40}, std::array<int, 4>{9, 8, 0, 5}}) {
        std::vector<float> u(w * h, kFar), v(w * h, kFar);
        for (size_t i = 0; i < u.size(); ++i) {
            if (random() % 30 != 0) continue;
            u[i] = 0.25f * static_cast<float>(quarter(random));
            v[i] = 0.25f * static_cast<float>(quarter(random));
        }
        std::vector<float> final_u = u, final_v = v;
        distance_transform(final_u, final_v, w, h, x0, x1, y0, y1);
        std::vector<int> reported;
        distance_transform_rows(u, v, w, h, x0, x1, y0, y1, [&](int y, const float* length_sq) {
            reported.push_back(y);
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(u[x + y * w], final_u[x + y * w]) << x << "," << y;
                ASSERT_EQ(v[x + y * w], final_v[x + y * w]) << x << "," << y;
            }
            // The squared lengths of the row's vectors, bit for bit.
            for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) {
                const float u_x = u[x + y * w], v_x = v[x + y * w];
                ASSERT_EQ(std::bit_cast<uint32_t>(length_sq[x]),
                          std::bit_cast<uint32_t>(u_x * u_x + v_x * v_x))
                    << x << "," << y;
            }
        });
        std::vector<int> expected;
        if (x0 <= x1)
            for (int y = std::min(y1, h - 1); y >= std::max(y0, 0); --y) expected.push_back(y);
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(u, final_u);
        EXPECT_EQ(v, final_v);
    }
}

TEST(FloodFillRelabel, RunBetweenBorderCellsGivesTheDesignShares) {
    struct Case {
        int border;
        float share;
    };
    for (const Case& c : {Case{-1, 1.0f}, Case{0, 0.5f}, Case{3, 0.0f}}) {
        std::vector<int> grid = {c.border, 5, 5, 5, c.border};
        std::vector<RowSpan> spans;
        EXPECT_FLOAT_EQ(flood_fill_relabel(2, 0, grid, 9, 5, 1, 0, 4, 0, 0, spans), c.share) << c.border;
        EXPECT_EQ(grid, (std::vector<int>{c.border, 9, 9, 9, c.border}));
        EXPECT_EQ(spans, (std::vector<RowSpan>{{0, 1, 3}}));
    }
}

TEST(FloodFillRelabel, FillsOneFourConnectedAreaOnly) {
    // A U-shaped area of label 1 and a separate cell of label 1 at (1, 4).
    const int w = 5, h = 5;
    std::vector<int> grid = {
        1, 0, 0, 0, 1,  // y = 0
        1, 0, 1, 0, 1,  // y = 1
        1, 1, 1, 1, 1,  // y = 2
        0, 0, 0, 0, 0,  // y = 3
        0, 1, 0, 0, 0,  // y = 4
    };
    std::vector<int> expected = grid;
    for (int i = 0; i < 15; ++i) expected[i] = grid[i] == 1 ? 2 : grid[i];
    std::vector<RowSpan> spans;
    flood_fill_relabel(2, 2, grid, 2, w, h, 0, w - 1, 0, h - 1, spans);
    EXPECT_EQ(grid, expected);
    int filled = 0;
    for (const RowSpan& s : spans) filled += s.x_last - s.x_first + 1;
    EXPECT_EQ(filled, 10);
}

TEST(FloodFillRelabel, AreaConnectedOnlyThroughTheLastColumnIsFilled) {
    // A one-cell-wide column at the window's right edge.
    const int w = 3, h = 4;
    std::vector<int> grid(w * h, 0);
    for (int y = 0; y < h; ++y) grid[2 + y * w] = -1;
    std::vector<RowSpan> spans;
    flood_fill_relabel(2, 0, grid, 4, w, h, 0, w - 1, 0, h - 1, spans);
    for (int y = 0; y < h; ++y) EXPECT_EQ(grid[2 + y * w], 4) << y;
    EXPECT_EQ(spans.size(), 4u);
}

TEST(FloodFillRelabel, SameLabelOrSeedOutsideChangesNothingAndEnds) {
    std::vector<int> grid = {3, 3, 3, 3};
    const std::vector<int> before = grid;
    std::vector<RowSpan> spans;
    EXPECT_EQ(flood_fill_relabel(1, 1, grid, 3, 2, 2, 0, 1, 0, 1, spans), 0.0f);
    EXPECT_EQ(flood_fill_relabel(5, 1, grid, 7, 2, 2, 0, 1, 0, 1, spans), 0.0f);
    EXPECT_EQ(flood_fill_relabel(1, 1, grid, 7, 2, 2, 0, 0, 0, 1, spans), 0.0f);  // x outside window
    EXPECT_EQ(grid, before);
    EXPECT_TRUE(spans.empty());
    // A window larger than the grid is clipped to it.
    EXPECT_FLOAT_EQ(flood_fill_relabel(0, 0, grid, 7, 2, 2, -10, 10, -10, 10, spans), 0.0f);
    EXPECT_EQ(grid, (std::vector<int>{7, 7, 7, 7}));
}

TEST(CellEdgeCrossings, LinearKinkedAndFlatSides) {
    float at[2] = {-1, -1};
    ASSERT_EQ(cell_edge_crossings(0.5f, 0, 0, 1, 1, at), 1);
    EXPECT_FLOAT_EQ(at[0], 0.5f);
    EXPECT_EQ(cell_edge_crossings(0.5f, 1, 1, 1, 1, at), 0);
    // Straight line through all four samples: no kink, crossing at the linear position.
    ASSERT_EQ(cell_edge_crossings(0.0f, -1.5f, -0.5f, 0.5f, 1.5f, at), 1);
    EXPECT_FLOAT_EQ(at[0], 0.5f);
    // |x - 0.5| sampled at -1, 0, 1, 2: the side dips to 0 at 0.5 and both pieces reach level 0.25.
    ASSERT_EQ(cell_edge_crossings(0.25f, 1.5f, 0.5f, 0.5f, 1.5f, at), 2);
    EXPECT_FLOAT_EQ(at[0], 0.25f);
    EXPECT_FLOAT_EQ(at[1], 0.75f);
    // A level equal to the kink's value gives two crossings at the kink.
    ASSERT_EQ(cell_edge_crossings(0.0f, 1.5f, 0.5f, 0.5f, 1.5f, at), 2);
    EXPECT_FLOAT_EQ(at[0], 0.5f);
    EXPECT_FLOAT_EQ(at[1], 0.5f);
}

// Wherever the quick test rules crossings out, the crossing search finds none, whatever the fourth sample:
// samples of every scale, tiny ones (whose products underflow) and zeros among them. The test must also
// rule out most sides that lie clear of the level, or it would spare the seeding nothing.
TEST(CellEdgeCrossings, NoneWhereTheQuickTestRulesThemOut) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 5), exponent(-80, -40);
    auto sample = [&] {
        switch (kind(random)) {
            case 0:
                return 0.0f;
            case 1:
                return std::ldexp(unit(random), exponent(random));  // tiny, subnormal at times
            case 2:
                return unit(random) * 0.01f;
            default:
                return unit(random) * 3.0f;
        }
    };
    int ruled_out = 0, clear = 0;
    for (int trial = 0; trial < 400000; ++trial) {
        float s0 = sample(), s1 = sample(), s2 = sample();
        if (trial % 8 == 0) {
            // The kink can reach back exactly to s1 + (s1 - s0) = 0 when s2 is tiny beside s1.
            s0 = 2.0f * s1;
            s2 = std::copysign(std::ldexp(1.0f, exponent(random)), s1);
        }
        const bool quick = cell_side_surely_uncrossed(s0, s1, s2);
        ruled_out += quick ? 1 : 0;
        float at[2];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            const float s3 = k == 0 ? s2 : sample();
            const int count = cell_edge_crossings(0.0f, s0, s1, s2, s3, at);
            any = any || count > 0;
            ASSERT_FALSE(quick && count > 0) << s0 << " " << s1 << " " << s2 << " " << s3;
        }
        clear += (!any && std::fabs(s1) >= 1e-6f && std::fabs(s2) >= 1e-6f) ? 1 : 0;
    }
    EXPECT_GT(ruled_out, clear / 2);
    float at[2];
    EXPECT_EQ(cell_edge_crossings(0.0f, 2.0f, 1.0f, 0x1p-60f, 0.0f, at), 2);
    EXPECT_FALSE(cell_side_surely_uncrossed(2.0f, 1.0f, 0x1p-60f));
}

TEST(ReleaseContainer, GivesBackStorage) {
    std::vector<float> grid(1000, 1.0f);
    std::vector<bool> bits(1000, true);
    std::map<float, int> layers = {{1.0f, 1}};
    release_container(grid);
    release_container(bits);
    release_container(layers);
    EXPECT_EQ(grid.capacity(), 0u);
    EXPECT_TRUE(bits.empty());
    EXPECT_TRUE(layers.empty());
}
