/*
 * Tests plan_infill_paths and the two fill level helpers on a synthetic 40 by 40 cell layer
 * holding one square part. The Layer fixture builds a signed distance grid, region ids and support
 * codes, then points an InfillStageInput at them. Each test adjusts the model or input, calls
 * plan_infill_paths into the fixture's RegionPathMap, and checks the resulting paths by type
 * through Layer::paths. The helpers measure paths geometrically: point to segment distance,
 * nearest distance to a set of paths, and the distinct rows of horizontal segments.
 */
#include "slicing/infill_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

// Grid side in coarse cells; coordinates are cell indices, so path points are measured in the same
// units.
constexpr int kSize = 40;
// The part: the square of cells 4..35 in both directions.
constexpr int kLow = 4, kHigh = 35;

// One layer of one owner key: a square part, two shells, no surface inset. Region 3 is solid skin left of
// `skin_until` (x < skin_until), interior (-3) from there on.
struct Layer {
    // Only the grid size, oversampling and fill settings are set; every other member keeps its
    // default.
    ModelGeometry model;
    // Signed distance in cells to the square's outline, negative inside.
    std::vector<float> distance;
    // Region ids are 0 outside the part and 3 or -3 inside; support starts at 1 everywhere, and
    // plan_infill_paths rewrites it, as several tests check.
    std::vector<int> regions, regions_abs, support;
    // Holds raw pointers to this object's own vectors, so a Layer must not be copied or moved: the
    // copy's input would still point at the original's grids.
    InfillStageInput input;
    RegionPathMap out;

    explicit Layer(int skin_until) {
        model.grid_width = kSize;
        model.grid_height = kSize;
        model.oversampling = 4;
        model.extrusion_width = 0.5f;
        model.surface_inset_mm = 0.0f;
        model.solid_loop_overlap_fraction = 0.25f;
        model.infill_st_oct_rnd = 0;  // straight lines
        model.stacked_infill_layers = 3;
        model.wall_thickness = 0.8f;
        const size_t cells = kSize * kSize;
        distance.resize(cells);
        regions.assign(cells, 0);
        support.assign(cells, 1);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // The larger of the four signed distances to the square's edges, which lie half a
                // cell outside cells 4 and 35. For example, x = 4, y = 20 gives max(-0.5, -31.5,
                // -16.5, -15.5) = -0.5, and x = 3 gives +0.5.
                const float d = std::max(std::max(kLow - 0.5f - x, x - kHigh - 0.5f),
                                         std::max(kLow - 0.5f - y, y - kHigh - 0.5f));
                distance[x + y * kSize] = d;
                // Only cells 4..35, where d < 0, get a region; the sign separates skin (3) from
                // interior (-3).
                if (d < 0.0f) regions[x + y * kSize] = x < skin_until ? 3 : -3;
            }
        }
        // The input also takes an absolute-valued copy of the region ids.
        regions_abs = regions;
        for (int& r : regions_abs) r = std::abs(r);
        input.owner_key = 0;
        input.shell_count = 2;
        input.layer_index = 5;
        input.coarse_distance = &distance;
        input.region_ids = &regions;
        input.region_ids_abs = &regions_abs;
        // Must match the largest id written above.
        input.highest_region_id = 3;
        input.min_x = kLow;
        input.max_x = kHigh;
        input.min_y = kLow;
        input.max_y = kHigh;
        input.support_value = &support;
    }

    // Shifted distance D at a cell: the innermost loop's line lies at 0.5.
    float shifted(int x, int y) const { return distance[x + y * kSize] + 2.0f; }

    // Gathers paths of one type from every region, in map key order.
    std::vector<ToolPath> paths(int type) const {
        std::vector<ToolPath> found;
        for (const auto& [region, list] : out) {
            for (const ToolPath& path : list) {
                if (path.type == type) found.push_back(path);
            }
        }
        return found;
    }
};

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // Projects the point onto the segment and clamps t to [0, 1]; a zero-length segment is treated
    // as its start point.
    const float t = len2 > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

float distance_to_paths(const std::vector<ToolPath>& paths, float px, float py) {
    // Points are stored interleaved as x, y. The result stays at 1e9 when there are no segments,
    // which makes any coverage check fail.
    float best = 1e9f;
    for (const ToolPath& path : paths) {
        for (size_t k = 0; k + 1 < path.point_count(); ++k) {
            best = std::min(best, segment_distance(px, py, path.points[2 * k], path.points[2 * k + 1],
                                                   path.points[2 * k + 2], path.points[2 * k + 3]));
        }
    }
    return best;
}

// Distinct rows (rounded y) of the horizontal segments of `paths`.
std::vector<int> line_rows(const std::vector<ToolPath>& paths) {
    std::set<int> rows;
    for (const ToolPath& path : paths) {
        for (size_t k = 0; k + 1 < path.point_count(); ++k) {
            // Only horizontal segments count: equal y and different x, so zero-length and vertical
            // segments are skipped.
            if (path.points[2 * k + 1] == path.points[2 * k + 3] &&
                path.points[2 * k] != path.points[2 * k + 2]) {
                rows.insert(static_cast<int>(std::lround(path.points[2 * k + 1])));
            }
        }
    }
    return {rows.begin(), rows.end()};
}

}  // namespace

// Pins exact solid and sparse levels for several overlaps and indices. A NaN overlap is expected
// to give the same levels as overlap 0, and index 0 gives a solid level of 0 at overlap 0.25.
TEST(InfillStageTest, FillLevels) {
    struct Case {
        float overlap;
        int index;
        float solid, sparse;
    } cases[] = {
        {0.25f, 3, -0.5f, -0.42f}, {0.0f, 3, -0.625f, -0.525f}, {1.5f, 3, -0.0f, -0.0f},
        {0.25f, 0, 0.0f, -0.42f},  {NAN, 2, -0.625f, -0.525f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlap);
        EXPECT_FLOAT_EQ(solid_fill_level(c.overlap, c.index), c.solid);
        EXPECT_FLOAT_EQ(sparse_fill_level(c.overlap), c.sparse);
    }
}

TEST(InfillStageTest, SolidEverywhereCoversTheInsideOfTheLoops) {
    // skin_until = kSize makes every inside cell skin (region 3), so only solid paths should
    // appear.
    Layer layer(kSize);
    layer.input.infill = 1;
    plan_infill_paths(layer.model, layer.input, layer.out);
    const std::vector<ToolPath> solid = layer.paths(PathType::Solid);
    ASSERT_FALSE(solid.empty());
    EXPECT_TRUE(layer.paths(PathType::SparseInfill).empty());
    // Lines lie inside the innermost loop's line (D = 0.5) and one cell apart.
    for (const ToolPath& path : solid) {
        for (size_t k = 0; k < path.point_count(); ++k) {
            const float x = path.points[2 * k], y = path.points[2 * k + 1];
            // Cell 5 has distance -1.5, so D = 0.5 there; every point must lie strictly inside
            // that line, between 5 and 34.
            EXPECT_GT(x, kLow + 1.0f);
            EXPECT_LT(x, kHigh - 1.0f);
            EXPECT_GT(y, kLow + 1.0f);
            EXPECT_LT(y, kHigh - 1.0f);
        }
    }
    const std::vector<int> rows = line_rows(solid);
    ASSERT_GE(rows.size(), 2u);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i] - rows[i - 1], 1);
    // No strip wider than one line is left: every cell centre well inside lies within a line of a path.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Checks only cells with distance at most -2.5, that is x and y in 6..33.
            if (layer.shifted(x, y) > -0.5f) continue;
            EXPECT_LE(distance_to_paths(solid, static_cast<float>(x), static_cast<float>(y)), 1.0f)
                << x << ", " << y;
        }
    }
    // The solid lines are cut into pieces of at most one fine cell.
    for (const ToolPath& path : solid) {
        for (size_t k = 0; k + 1 < path.point_count(); ++k) {
            // 0.25 is one fine cell at oversampling 4, in coarse-cell units.
            EXPECT_LE(std::hypot(path.points[2 * k + 2] - path.points[2 * k],
                                 path.points[2 * k + 3] - path.points[2 * k + 1]),
                      0.25f + 1e-4f);
        }
    }
}

// Odd spacings 3 and 5 should give row pitches 4 and 6, by 2 * ((spacing + 1) / 2).
TEST(InfillStageTest, WithoutSupportMapTheInteriorIsFilledAtTheSetSpacing) {
    for (const int spacing : {3, 5}) {
        SCOPED_TRACE(spacing);
        Layer layer(0);  // all interior
        // A zero wall thickness keeps solid paths out of the interior.
        layer.model.wall_thickness = 0.0f;
        layer.input.infill = spacing;
        layer.input.group_top_layer = true;  // the stacked pass finds no cell
        plan_infill_paths(layer.model, layer.input, layer.out);
        EXPECT_TRUE(layer.paths(PathType::Solid).empty());
        EXPECT_TRUE(layer.paths(PathType::StackedSparseInfill).empty());
        const std::vector<ToolPath> sparse = layer.paths(PathType::SparseInfill);
        ASSERT_FALSE(sparse.empty());
        // Every cell, outside the part too, is expected to be rewritten to -spacing.
        for (int s : layer.support) EXPECT_EQ(s, -spacing);
        // Straight lines lie one in `spacing` rows (the next even pitch for an odd one) and spread over
        // the whole interior.
        const int pitch = 2 * ((spacing + 1) / 2);
        const std::vector<int> rows = line_rows(sparse);
        ASSERT_GE(rows.size(), 3u);
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i] - rows[i - 1], pitch);
        // The rows must reach to within one pitch of rows 6 and 33 at both ends.
        EXPECT_LE(rows.front() - (kLow + 2), pitch);
        EXPECT_LE((kHigh - 2) - rows.back(), pitch);
    }
}

TEST(InfillStageTest, SkinGetsSolidLinesAndTheInteriorSparseOnes) {
    constexpr int kSkinUntil = 20;
    // Columns 4..19 are skin and columns 20..35 interior.
    Layer layer(kSkinUntil);
    layer.input.infill = 6;
    plan_infill_paths(layer.model, layer.input, layer.out);
    const std::vector<ToolPath> solid = layer.paths(PathType::Solid);
    const std::vector<ToolPath> sparse = layer.paths(PathType::SparseInfill);
    ASSERT_FALSE(solid.empty());
    ASSERT_FALSE(sparse.empty());
    // Solid reaches about two cells over the skin's edge, sparse keeps off the solid band.
    for (const ToolPath& path : solid) {
        // The solid band may run up to 2.5 cells past the skin's edge; sparse must start more than
        // half a cell past it.
        for (size_t k = 0; k < path.point_count(); ++k) EXPECT_LT(path.points[2 * k], kSkinUntil + 2.5f);
    }
    for (const ToolPath& path : sparse) {
        for (size_t k = 0; k < path.point_count(); ++k) EXPECT_GT(path.points[2 * k], kSkinUntil + 0.5f);
    }
    // The skin is covered.
    for (int y = kLow + 3; y <= kHigh - 3; ++y) {
        for (int x = kLow + 3; x < kSkinUntil; ++x) {
            EXPECT_LE(distance_to_paths(solid, static_cast<float>(x), static_cast<float>(y)), 1.0f);
        }
    }
}

TEST(InfillStageTest, SupportCodesChooseDenseNormalAndStackedPasses) {
    // Interior codes per horizontal band of the square: -5 (dense under v = 8), -8 (normal), -9 (stacks).
    struct Case {
        bool top;
        int index;
        bool expect_stacked;
    } cases[] = {{false, 7, false}, {true, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        Layer layer(0);
        layer.model.wall_thickness = 0.0f;
        // operator[] inserts a default entry under key 1.0f, which is enough for the map to be
        // non-empty.
        layer.model.support_layers[1.0f];  // a support map exists
        layer.input.infill = 8;
        layer.input.group_top_layer = c.top;
        layer.input.layer_index = c.index;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                layer.support[x + y * kSize] = y < 14 ? -5 : (y < 26 ? -8 : -9);
            }
        }
        plan_infill_paths(layer.model, layer.input, layer.out);
        // Row 10 lies in the -5 band; after the call, each of its part cells is expected to hold
        // -2.
        for (int x = kLow; x <= kHigh; ++x) EXPECT_EQ(layer.support[x + 10 * kSize], -2);
        std::vector<ToolPath> sparse = layer.paths(PathType::SparseInfill);
        const std::vector<ToolPath> stacked = layer.paths(PathType::StackedSparseInfill);
        ASSERT_FALSE(sparse.empty());
        bool dense_seen = false, normal_seen = false;
        for (const ToolPath& path : sparse) {
            const float y = path.points[1];
            // The -9 band (y >= 26) gets no ordinary sparse lines; only the stacked pass may fill
            // it.
            EXPECT_LT(y, 26.0f);
            (y < 14.0f ? dense_seen : normal_seen) = true;
            // The first point's y decides the band, so each path is assumed to stay within one
            // band.
            EXPECT_FLOAT_EQ(path.sort_key, y < 14.0f ? 1.0f : 0.0f);  // the dense pass stacks
        }
        EXPECT_TRUE(dense_seen);
        EXPECT_TRUE(normal_seen);
        // Stacked paths are expected only when group_top_layer is set.
        EXPECT_EQ(!stacked.empty(), c.expect_stacked);
        for (const ToolPath& path : stacked) {
            for (size_t k = 0; k < path.point_count(); ++k) EXPECT_GT(path.points[2 * k + 1], 25.0f);
        }
        // Index 7 in groups of 3 is group 2: even, so the stacked lines run along the rows.
        for (const ToolPath& path : stacked) EXPECT_FLOAT_EQ(path.points[1], path.points[3]);
    }
}

TEST(InfillStageTest, StackedDirectionWithGroupsOfZeroLayers) {
    // Groups of 0 layers count as groups of one: index 7 is then odd and the stacked lines run along the
    // columns (no division by zero).
    Layer layer(0);
    layer.model.wall_thickness = 0.0f;
    // With 0 layers per group, index 7 would divide by zero unless a group is treated as one
    // layer.
    layer.model.stacked_infill_layers = 0;
    layer.model.support_layers[1.0f];
    layer.input.infill = 4;
    layer.input.group_top_layer = true;
    layer.input.layer_index = 7;
    std::fill(layer.support.begin(), layer.support.end(), -5);
    plan_infill_paths(layer.model, layer.input, layer.out);
    const std::vector<ToolPath> stacked = layer.paths(PathType::StackedSparseInfill);
    ASSERT_FALSE(stacked.empty());
    // Equal x for the first two points means the first segment is vertical.
    for (const ToolPath& path : stacked) EXPECT_FLOAT_EQ(path.points[0], path.points[2]);
}

TEST(InfillStageTest, NothingToFillOrNothingToReadGivesNoPaths) {
    {
        Layer layer(kSize);
        layer.model.wall_thickness = 0.0f;
        // Zero infill with no wall: regions may be created, but each must hold no paths.
        layer.input.infill = 0;
        plan_infill_paths(layer.model, layer.input, layer.out);
        for (const auto& [region, list] : layer.out) EXPECT_TRUE(list.empty());
    }
    {
        Layer layer(kSize);
        layer.input.infill = 1;
        // A region grid shorter than 40 * 40 makes the call add nothing at all, not even empty
        // region entries.
        layer.regions.resize(10);  // shorter than the grid
        plan_infill_paths(layer.model, layer.input, layer.out);
        EXPECT_TRUE(layer.out.empty());
    }
    {
        Layer layer(kSize);
        layer.input.infill = 1;
        // Without a support grid the call also leaves the map untouched.
        layer.input.support_value = nullptr;
        plan_infill_paths(layer.model, layer.input, layer.out);
        EXPECT_TRUE(layer.out.empty());
    }
    {
        // A huge spacing and an empty region box: no overflow, no paths.
        Layer layer(0);
        layer.model.wall_thickness = 0.0f;
        // INT_MAX spacing must not overflow when rounded to an even pitch, and min_x > max_x
        // leaves an empty box.
        layer.input.infill = INT_MAX;
        layer.input.group_top_layer = true;
        layer.input.min_x = kSize;
        layer.input.max_x = 0;
        plan_infill_paths(layer.model, layer.input, layer.out);
        for (const auto& [region, list] : layer.out) EXPECT_TRUE(list.empty());
    }
}

TEST(InfillStageTest, FillsFollowWhatTheRegionsListHolds) {
    Layer layer(kSize);
    layer.input.infill = 1;
    ToolPath loop;
    loop.type = PathType::Loop;
    loop.points = {30.0f, 30.0f, 31.0f, 30.0f};
    // A loop already in region 3 must stay first, and the fills are appended after it.
    layer.out[3].push_back(loop);
    plan_infill_paths(layer.model, layer.input, layer.out);
    ASSERT_GE(layer.out[3].size(), 2u);
    EXPECT_EQ(layer.out[3].front(), loop);
    const ToolPath& first = layer.out[3][1];
    EXPECT_EQ(first.type, PathType::Solid);
}

TEST(InfillStageTest, KeptScratchGivesTheFillsOfFreshStorage) {
    // Varied layers (skin, support codes, directions, wall thickness, solid or sparse): a scratch that
    // holds another call's larger grids (stale values everywhere) must give the fills of fresh storage.
    std::mt19937 random(3);
    InfillScratch scratch;
    auto spoil = [&] {
        // Fills every scratch grid with twice the fresh size and values that would change the
        // fills if they were read.
        for (std::vector<float>* grid :
             {&scratch.shifted, &scratch.solid, &scratch.u, &scratch.v, &scratch.fill.field})
            grid->assign(2 * kSize * kSize, -7.0f);
        scratch.fill.regions.assign(2 * kSize * kSize, 5);
    };
    size_t paths_seen = 0;
    for (int trial = 0; trial < 24; ++trial) {
        // Only every third trial spoils the scratch; the trials between start from whatever the
        // previous kept call left in it.
        if (trial % 3 == 0) spoil();
        RegionPathMap expected_out;
        std::vector<int> expected_support;
        // The run without scratch comes first and sets the expected paths and support codes for
        // the kept run.
        for (const bool kept : {false, true}) {
            // Moves the skin edge across the part: trial 5 gives 4 + 35 % 31 = 8.
            Layer layer(kLow + static_cast<int>(trial * 7 % (kHigh - kLow)));
            layer.model.alternate_solid_fill = 1;
            layer.model.wall_thickness = trial % 4 == 0 ? 0.0f : 0.8f;
            layer.model.support_layers[1.0f];
            // Solid everywhere on trials that are multiples of 5, otherwise a spacing of 2 to 8.
            layer.input.infill = trial % 5 == 0 ? 1 : 2 + trial % 7;
            layer.input.parity = trial % 2 != 0;
            layer.input.group_top_layer = trial % 3 == 1;
            layer.input.layer_index = trial;
            // Seeded by trial, so both runs of a trial get the same support codes and distance
            // offsets.
            std::mt19937 codes(static_cast<uint32_t>(trial));
            for (int& s : layer.support) s = -static_cast<int>(codes() % 10);
            for (size_t i = 0; i < layer.distance.size(); ++i) layer.distance[i] += 0.1f * (codes() % 7);
            // Shrinks the box from the left and from the top so the scratch grids are used at
            // other extents.
            layer.input.min_x += trial % 3;
            layer.input.max_y -= trial % 4;
            if (kept) layer.input.scratch = &scratch;
            plan_infill_paths(layer.model, layer.input, layer.out);
            if (!kept) {
                expected_out = layer.out;
                expected_support = layer.support;
                continue;
            }
            ASSERT_EQ(expected_out, layer.out) << "trial " << trial;
            EXPECT_EQ(expected_support, layer.support) << "trial " << trial;
            for (const auto& entry : layer.out) paths_seen += entry.second.size();
        }
    }
    // Guards against trials that produce almost no paths, which would make the comparisons
    // meaningless.
    EXPECT_GT(paths_seen, 100u);
}
