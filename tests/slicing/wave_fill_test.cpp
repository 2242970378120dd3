/*
 * Tests fill_wave_lines, which writes horizontal infill lines into a RegionPathMap keyed by region
 * id, and smooth_polyline. WaveFixture sets up a 16 by 10 grid whose field marks every cell inside
 * and whose regions are all 3, so its fill collects every line in out[3] with owner key 7. The
 * tests check how many lines are made, their alternating direction, the y of each column against a
 * wave table, the points where lines cross the field's sign change, bounds under degenerate
 * spacings and patterns, and the sort key set by the stack flag.
 */
#include "slicing/wave_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 10;

struct WaveFixture {
    ModelGeometry model;
    std::vector<float> field = std::vector<float>(kWidth * kHeight, -1.0f);  // all inside
    std::vector<int> regions = std::vector<int>(kWidth * kHeight, 3);
    RegionPathMap out;

    // Returns a reference into out, so each case uses a fresh fixture instead of filling the same
    // map twice.
    std::vector<ToolPath>& fill(int spacing, int pattern, float phase, int y0 = 0, int y1 = kHeight - 1) {
        fill_wave_lines(model, 7, field, kWidth, 0.0f, spacing, 0, kWidth - 1, y0, y1, regions, out, pattern,
                        false, phase);
        return out[3];
    }
};

}  // namespace

TEST(WaveFillTest, OffsetsFollowTheTable) {
    struct Case {
        const char* name;
        int spacing, pattern;
        float phase;
        // Expected y of column x on a line with base row `base`, odd or even line.
        float (*expected)(int x, int base, bool odd);
    };
    const Case cases[] = {
        {"spacing 2, wave, phase 1: table 1 0 0 1, mirrored on even lines", 2, 0, 1.0f,
         [](int x, int base, bool odd) {
             // Odd lines add the table to the base row, and even lines take base + 1 minus it, so
             // neighbouring lines are mirror images.
             const int table[4] = {1, 0, 0, 1};
             return odd ? float(base + table[x % 4]) : float(base + 1 - table[x % 4]);
         }},
        {"phase 0: flat at half a spacing", 3, 0, 0.0f,
         [](int, int base, bool odd) { return odd ? base + 1.0f : base + 2.0f - 1.0f; }},
        {"straight pattern: on the base rows", 3, 1, 1.0f, [](int, int base, bool) { return float(base); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveFixture f;
        const std::vector<ToolPath>& paths = f.fill(c.spacing, c.pattern, c.phase);
        // Lines lie 2·h rows apart with h = spacing - 1. At spacing 2 (h = 1) that gives rows 0,
        // 2, 4, 6, 8, so 9 / 2 + 1 = 5 lines. At spacing 3 (h = 2) it gives rows 0, 4, 8, so 3
        // lines.
        const int h = c.spacing - 1;
        ASSERT_EQ(paths.size(), static_cast<size_t>((kHeight - 1) / (2 * h) + 1));
        for (size_t k = 0; k < paths.size(); ++k) {
            const ToolPath& path = paths[k];
            EXPECT_EQ(path.type, PathType::SparseInfill);
            EXPECT_EQ(path.owner_key, 7);
            EXPECT_EQ(path.region_id, 3);
            const int base = static_cast<int>(k) * 2 * h;
            const bool odd = k % 2 == 1;
            // Lines alternate direction: odd lines left to right.
            EXPECT_EQ(path.points[0] < path.points[path.points.size() - 2], odd);
            // Starts at the second point, so each line's first point is left unchecked.
            for (size_t i = 2; i + 1 < path.points.size(); i += 2) {
                const int x = static_cast<int>(path.points[i]);
                EXPECT_FLOAT_EQ(path.points[i + 1], c.expected(x, base, odd)) << "column " << x;
            }
        }
    }
}

TEST(WaveFillTest, StretchesEnterAndLeaveAtCrossings) {
    WaveFixture f;
    for (int y = 0; y < kHeight; ++y) {
        // The field is 1 in columns 0..3 and -1 from column 4 on, and the lines are expected to
        // cross midway, at 3.5.
        for (int x = 0; x < kWidth; ++x) f.field[x + y * kWidth] = x < 4 ? 1.0f : -1.0f;  // inside from x = 4
    }
    const std::vector<ToolPath>& paths = f.fill(2, 1, 1.0f);
    ASSERT_FALSE(paths.empty());
    for (const ToolPath& path : paths) {
        const float first = path.points[0], last = path.points[path.points.size() - 2];
        const bool odd = first < last;
        // Odd lines enter at the crossing 3.5; even lines end there (exit point); the other end is the
        // last sampled column without an exit point.
        EXPECT_FLOAT_EQ(odd ? first : last, 3.5f);
        EXPECT_FLOAT_EQ(odd ? last : first, kWidth - 1.0f);
    }
}

TEST(WaveFillTest, TableEdgesAndOneRowBoxes) {
    for (const int pattern : {-1, 0, 1}) {
        for (const int spacing : {-3, 0, 1, 2, 3}) {
            for (const int row : {0, 1, kHeight - 1}) {
                SCOPED_TRACE(testing::Message()
                             << "pattern " << pattern << " spacing " << spacing << " row " << row);
                WaveFixture f;
                // Uses infill_st_oct_rnd as it stands, so the fill also runs with that model
                // setting changed.
                f.model.infill_st_oct_rnd = 2;
                // One-row boxes with spacings at or below 1, and an out-of-range pattern, must
                // still give finite points no more than 3 rows from the box row.
                const std::vector<ToolPath>& paths = f.fill(spacing, pattern, -0.5f, row, row);
                for (const ToolPath& path : paths) {
                    for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                        EXPECT_TRUE(std::isfinite(path.points[i]) && std::isfinite(path.points[i + 1]));
                        EXPECT_GE(path.points[i + 1], row - 3.0f);
                        EXPECT_LE(path.points[i + 1], row + 3.0f);
                    }
                }
            }
        }
    }
    // A box outside the grid or grids shorter than their size fill nothing.
    WaveFixture f;
    // The box spans x 20..30, which lies beyond a width of 16.
    fill_wave_lines(f.model, 0, f.field, kWidth, 0.0f, 2, 20, 30, 0, 3, f.regions, f.out, 0, false, 1.0f);
    // A 5-value field is too short for a 16-column, 10-row box.
    fill_wave_lines(f.model, 0, std::vector<float>(5, -1.0f), kWidth, 0.0f, 2, 0, 9, 0, 9, f.regions, f.out,
                    0, false, 1.0f);
    EXPECT_TRUE(f.out.empty());
}

TEST(WaveFillTest, StackFlagSetsSortKey) {
    WaveFixture f;
    // Passing true for the stack flag must give every line a sort key of 1.
    fill_wave_lines(f.model, 0, f.field, kWidth, 0.0f, 2, 0, kWidth - 1, 0, 3, f.regions, f.out, 1, true,
                    1.0f);
    ASSERT_FALSE(f.out[3].empty());
    for (const ToolPath& path : f.out[3]) EXPECT_EQ(path.sort_key, 1.0f);
}

TEST(WaveFillTest, SmoothPolyline) {
    // A two-point line has no inner corner, so it comes back unchanged.
    std::vector<float> two = {0, 0, 1, 1};
    smooth_polyline(two);
    EXPECT_EQ(two, (std::vector<float>{0, 0, 1, 1}));

    std::vector<float> corner = {0, 0, 10, 0, 10, 10};
    smooth_polyline(corner);
    ASSERT_EQ(corner.size(), 10u);  // 3 (n - 2) + 2 points
    EXPECT_EQ(corner[0], 0.0f);
    EXPECT_EQ(corner[1], 0.0f);
    EXPECT_FLOAT_EQ(corner[2], 6.0f);  // Q1 = 0.6 P + 0.4 A
    EXPECT_FLOAT_EQ(corner[3], 0.0f);
    // The moved corner's x is 0.5·10 + 0.25·(6 + 10) = 9.
    EXPECT_FLOAT_EQ(corner[4], 0.5f * 10.0f + 0.25f * (6.0f + 10.0f));
    EXPECT_FLOAT_EQ(corner[7], 4.0f);  // Q2 = 0.6 P + 0.4 B
    EXPECT_EQ(corner[8], 10.0f);
    EXPECT_EQ(corner[9], 10.0f);
}
