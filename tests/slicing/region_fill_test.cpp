#include "slicing/region_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

using Shape = std::function<float(float x, float y)>;  // signed distance (cells), negative inside

// Signed distance (max norm) of the box [ax, bx] x [ay, by].
float box_distance(float x, float y, float ax, float bx, float ay, float by) {
    return std::max(std::max(ax - x, x - bx), std::max(ay - y, y - by));
}

struct Raster {
    int width, height;
    std::vector<float> field;
    std::vector<int> regions;

    Raster(int w, int h, const Shape& shape) : width(w), height(h), field(w * h), regions(w * h, 0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                field[x + y * w] = shape(static_cast<float>(x), static_cast<float>(y));
                regions[x + y * w] = field[x + y * w] <= 0.0f ? 4 : 0;
            }
        }
    }
};

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::vector<ToolPath> all_paths(const RegionPathMap& out) {
    std::vector<ToolPath> paths;
    for (const auto& entry : out) paths.insert(paths.end(), entry.second.begin(), entry.second.end());
    return paths;
}

// Checks that the solid fill of `shape` stays inside it, puts one line on every inside row (or column
// when transposed) and leaves no point of the shape farther than one line from a line.
void check_coverage(const Shape& shape, bool transpose) {
    Raster raster(24, 24, shape);
    ModelGeometry model;
    RegionPathMap out;
    out[0];
    out[4];
    fill_region(model, 1, transpose, raster.field, 24, 24, 0.0f, 1, 0, 23, 0, 23, raster.regions, out, 0,
                false, 1.0f);
    const std::vector<ToolPath> paths = all_paths(out);
    ASSERT_FALSE(paths.empty());
    std::set<int> lines;
    for (const ToolPath& path : paths) {
        EXPECT_EQ(path.type, PathType::Solid);
        EXPECT_EQ(path.region_id, 4);
        for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
            const float x = path.points[i], y = path.points[i + 1];
            EXPECT_LE(shape(x, y), 0.01f) << "point outside at " << x << ", " << y;
            lines.insert(static_cast<int>(std::lround(transpose ? x : y)));
            if (i + 3 < path.points.size()) {
                const float mx = 0.5f * (x + path.points[i + 2]), my = 0.5f * (y + path.points[i + 3]);
                EXPECT_LE(shape(mx, my), 0.01f) << "segment leaves the shape at " << mx << ", " << my;
            }
        }
    }
    std::set<int> inside_lines;
    for (int k = 0; k < 24; ++k) {
        for (int j = 0; j < 24; ++j) {
            if (shape(transpose ? k : j, transpose ? j : k) <= 0.0f) inside_lines.insert(k);
        }
    }
    EXPECT_EQ(lines, inside_lines) << "one line per inside row, spacing 1";

    // Raster check: every sample of the shape lies within one line width of a line (no uncovered strip
    // wider than a line), and within half a line away from the boundary.
    for (float y = 0.0f; y < 24.0f; y += 0.25f) {
        for (float x = 0.0f; x < 24.0f; x += 0.25f) {
            const float depth = -shape(x, y);
            if (depth < 0.0f) continue;
            float nearest = 1e9f;
            for (const ToolPath& path : paths) {
                for (size_t i = 0; i + 3 < path.points.size(); i += 2) {
                    nearest = std::min(nearest, segment_distance(x, y, path.points[i], path.points[i + 1],
                                                                 path.points[i + 2], path.points[i + 3]));
                }
            }
            EXPECT_LE(nearest, depth >= 1.0f ? 0.501f : 1.0f) << "uncovered at " << x << ", " << y;
        }
    }
}

const Shape kSquare = [](float x, float y) { return box_distance(x, y, 3.5f, 18.5f, 3.5f, 18.5f); };
const Shape kLShape = [](float x, float y) {
    return std::min(box_distance(x, y, 2.5f, 20.5f, 2.5f, 8.5f), box_distance(x, y, 2.5f, 8.5f, 2.5f, 20.5f));
};

}  // namespace

TEST(RegionFillTest, SolidFillCoversSquareAndLShape) {
    for (const bool transpose : {false, true}) {
        SCOPED_TRACE(transpose ? "transposed" : "along rows");
        check_coverage(kSquare, transpose);
        check_coverage(kLShape, transpose);
    }
}

TEST(RegionFillTest, RectangleGivesOneZigzagWithPulledTurns) {
    // Inside cells: columns 2..11, rows 1..4 (crossings half a cell outside them).
    Raster raster(16, 8, [](float x, float y) {
        return box_distance(x, y, 1.5f, 11.5f, 0.5f, 4.5f) < 0 ? -1.0f : 1.0f;
    });
    RegionPathMap out;
    fill_regions_solid(9, raster.field, 16, 0.0f, 0, 15, 0, 7, raster.regions, out);
    ASSERT_EQ(out[4].size(), 1u);
    const ToolPath& path = out[4][0];
    EXPECT_EQ(path.owner_key, 9);
    EXPECT_EQ(path.type, PathType::Solid);
    const std::vector<float> expected = {1.65f, 1, 11.35f, 1, 11.35f, 2, 1.65f, 2,
                                         1.65f, 3, 11.35f, 3, 11.35f, 4, 1.5f,  4};
    ASSERT_EQ(path.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(path.points[i], expected[i], 1e-5f) << i;
    // Every filled cell holds threshold + 1 afterwards.
    for (int y = 1; y <= 4; ++y) {
        for (int x = 2; x <= 11; ++x) EXPECT_EQ(raster.field[x + y * 16], 1.0f);
    }
}

TEST(RegionFillTest, SpansFarApartStartNewPolylinesAndNarrowSpansVanish) {
    struct Case {
        const char* name;
        std::vector<FillSpan> cells;  // inside runs: row, first column, last column (as floats)
        size_t paths;
    };
    const Case cases[] = {
        {"rows two apart", {{1, 2, 8}, {3, 2, 8}}, 2},
        {"turning ends 4 cells apart", {{1, 2, 8}, {2, 2, 12}}, 2},
        {"one row", {{1, 2, 8}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> field(16 * 6, 1.0f);
        std::vector<int> regions(16 * 6, 2);
        for (const FillSpan& run : c.cells) {
            for (int x = static_cast<int>(run.x0); x <= static_cast<int>(run.x1); ++x)
                field[x + run.row * 16] = -1.0f;
        }
        RegionPathMap out;
        fill_regions_solid(0, field, 16, 0.0f, 0, 15, 0, 5, regions, out);
        EXPECT_EQ(out[2].size(), c.paths);
    }
    // A single-row span: from x0 + 0.15 on an odd row; a span narrower than 0.25 cells gives nothing.
    std::vector<float> field(16 * 4, 1.0f);
    field[5 + 1 * 16] = -1.0f;
    std::vector<int> regions(16 * 4, 2);
    RegionPathMap out;
    fill_regions_solid(0, field, 16, 0.0f, 0, 15, 0, 3, regions, out);
    ASSERT_EQ(out[2].size(), 1u);
    EXPECT_EQ(out[2][0].points, (std::vector<float>{4.65f, 1, 5.5f, 1}));
    std::vector<float> sliver(16 * 4, 1.0f);
    sliver[5 + 16] = -0.1f;  // crossings 4.9 .. 5.1
    RegionPathMap none;
    fill_regions_solid(0, sliver, 16, 0.0f, 0, 15, 0, 3, regions, none);
    EXPECT_TRUE(none[2].empty());
}

// Areas lying only in the box's last column or last row are filled (as starting cells were once not
// taken from there); a region touching the last column ends exactly at the box edge.
TEST(RegionFillTest, LastRowAndColumnOfTheBoxAreFilled) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;  // inside cells (x, y)
    };
    const Case cases[] = {
        {"last column only", {{9, 2}, {9, 3}, {9, 4}}},
        {"last row only", {{3, 6}, {4, 6}, {5, 6}, {6, 6}}},
        {"last cell only", {{9, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> field(16 * 10, 1.0f);
        std::vector<int> regions(16 * 10, 5);
        for (const auto& [x, y] : c.cells) field[x + y * 16] = -1.0f;
        RegionPathMap out;
        fill_regions_solid(0, field, 16, 0.0f, 0, 9, 0, 6, regions, out);  // box: columns 0..9, rows 0..6
        EXPECT_FALSE(out[5].empty());
        for (const auto& [x, y] : c.cells) EXPECT_EQ(field[x + y * 16], 1.0f) << "cell " << x << ", " << y;
        for (const ToolPath& path : out[5]) {
            for (size_t i = 0; i < path.points.size(); i += 2) EXPECT_LE(path.points[i], 9.0f);
        }
    }
    // Box edge: the inside run 3..12 cut by a box ending at column 9 ends exactly at 9.
    std::vector<float> field(16 * 4, 1.0f);
    for (int x = 3; x <= 12; ++x) field[x + 16] = -1.0f;
    std::vector<FillSpan> spans;
    EXPECT_EQ(flood_fill_below(5, 1, 0, field, 16, 0.0f, 0, 9, 0, 3, spans), 1);
    EXPECT_EQ(spans[0], (FillSpan{1, 2.5f, 9.0f}));
    EXPECT_EQ(field[10 + 16], -1.0f);  // outside the box: untouched
}

TEST(RegionFillTest, FloodFillGuards) {
    std::vector<float> field(8 * 4, -1.0f);
    std::vector<FillSpan> spans;
    EXPECT_EQ(flood_fill_below(9, 1, 0, field, 8, 0.0f, 0, 7, 0, 3, spans), 0);    // start outside the box
    EXPECT_EQ(flood_fill_below(1, 1, 0, field, 8, 0.0f, 0, 20, 0, 20, spans), 4);  // box clipped to the grid
    EXPECT_EQ(flood_fill_below(1, 1, 0, field, 8, 0.0f, 0, 7, 0, 3, spans), 4);    // already filled
    EXPECT_EQ(flood_fill_below(0, 0, 0, field, 0, 0.0f, 0, 7, 0, 3, spans), 4);    // no width
}

TEST(RegionFillTest, TransposeLeavesTheCallersFieldAndRunsAlongColumns) {
    Raster raster(12, 12, kSquare);
    const std::vector<float> before = raster.field;
    ModelGeometry model;
    RegionPathMap out;
    out[4];
    fill_region(model, 1, true, raster.field, 12, 12, 0.0f, 0, 0, 11, 0, 11, raster.regions, out, 0, false,
                1.0f);
    EXPECT_EQ(raster.field, before);
    ASSERT_FALSE(out[4].empty());
    const ToolPath& path = out[4][0];
    EXPECT_EQ(path.points[0], path.points[2]);  // the first line runs along a column
    EXPECT_NE(path.points[1], path.points[3]);

    // Without the flag the caller's field is marked; wide spacing goes to the wave fill (type 8).
    RegionPathMap sparse;
    fill_region(model, 1, false, raster.field, 12, 12, 0.0f, 3, 0, 11, 0, 11, raster.regions, sparse, 1,
                false, 1.0f);
    ASSERT_FALSE(sparse[4].empty());
    EXPECT_EQ(sparse[4][0].type, PathType::SparseInfill);
    // Grids shorter than their size fill nothing.
    RegionPathMap nothing;
    std::vector<float> short_field(10, -1.0f);
    fill_region(model, 1, false, short_field, 12, 12, 0.0f, 1, 0, 11, 0, 11, raster.regions, nothing, 0,
                false, 1.0f);
    EXPECT_TRUE(nothing.empty());
}

TEST(RegionFillTest, TransposedFillIsTheRowFillOfTransposedGridsWhateverTheScratchHeld) {
    // Random blobs and boxes (some reaching outside the grid), solid and wave fills: the fill along the
    // columns must give the row fill of grids the test transposes itself, with the points turned back,
    // also when the kept scratch holds another call's larger grids (its cells outside the box are stale).
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ModelGeometry model;
    FillScratch scratch;
    scratch.field.assign(60 * 60, -3.0f);  // inside everywhere: a fill that read a stale cell would show it
    scratch.regions.assign(60 * 60, 9);
    size_t paths_seen = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int w = 6 + static_cast<int>(random() % 40), h = 6 + static_cast<int>(random() % 40);
        const float cx = unit(random) * w, cy = unit(random) * h, r = 2.0f + unit(random) * 12.0f;
        std::vector<float> field(static_cast<size_t>(w) * h);
        std::vector<int> regions(field.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float d = std::hypot(x - cx, y - cy) - r + unit(random) * 0.8f;
                field[x + y * w] = d;
                regions[x + y * w] = d <= 0.0f ? 1 + static_cast<int>(random() % 3) : 0;
            }
        }
        const int x0 = static_cast<int>(random() % 8) - 3, x1 = w - 4 + static_cast<int>(random() % 8);
        const int y0 = static_cast<int>(random() % 8) - 3, y1 = h - 4 + static_cast<int>(random() % 8);
        const int spacing = trial % 3 == 0 ? 1 : 2 + static_cast<int>(random() % 4);
        const int pattern = static_cast<int>(random() % 3) - 1;

        std::vector<float> field_t(field.size());
        std::vector<int> regions_t(field.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                field_t[y + x * h] = field[x + y * w];
                regions_t[y + x * h] = regions[x + y * w];
            }
        }
        RegionPathMap expected;
        fill_region(model, 3, false, field_t, h, w, 0.0f, spacing, y0, y1, x0, x1, regions_t, expected,
                    pattern, false, 0.7f);
        for (auto& [region, paths] : expected) {
            for (ToolPath& path : paths) {
                for (size_t i = 0; i + 1 < path.points.size(); i += 2)
                    std::swap(path.points[i], path.points[i + 1]);
            }
        }
        for (const bool kept : {false, true}) {
            const std::vector<float> before = field;
            RegionPathMap actual;
            fill_region(model, 3, true, field, w, h, 0.0f, spacing, x0, x1, y0, y1, regions, actual, pattern,
                        false, 0.7f, kept ? &scratch : nullptr);
            ASSERT_EQ(expected, actual) << "trial " << trial << (kept ? " with the kept scratch" : "");
            EXPECT_EQ(field, before);
        }
        paths_seen += all_paths(expected).size();
        if (trial % 4 == 3) {
            scratch.field.assign(60 * 60, -3.0f);
            scratch.regions.assign(60 * 60, 9);
        }
    }
    EXPECT_GT(paths_seen, 60u);
}
