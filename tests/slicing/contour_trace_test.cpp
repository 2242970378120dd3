#include "slicing/contour_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/packed_sampling.h"
#include "slicing/path_simplify.h"
#include "support/case_names.h"

namespace {

constexpr int kOs = 4;        // fine cells per coarse cell
constexpr float kFar = 1e6f;  // exclusion value that never blocks

// A traced grid with everything a call needs: W x H fine samples, a region grid with id 1 everywhere
// inside, an all-active tile mask and a model with plain seam settings.
struct Scene {
    int width, height;
    std::vector<float> grid;
    std::vector<int> regions;
    CoarseGrid mask;
    ModelGeometry model;
    Xsc32 random{1, 2, 3, 4, 0};

    Scene(int w, int h, const std::function<float(float, float)>& field) : width(w), height(h), grid(w * h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) grid[x + y * w] = field(static_cast<float>(x), static_cast<float>(y));
        }
        regions.assign((w / kOs) * (h / kOs), 1);
        mask.resize(w, h, 100, 1);
        model.oversampling = kOs;
        model.extrusion_width = 0.4f;
        model.seam_use_corners = 0;
        model.seam_gap_scaler = 0.0f;
        model.surface_inset_mm = 0.0f;
    }

    // Traces the whole grid at `level` and returns every stored path.
    std::vector<ToolPath> trace(float level, int shell = 1, float depth = 0.0f, float jitter = 0.0f,
                                bool gap = false, const UnsupportedPointCheck* check = nullptr,
                                float exclusion = kFar, float direction_x = 1.0f, float direction_y = 0.0f) {
        RegionPathMap out;
        const int stored = trace_contours(model, 7, grid, width, height, level, 0, width - 1, 0, height - 1,
                                          regions, out, depth, mask, shell, 1.0f, exclusion, direction_x,
                                          direction_y, random, jitter, gap, check);
        std::vector<ToolPath> paths;
        for (auto& [id, list] : out) paths.insert(paths.end(), list.begin(), list.end());
        EXPECT_EQ(stored, static_cast<int>(paths.size()));
        return paths;
    }
};

double twice_area(const ToolPath& path) {
    const size_t n = path.point_count();
    double area = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t j = (k + 1) % n;
        area += double(path.points[2 * k]) * path.points[2 * j + 1] -
                double(path.points[2 * j]) * path.points[2 * k + 1];
    }
    return area;
}

float gap_between_ends(const ToolPath& path) {
    const size_t n = path.point_count();
    return std::hypot(path.points[2 * n - 2] - path.points[0], path.points[2 * n - 1] - path.points[1]);
}

// True when two non-neighbouring segments of the closed polygon properly cross.
bool self_intersects(const ToolPath& path) {
    const size_t n = path.point_count();
    auto p = [&](size_t i) {
        return std::pair<double, double>(path.points[2 * (i % n)], path.points[2 * (i % n) + 1]);
    };
    auto side = [](std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
        return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
    };
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const auto a = p(i), b = p(i + 1), c = p(j), d = p(j + 1);
            if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
        }
    }
    return false;
}

float disc(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

}  // namespace

struct ShapeCase {
    const char* name;
    std::function<float(float, float)> field;
    int contours;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name << " (" << c.contours << " contours)";
}

class ContourShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ContourShapes, ContoursAreClosedCounterClockwiseAndOnTheLevel) {
    Scene scene(64, 64, GetParam().field);
    for (float level : {0.0f, -2.5f}) {
        const std::vector<ToolPath> paths = scene.trace(level);
        ASSERT_EQ(static_cast<int>(paths.size()), GetParam().contours) << "level " << level;
        for (const ToolPath& path : paths) {
            EXPECT_EQ(path.type, PathType::Loop);
            EXPECT_EQ(path.owner_key, 7);
            EXPECT_EQ(path.region_id, 1);
            EXPECT_EQ(path.sort_key, 1.0f);
            EXPECT_LT(gap_between_ends(path),
                      std::sqrt(2.01f));       // closed (shell 1 leaves out the closing segment)
            EXPECT_GT(twice_area(path), 0.0);  // counter-clockwise, holes included
            for (size_t k = 0; k < path.point_count(); ++k) {
                const float value =
                    sample_bilinear(scene.grid, 64, 64, path.points[2 * k], path.points[2 * k + 1]);
                EXPECT_NEAR(value, level, 0.05f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ContourShapes,
    ::testing::Values(
        ShapeCase{"disc", [](float x, float y) { return disc(x, y, 31.3f, 32.6f, 20.0f); }, 1},
        ShapeCase{"ring", [](float x, float y) { return std::fabs(disc(x, y, 32.2f, 31.7f, 18.0f)) - 8.0f; },
                  2},
        ShapeCase{"two_blobs",
                  [](float x, float y) {
                      return std::min(disc(x, y, 16.5f, 20.2f, 10.0f), disc(x, y, 45.1f, 40.3f, 12.0f));
                  },
                  2}),
    CaseNameFrom<&ShapeCase::name>{});

TEST(ContourTrace, ShapeTouchingTheGridBorderEndsAsOpenPathsInsideTheGrid) {
    // A disc over the left and lower border and a band along the top row: the walk must stop at the
    // outermost samples instead of reading beyond them.
    Scene scene(48, 40, [](float x, float y) {
        return std::min(
            {disc(x, y, 0.0f, 0.0f, 20.0f), std::fabs(y - 39.0f) - 1.5f, disc(x, y, 47.0f, 20.0f, 6.0f)});
    });
    for (int shell : {0, 1}) {
        const std::vector<ToolPath> paths = scene.trace(0.0f, shell, shell == 0 ? 1.0f : 0.0f, 0.1f, true);
        ASSERT_GE(paths.size(), 3u);
        for (const ToolPath& path : paths) {
            for (size_t k = 0; k < path.point_count(); ++k) {
                EXPECT_GE(path.points[2 * k], 0.0f);
                EXPECT_LE(path.points[2 * k], 47.0f);
                EXPECT_GE(path.points[2 * k + 1], 0.0f);
                EXPECT_LE(path.points[2 * k + 1], 39.0f);
            }
        }
    }
    // A grid that is inside everywhere but one sample in a corner: the hole's contour runs into the border.
    Scene corner(8, 8, [](float x, float y) { return x == 0 && y == 0 ? 1.0f : -1.0f; });
    const std::vector<ToolPath> open = corner.trace(0.0f, 0, 1.0f, 0.0f, true);
    for (const ToolPath& path : open) {
        for (float c : path.points) EXPECT_TRUE(c >= 0.0f && c <= 7.0f);
    }
}

TEST(ContourTrace, SingleInsideSampleGivesFourPointsBelowRightAboveLeft) {
    Scene scene(12, 12, [](float x, float y) { return x == 5 && y == 5 ? -1.0f : 1.0f; });
    scene.regions.assign(9, 0);
    scene.regions[1 + 1 * 3] = 4;  // coarse cell (1, 1) holds fine sample (5, 5)
    std::vector<ToolPath> paths = scene.trace(0.0f);
    ASSERT_EQ(paths.size(), 1u);
    const ToolPath& loop = paths[0];
    EXPECT_EQ(loop.region_id, 4);
    ASSERT_EQ(loop.point_count(), 4u);
    // The seam is the point seen from the centre in the preferred direction +x: the right one, then above,
    // left and below follow counter-clockwise.
    EXPECT_FLOAT_EQ(loop.points[0], 5.5f);
    EXPECT_FLOAT_EQ(loop.points[1], 5.0f);
    EXPECT_FLOAT_EQ(loop.points[2], 5.0f);
    EXPECT_FLOAT_EQ(loop.points[3], 5.5f);
    EXPECT_FLOAT_EQ(loop.points[4], 4.5f);
    EXPECT_FLOAT_EQ(loop.points[6], 5.0f);
    EXPECT_FLOAT_EQ(loop.points[7], 4.5f);

    // As the outermost perimeter it is closed with a fifth point equal to the first.
    paths = scene.trace(0.0f, 0, -1.0f);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].type, PathType::Perimeter);
    ASSERT_EQ(paths[0].point_count(), 5u);
    EXPECT_EQ(paths[0].points[8], paths[0].points[0]);
    EXPECT_EQ(paths[0].points[9], paths[0].points[1]);
}

TEST(ContourTrace, SaddleCellsNeverGiveACrossingFigure) {
    // Two inside samples on a diagonal make the cell between them a saddle; the pieces through it pair
    // each entry edge with the next crossing edge counter-clockwise, so no contour crosses itself.
    for (bool rising : {true, false}) {
        Scene scene(12, 12, [rising](float x, float y) {
            const bool inside =
                rising ? (x == 5 && y == 5) || (x == 6 && y == 6) : (x == 6 && y == 5) || (x == 5 && y == 6);
            return inside ? -1.0f : 1.0f;
        });
        const std::vector<ToolPath> paths = scene.trace(0.0f);
        ASSERT_FALSE(paths.empty());
        size_t points = 0;
        for (const ToolPath& path : paths) {
            points += path.point_count();
            EXPECT_GT(twice_area(path), 0.0);
            EXPECT_FALSE(self_intersects(path));
        }
        EXPECT_EQ(points, 8u);  // every one of the eight crossed edges is used once
    }
}

TEST(ContourTrace, SampleOnTheLevelCountsAsInside) {
    // A 4 x 4 block of samples exactly on the level is inside; just below it, outside.
    Scene scene(12, 12, [](float x, float y) { return x >= 4 && x <= 7 && y >= 4 && y <= 7 ? 0.5f : 1.0f; });
    EXPECT_EQ(scene.trace(0.5f).size(), 1u);
    EXPECT_EQ(scene.trace(0.4999f).size(), 0u);
}

TEST(ContourTrace, ExcludedEdgesEndAnOpenPathWithoutSeamOrder) {
    // A disc whose right half lies beyond the exclusion value: the contour stops where it meets it.
    Scene scene(48, 48, [](float x, float y) {
        return disc(x, y, 24.0f, 24.0f, 12.0f) + (x > 26.0f ? 100.0f : 0.0f);
    });
    const std::vector<ToolPath> paths = scene.trace(0.0f, 0, 1.0f, 0.0f, true, nullptr, 50.0f);
    ASSERT_FALSE(paths.empty());
    for (const ToolPath& path : paths) {
        EXPECT_GT(gap_between_ends(path), 2.0f);  // open: it never came back to its start
        EXPECT_EQ(path.anchor_x, 0.0f);           // no seam tuck on an open path
        EXPECT_EQ(path.anchor_y, 0.0f);
        for (size_t k = 0; k < path.point_count(); ++k) EXPECT_LE(path.points[2 * k], 27.0f);
    }
}

TEST(ContourTrace, RandomStateAdvancesOnlyForJitterAndRepeatsWithTheSeed) {
    auto field = [](float x, float y) {
        return std::min(disc(x, y, 15.0f, 15.0f, 8.0f), disc(x, y, 40.0f, 35.0f, 9.0f));
    };
    Scene scene(56, 56, field);
    const Xsc32 seed = scene.random;
    scene.trace(0.0f, 1, 0.0f, 0.0f);
    EXPECT_EQ(scene.random, seed);  // jitter 0, no corners: no draw

    const std::vector<ToolPath> first = scene.trace(0.0f, 1, 0.0f, 0.5f);
    Xsc32 expected = seed;
    expected.next();
    expected.next();
    EXPECT_EQ(scene.random, expected);  // one draw per closed contour

    scene.random = seed;
    const std::vector<ToolPath> again = scene.trace(0.0f, 1, 0.0f, 0.5f);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].points, first[i].points);

    scene.model.seam_use_corners = 1;
    scene.random = seed;
    scene.trace(0.0f, 1, 0.0f, 0.0f);
    EXPECT_EQ(scene.random, expected);  // with corners: one draw per closed contour even without jitter
}

TEST(ContourTrace, SeamFollowsTheDirectionAndKeepsOffFlaggedPoints) {
    // A square: with corners the seam is the corner farthest along the direction (+1, +1).
    Scene scene(40, 40, [](float x, float y) {
        return std::max(std::fabs(x - 20.0f), std::fabs(y - 20.0f)) - 10.5f;
    });
    scene.model.seam_use_corners = 1;
    std::vector<ToolPath> paths = scene.trace(0.0f, 1, 0.0f, 0.0f, false, nullptr, kFar, 1.0f, 1.0f);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NEAR(paths[0].points[0] + paths[0].points[1], 61.0f, 1.0f);

    // Flags on the right half (the layer below is high there, in coarse cells) push the seam off it.
    scene.model.seam_use_corners = 0;
    // (The check samples the path in the units it is traced in: fine cells here, as the scale is 1.)
    std::vector<half> below(40 * 40, half(0.0f)), above(40 * 40, half(-1.0f));
    for (int y = 0; y < 40; ++y) {
        for (int x = 24; x < 40; ++x) below[x + y * 40] = half(5.0f);
    }
    const UnsupportedPointCheck check{flag_unsupported_points, 1.0f, 2.0f, &below, &above, 40, 40, 1};
    paths = scene.trace(0.0f, 1, 0.0f, 0.0f, false, &check);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_LT(paths[0].points[0], 24.0f);
    EXPECT_TRUE(paths[0].unsupported.empty());  // the flags were only for choosing the seam
}

TEST(ContourTrace, SeamGapAndTuckOnTheOutermostPerimeter) {
    Scene scene(64, 64, [](float x, float y) { return disc(x, y, 32.0f, 32.0f, 20.0f); });
    // Gap scaler 0: closed, first and last point coincide.
    std::vector<ToolPath> paths = scene.trace(-2.0f, 0, -1.0f, 0.0f, true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(gap_between_ends(paths[0]), 0.0f);

    // Gap scaler 1: a gap of 2 G = 2 x pi/8 x os fine cells centred on the seam.
    scene.model.seam_gap_scaler = 1.0f;
    paths = scene.trace(-2.0f, 0, -1.0f, 0.0f, true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NEAR(gap_between_ends(paths[0]), 2 * 0.39269909f * kOs, 0.05f);

    // Seam tuck: a short move into the part at each end, stored in the anchor in fine cells.
    paths = scene.trace(-2.0f, 0, 1.0f, 0.0f, true);
    ASSERT_EQ(paths.size(), 1u);
    const ToolPath& perimeter = paths[0];
    EXPECT_NEAR(std::hypot(perimeter.anchor_x, perimeter.anchor_y), 0.5f * kOs, 1e-4f);
    EXPECT_LT(perimeter.anchor_x, 0.0f);  // the seam lies at +x: inward is -x
    const size_t n = perimeter.point_count();
    for (size_t k : {size_t{0}, n - 1}) {
        const float value =
            sample_bilinear(scene.grid, 64, 64, perimeter.points[2 * k], perimeter.points[2 * k + 1]);
        EXPECT_LT(value, -2.0f - 0.4f * kOs) << k;  // well inside the traced level
    }
}

TEST(ContourTrace, ShortContoursTileMaskAndRegionLists) {
    // A tiny blob (length below 0.25) is neither stored nor counted.
    Scene tiny(12, 12, [](float x, float y) { return x == 5 && y == 5 ? -0.01f : 1.0f; });
    EXPECT_TRUE(tiny.trace(0.0f).empty());

    // Tiles with byte 0 are skipped.
    Scene scene(64, 64, [](float x, float y) { return disc(x, y, 32.0f, 32.0f, 10.0f); });
    scene.mask.resize(64, 64, 4, 0);  // 4 x 4 tiles of 16 cells, all empty
    EXPECT_TRUE(scene.trace(0.0f).empty());

    // A region id without a list gets one; a brim contour outside every region is dropped.
    scene.mask.resize(64, 64, 100, 1);
    scene.regions.assign(16 * 16, 0);
    scene.regions[8 + 8 * 16] = 9;
    RegionPathMap out;
    Xsc32 random;
    EXPECT_EQ(trace_contours(scene.model, 0, scene.grid, 64, 64, 0.0f, 0, 63, 0, 63, scene.regions, out, 0.0f,
                             scene.mask, 1, 0.25f, kFar, 1.0f, 0.0f, random, 0.0f, false, nullptr),
              1);
    ASSERT_EQ(out.count(9), 1u);
    EXPECT_NEAR(out[9][0].points[0], 42.0f / kOs, 0.01f);  // scaled to coarse cells
    EXPECT_EQ(trace_contours(scene.model, 0, scene.grid, 64, 64, 0.0f, 0, 63, 0, 63, scene.regions, out, 0.0f,
                             scene.mask, -1, 1.0f, kFar, 1.0f, 0.0f, random, 0.0f, false, nullptr),
              0);
}

TEST(ContourTrace, DegenerateArgumentsReturnNothing) {
    ModelGeometry model;
    RegionPathMap out;
    CoarseGrid mask;
    mask.resize(4, 4, 100, 1);
    Xsc32 random;
    const std::vector<float> grid(4, -1.0f);
    const std::vector<int> regions;
    EXPECT_EQ(trace_contours(model, 0, grid, 1, 4, 0.0f, 0, 1, 0, 4, regions, out, 0.0f, mask, 0, 1.0f, kFar,
                             1.0f, 0.0f, random, 0.0f, false, nullptr),
              0);
    EXPECT_EQ(trace_contours(model, 0, grid, 4, 4, 0.0f, -5, 50, -5, 50, regions, out, 0.0f, mask, 0, 1.0f,
                             kFar, 1.0f, 0.0f, random, 0.0f, false, nullptr),
              0);  // a grid shorter than W x H
    EXPECT_TRUE(out.empty());
}

TEST(ContourTrace, ReusedScratchGivesTheSamePathsAndIsLeftClear) {
    // Shapes of different sizes, levels and windows (the border shape leaves open paths), all traced with
    // one scratch: each call must match a call with storage of its own.
    Scene ring(64, 64, [](float x, float y) { return std::fabs(disc(x, y, 32.2f, 31.7f, 18.0f)) - 8.0f; });
    Scene border(48, 40, [](float x, float y) {
        return std::min(disc(x, y, 0.0f, 0.0f, 20.0f), std::fabs(y - 39.0f) - 1.5f);
    });
    ContourScratch scratch;
    size_t regions_with_paths = 0;
    for (int round = 0; round < 2; ++round) {
        for (Scene* scene : {&ring, &border}) {
            for (const float level : {0.0f, -2.5f, 1.0f}) {
                for (const int x0 : {0, 20}) {
                    RegionPathMap fresh, reused;
                    Xsc32 random_fresh = scene->random, random_reused = scene->random;
                    const int w = scene->width, h = scene->height;
                    trace_contours(scene->model, 7, scene->grid, w, h, level, x0, w - 1, 0, h - 1,
                                   scene->regions, fresh, 1.0f, scene->mask, 0, 1.0f, kFar, 1.0f, 0.0f,
                                   random_fresh, 0.2f, true, nullptr);
                    trace_contours(scene->model, 7, scene->grid, w, h, level, x0, w - 1, 0, h - 1,
                                   scene->regions, reused, 1.0f, scene->mask, 0, 1.0f, kFar, 1.0f, 0.0f,
                                   random_reused, 0.2f, true, nullptr, scratch);
                    regions_with_paths += fresh.size();
                    EXPECT_EQ(fresh, reused) << "level " << level << " from column " << x0;
                    ASSERT_EQ(scratch.visited.size(), static_cast<size_t>(w) * h);
                    EXPECT_EQ(std::count(scratch.visited.begin(), scratch.visited.end(), 0),
                              static_cast<std::ptrdiff_t>(scratch.visited.size()));
                }
            }
        }
    }
    EXPECT_GT(regions_with_paths, 10u);
}

TEST(ContourTrace, LevelIndexAndVisitedCellShortcutsGiveThePlainPaths) {
    // Random fields (discs, noise, a few NaN and infinite samples, values exactly on the level), random
    // levels, windows, tile masks and index boxes: the shortcuts must give the plain tracer's paths.
    // Rows up to 207 cells wide span several words of the row bits.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    size_t paths_seen = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int w = 8 + static_cast<int>(random() % 200), h = 8 + static_cast<int>(random() % 70);
        const float cx = unit(random) * w, cy = unit(random) * h, r = 2.0f + unit(random) * 20.0f;
        const float cx2 = unit(random) * w, cy2 = unit(random) * h;
        Scene scene(w, h, [&](float x, float y) {
            const float noise = trial % 3 == 0 ? unit(random) * 3.0f : 0.0f;
            return std::min(disc(x, y, cx, cy, r), std::fabs(disc(x, y, cx2, cy2, r / 2)) - 1.5f) + noise;
        });
        for (float& v : scene.grid) {
            const uint32_t pick = random() % 200;
            if (pick == 0) v = NAN;
            if (pick == 1) v = INFINITY;
            if (pick == 2) v = -1e30f;
            if (pick == 3) v = std::round(v);
        }
        if (trial % 2 == 1) {
            scene.mask.resize(w, h, 4, 1);
            for (uint8_t& tile : scene.mask.cells) tile = random() % 4 != 0;
        }
        ContourScratch plain, fast;
        plain.plain = true;
        const int ix0 = static_cast<int>(random() % 6) - 2, iy0 = static_cast<int>(random() % 6) - 2;
        fast.levels.build(scene.grid, w, h, ix0, w + 2, iy0, h - static_cast<int>(random() % 3));
        for (int call = 0; call < 4; ++call) {
            const float level =
                call == 0 ? 0.0f : std::round(unit(random) * 8.0f - 4.0f) + (call == 3 ? 0.5f : 0.0f);
            const int x0 = std::max(0, ix0) + static_cast<int>(random() % 4),
                      x1 = w - static_cast<int>(random() % 4);
            const int y0 = std::max(0, iy0) + static_cast<int>(random() % 4),
                      y1 = h - static_cast<int>(random() % 4);
            const float exclusion = call == 2 ? 3.0f : kFar;
            RegionPathMap expected, actual;
            Xsc32 random_expected = scene.random, random_actual = scene.random;
            const int stored_expected =
                trace_contours(scene.model, 7, scene.grid, w, h, level, x0, x1, y0, y1, scene.regions,
                               expected, 1.0f, scene.mask, call % 2, 1.0f, exclusion, 1.0f, 0.0f,
                               random_expected, 0.1f, true, nullptr, plain);
            const int stored_actual = trace_contours(
                scene.model, 7, scene.grid, w, h, level, x0, x1, y0, y1, scene.regions, actual, 1.0f,
                scene.mask, call % 2, 1.0f, exclusion, 1.0f, 0.0f, random_actual, 0.1f, true, nullptr, fast);
            ASSERT_EQ(stored_expected, stored_actual) << "trial " << trial << " call " << call;
            ASSERT_EQ(expected, actual) << "trial " << trial << " call " << call;
            EXPECT_EQ(random_expected.next(), random_actual.next());
            paths_seen += static_cast<size_t>(stored_expected);
        }
    }
    EXPECT_GT(paths_seen, 100u);
}

TEST(ContourTrace, UniformTileHintAndNarrowedMaskGiveThePlainIndexAndPaths) {
    // Fields of discs, rings and boxes on a background of one far value (stored and unpacked as the planner
    // holds them), with a few stray values: an index built with the hint about the background's tiles must
    // give the same blocks as one that reads every corner, and tracing with the background's tiles left out
    // of the mask must give the plain tracer's paths.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    size_t paths_seen = 0, hinted_tiles = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int w = 8 + static_cast<int>(random() % 200), h = 8 + static_cast<int>(random() % 90);
        const float far = trial % 4 == 0 ? INFINITY : 6592.0f;
        const float cx = unit(random) * w, cy = unit(random) * h, r = 2.0f + unit(random) * 25.0f;
        const float cx2 = unit(random) * w, cy2 = unit(random) * h;
        // Some fields hold a box too, whose straight sides end the background along whole rows.
        const float bx = unit(random) * w, by = unit(random) * h,
                    bw = trial % 2 ? 4.0f + unit(random) * w : -1e9f;
        Scene scene(w, h, [&](float x, float y) {
            const float box = std::max(std::fabs(x - bx) - bw, std::fabs(y - by) - bw / 2);
            const float d = std::min(
                {disc(x, y, cx, cy, r), std::fabs(disc(x, y, cx2, cy2, r / 2)) - 1.5f, std::round(box)});
            if (random() % 300 == 0) return -3.0f;  // a stray value in the background
            return d > 5.0f ? far : d;
        });
        RLE_grid<half, CoarseGrid> packed;
        ASSERT_TRUE(packed.pack_grid(scene.grid, w, h, CoarseGrid{}));
        packed.unpack_grid(scene.grid);
        CoarseGrid tiles;
        tiles.resize(w, h, 2 + static_cast<int32_t>(random() % 20), 0);
        ASSERT_TRUE(mark_tiles_apart_from(packed, half(far), tiles));
        tiles.fill = 1;
        hinted_tiles += static_cast<size_t>(std::count(tiles.cells.begin(), tiles.cells.end(), 0));

        const int ix0 = static_cast<int>(random() % 6) - 2, iy0 = static_cast<int>(random() % 6) - 2;
        const int ix1 = w + 2 - static_cast<int>(random() % 5), iy1 = h - static_cast<int>(random() % 3);
        ContourLevelIndex read;
        read.build(scene.grid, w, h, ix0, ix1, iy0, iy1);
        ContourScratch plain, fast;
        plain.plain = true;
        fast.levels.assume_uniform(scene.grid, tiles, far);
        fast.levels.build(scene.grid, w, h, ix0, ix1, iy0, iy1);
        for (int call = 0; call < 5; ++call) {
            const float level = call == 0 ? 0.0f : std::round(unit(random) * 14.0f - 7.0f) + 0.25f * call;
            const int blocks = (w + ContourLevelIndex::kBlock - 1) / ContourLevelIndex::kBlock;
            for (int y = std::max(0, iy0); y < std::min(iy1, h - 1); ++y)
                for (int b = 0; b < blocks; b += 4) {
                    if (read.first_column() + b * ContourLevelIndex::kBlock >= std::min(ix1, w - 1)) break;
                    const uint32_t live = (1u << std::min(4, blocks - b)) - 1u;
                    ASSERT_EQ(fast.levels.mixed_blocks4(y, b, level) & live,
                              read.mixed_blocks4(y, b, level) & live)
                        << "trial " << trial << " row " << y << " block " << b << " level " << level;
                }
            const int x0 = std::max(0, ix0) + static_cast<int>(random() % 4),
                      x1 = ix1 - static_cast<int>(random() % 4);
            const int y0 = std::max(0, iy0) + static_cast<int>(random() % 4),
                      y1 = iy1 - static_cast<int>(random() % 4);
            RegionPathMap expected, actual;
            Xsc32 random_expected = scene.random, random_actual = scene.random;
            const int stored_expected = trace_contours(
                scene.model, 7, scene.grid, w, h, level, x0, x1, y0, y1, scene.regions, expected, 1.0f,
                scene.mask, call % 2, 1.0f, kFar, 1.0f, 0.0f, random_expected, 0.1f, true, nullptr, plain);
            const int stored_actual = trace_contours(scene.model, 7, scene.grid, w, h, level, x0, x1, y0, y1,
                                                     scene.regions, actual, 1.0f, tiles, call % 2, 1.0f, kFar,
                                                     1.0f, 0.0f, random_actual, 0.1f, true, nullptr, fast);
            ASSERT_EQ(stored_expected, stored_actual) << "trial " << trial << " call " << call;
            ASSERT_EQ(expected, actual) << "trial " << trial << " call " << call;
            paths_seen += static_cast<size_t>(stored_expected);
        }
    }
    EXPECT_GT(paths_seen, 60u);
    EXPECT_GT(hinted_tiles, 500u);
}

TEST(ContourTrace, UniformTileHintAlongATileRowsFirstRow) {
    // The background begins on the first row of a tile row, straight across: the cells of the row below
    // have their lower corners in the part and their upper ones in the background, so at a level between
    // the two they are all mixed, although their upper corners lie in hinted tiles.
    const int w = 70, h = 40;
    const float far = 6592.0f;
    Scene scene(w, h, [&](float x, float y) { return y < 16.0f ? std::sin(x) - 2.0f : far; });
    RLE_grid<half, CoarseGrid> packed;
    ASSERT_TRUE(packed.pack_grid(scene.grid, w, h, CoarseGrid{}));
    packed.unpack_grid(scene.grid);
    CoarseGrid tiles;
    tiles.resize(w, h, 8, 0);
    ASSERT_EQ(tiles.halvings, 3);  // tiles of 8 x 8 cells: row 16 begins a tile row
    ASSERT_TRUE(mark_tiles_apart_from(packed, half(far), tiles));
    tiles.fill = 1;
    EXPECT_EQ(tiles.at(20, 16), 0);
    EXPECT_EQ(tiles.at(20, 15), 1);
    ContourLevelIndex read, hinted;
    read.build(scene.grid, w, h, 0, w - 1, 0, h - 1);
    hinted.assume_uniform(scene.grid, tiles, far);
    hinted.build(scene.grid, w, h, 0, w - 1, 0, h - 1);
    for (const float level : {-2.5f, 0.0f, 100.0f, 7000.0f})
        for (int y = 0; y < h - 1; ++y)
            for (int b = 0; b < 4; b += 4)
                ASSERT_EQ(hinted.mixed_blocks4(y, b, level), read.mixed_blocks4(y, b, level));
    EXPECT_EQ(read.mixed_blocks4(15, 0, 0.0f), 0xfu);
}
