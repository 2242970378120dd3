/*
 * Tests the crown stage. plan_crowns finds thin walls in a layer's distance grids, returns Crown
 * paths and burns them into the fine and coarse grids. burn_crown does that raising on its own,
 * and add_crowns_to_regions files finished crowns by region. The plan_crowns tests share the Layer
 * fixture, whose grids the call changes, so each test builds a fresh Layer. The burn tests check
 * the stamped square against oversampling, clipping at the grid edges, the reported written window
 * and the raised coarse cells, partly over seeded random crowns.
 */
#include "slicing/crown_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/path_simplify.h"

namespace {

// Each coarse cell covers kOs x kOs fine cells, and coarse distances are fine distances divided by
// kOs.
constexpr int kOs = 4;
constexpr int kWidth = 24, kHeight = 10;  // coarse cells
constexpr int kFineWidth = kWidth * kOs, kFineHeight = kHeight * kOs;

// A layer of one owner key holding a wall 0.6 widths thick along y = 5.075 coarse cells, with its fine and
// coarse distance grids, an all-active mask and a model with crowning on.
struct Layer {
    ModelGeometry model;
    std::vector<float> fine;
    std::vector<float> coarse;
    CoarseGrid mask;
    CrownStageInput input;

    Layer() : fine(kFineWidth * kFineHeight), coarse(kWidth * kHeight) {
        for (int y = 0; y < kFineHeight; ++y) {
            // Signed distance in fine cells, negative inside: below zero for y from 19.1 to 21.5,
            // so the wall is 2.4 fine cells thick, well under the crowning threshold.
            for (int x = 0; x < kFineWidth; ++x) fine[x + y * kFineWidth] = std::fabs(y - 20.3f) - 1.2f;
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                coarse[x + y * kWidth] = fine[x * kOs + y * kOs * kFineWidth] / kOs;
        }
        mask.resize(kFineWidth, kFineHeight, 8, 1);
        model.grid_width = kWidth;
        model.grid_height = kHeight;
        model.oversampling = kOs;
        model.extrusion_width = 0.5f;
        model.surface_inset_mm = 0.0f;
        // 1.0 mm over the 0.5 mm extrusion width.
        model.crowning_threshold_mm = 1.0f;  // 2 widths
        input.owner_key = 2;
        input.shell_count = 2;
        input.fine_distance = &fine;
        input.fine_mask = &mask;
        input.coarse_distance = &coarse;
        // The search box spans every coarse cell of the layer.
        input.min_x = 0;
        input.max_x = kWidth - 1;
        input.min_y = 0;
        input.max_y = kHeight - 1;
    }
};

TEST(CrownStage, ThinWallGetsACrownBurnedIntoBothGrids) {
    Layer layer;
    const PathList crowns = plan_crowns(layer.model, layer.input);
    ASSERT_FALSE(crowns.empty());
    for (const ToolPath& crown : crowns) {
        EXPECT_EQ(crown.type, PathType::Crown);
        EXPECT_EQ(crown.owner_key, 2);
        EXPECT_GT(crown.length(), 2.0f);
        // The lowest fine value cells under the crown must reach, rebuilt from the crown's
        // sort_key and scaled to fine cells.
        const float level = -kOs * (0.0f - 0.25f + crown.sort_key);
        for (size_t k = 0; k < crown.point_count(); ++k) {
            // Points are in coarse units; scaling by kOs and adding 0.5 before truncation rounds
            // non-negative coordinates to the nearest fine cell.
            const int fx = static_cast<int>(crown.points[2 * k] * kOs + 0.5f);
            const int fy = static_cast<int>(crown.points[2 * k + 1] * kOs + 0.5f);
            // The crown must follow the wall's centre line, within half a fine cell of fine row
            // 20.3.
            EXPECT_NEAR(crown.points[2 * k + 1], 20.3f / kOs, 0.5f / kOs);
            // The 5 x 5 fine square around each point; rows need no clamping because the wall lies
            // far from the top and bottom rows.
            for (int j = fy - 2; j <= fy + 2; ++j) {
                for (int i = std::max(fx - 2, 0); i <= std::min(fx + 2, kFineWidth - 1); ++i) {
                    EXPECT_GE(layer.fine[i + j * kFineWidth], level);
                    // Every coarse cell under that square must be raised to at least 1.
                    EXPECT_GE(layer.coarse[i / kOs + (j / kOs) * kWidth], 1.0f);
                }
            }
        }
    }
    // Far from the wall nothing changed.
    EXPECT_FLOAT_EQ(layer.fine[3 + 2 * kFineWidth], std::fabs(2 - 20.3f) - 1.2f);
}

TEST(CrownStage, NegativeThresholdLeavesEverythingAlone) {
    // NaN must be rejected as well as negatives, since comparisons with NaN are false.
    for (float threshold : {-1.0f, NAN}) {
        Layer layer;
        layer.model.crowning_threshold_mm = threshold;
        // Copies prove the grids stay untouched, not only that no crowns come back.
        const std::vector<float> fine = layer.fine, coarse = layer.coarse;
        EXPECT_TRUE(plan_crowns(layer.model, layer.input).empty());
        EXPECT_EQ(layer.fine, fine);
        EXPECT_EQ(layer.coarse, coarse);
    }
}

TEST(CrownStage, MissingOrShortGridsGiveNoCrowns) {
    Layer layer;
    // 10 cells where the layer needs kWidth * kHeight = 240.
    std::vector<float> short_coarse(10, 0.0f);
    layer.input.coarse_distance = &short_coarse;
    EXPECT_TRUE(plan_crowns(layer.model, layer.input).empty());
    Layer no_mask;
    no_mask.input.fine_mask = nullptr;
    EXPECT_TRUE(plan_crowns(no_mask.model, no_mask.input).empty());
    Layer no_width;
    no_width.model.extrusion_width = 0.0f;
    EXPECT_TRUE(plan_crowns(no_width.model, no_width.input).empty());
}

TEST(CrownStage, CrownsAreFlaggedOverUnsupportedArea) {
    Layer layer;
    // Nothing below the right half of the layer.
    std::vector<half> below(kWidth * kHeight, half(-1.0f)), above(kWidth * kHeight, half(-1.0f));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = kWidth / 2; x < kWidth; ++x) below[x + y * kWidth] = half(1.0f);
    }
    const UnsupportedPointCheck check{
        flag_unsupported_points, -0.1667f, 0.1667f, &below, &above, kWidth, kHeight, 10 * kOs};
    layer.input.unsupported_check = &check;
    const PathList crowns = plan_crowns(layer.model, layer.input);
    ASSERT_FALSE(crowns.empty());
    bool any = false;
    for (const ToolPath& crown : crowns) {
        // The wall runs across both halves, so at least one crown should carry per-point flags.
        any = any || crown.has_point_flags();
        EXPECT_GT(crown.overhang, 0.0f);
    }
    EXPECT_TRUE(any);
}

// Counts the fine cells raised to the burn level and the coarse cells raised to 1.
struct BurnCount {
    int fine = 0;
    int coarse = 0;
};

// Fine starts at -10 and coarse at -3, so only cells the burn writes equal -1 or 1; the radius (os
// + 1) / 2 is 2 at os 4 and 1 at os 1.
BurnCount burn(const ToolPath& crown, int os, int coarse_width, int coarse_height) {
    std::vector<float> fine(coarse_width * os * coarse_height * os, -10.0f),
        coarse(coarse_width * coarse_height, -3.0f);
    burn_crown(crown, -1.0f, (os + 1) / 2, os, fine, coarse_width * os, coarse_height * os, coarse,
               coarse_width);
    BurnCount count;
    count.fine = static_cast<int>(std::count(fine.begin(), fine.end(), -1.0f));
    count.coarse = static_cast<int>(std::count(coarse.begin(), coarse.end(), 1.0f));
    return count;
}

ToolPath crown_through(std::vector<float> points) {
    ToolPath crown;
    crown.type = PathType::Crown;
    crown.points = std::move(points);
    return crown;
}

TEST(BurnCrown, RadiusFollowsOversamplingAndRepeatsAreSkipped) {
    // Two points on the same fine cell burn one square: 5 x 5 at os 4 (radius 2), 3 x 3 at os 1 (radius 1).
    const ToolPath crown = crown_through({5.0f, 5.0f, 5.05f, 4.95f});
    EXPECT_EQ(burn(crown, 4, 10, 10).fine, 25);
    EXPECT_EQ(burn(crown, 1, 10, 10).fine, 9);
    // At os 1 each fine cell is its own coarse cell, so the coarse count matches the fine one.
    EXPECT_EQ(burn(crown, 1, 10, 10).coarse, 9);
}

TEST(BurnCrown, ClippedAtTheFirstRowAndColumn) {
    // A crown along row 0 from column 0: the squares lose their parts above row 0 and left of column 0.
    const ToolPath crown = crown_through({0.0f, 0.0f, 1.0f, 0.0f});
    const BurnCount count = burn(crown, 4, 6, 6);
    // Points at fine (0, 0) and (4, 0): columns 0..6, rows 0..2.
    EXPECT_EQ(count.fine, 7 * 3);
    EXPECT_EQ(count.coarse, 2);
    // Points beyond the grids and not-a-number points burn nothing.
    EXPECT_EQ(burn(crown_through({-5.0f, -5.0f, 1e30f, NAN}), 4, 6, 6).fine, 0);
}

TEST(BurnCrown, WrittenWindowHoldsEveryChangedCell) {
    // Random crowns over random grids, some points near or beyond the edges: each changed fine cell lies
    // in the window the burn reports, which only grows.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        // Oversampling 1 to 4, grids 3 to 22 coarse cells a side.
        const int os = 1 + static_cast<int>(random() % 4);
        const int coarse_width = 3 + static_cast<int>(random() % 20),
                  coarse_height = 3 + static_cast<int>(random() % 20);
        const int fine_width = coarse_width * os, fine_height = coarse_height * os;
        std::vector<float> fine(static_cast<size_t>(fine_width) * fine_height);
        // Values drawn from [-3, 1) lie both below and above the burn level -1.
        for (float& v : fine) v = unit(random) * 4.0f - 3.0f;
        std::vector<float> coarse(static_cast<size_t>(coarse_width) * coarse_height, -3.0f);
        std::vector<float> points;
        for (int k = static_cast<int>(random() % 8); k >= 0; --k) {
            // Coordinates run from -1 to one cell past the far edge, so squares cross or miss the
            // borders.
            points.push_back(unit(random) * (coarse_width + 2) - 1.0f);
            points.push_back(unit(random) * (coarse_height + 2) - 1.0f);
        }
        const std::vector<float> before = fine;
        // Every third trial starts from an empty window, the rest from a preset one.
        const CellWindow start = trial % 3 == 0 ? CellWindow{} : CellWindow{2, 3, 1, 1};
        CellWindow written = start;
        burn_crown(crown_through(points), -1.0f, (os + 1) / 2, os, fine, fine_width, fine_height, coarse,
                   coarse_width, &written);
        // A hull with the start that changes nothing means the reported window still contains the
        // start.
        EXPECT_EQ(written.hull(start), written) << "trial " << trial;
        for (int y = 0; y < fine_height; ++y) {
            for (int x = 0; x < fine_width; ++x) {
                const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * fine_width;
                // Only cells whose value changed must lie inside the reported window.
                if (fine[i] == before[i]) continue;
                EXPECT_TRUE(x >= written.x0 && x <= written.x1 && y >= written.y0 && y <= written.y1)
                    << "trial " << trial << " cell " << x << ", " << y;
            }
        }
    }
}

TEST(BurnCrown, CoarseCellsRaisedAreThoseOverBurnedFineCells) {
    // Random crowns at every oversampling up to 5 (squares that cross coarse columns at every offset): a
    // coarse cell is raised to 1 exactly when a fine cell inside it was burned.
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        // Oversampling 1 to 5 gives radii 1, 1, 2, 2, 3; at os 5 a 7-cell square spans two or
        // three coarse columns depending on its fine offset.
        const int os = 1 + static_cast<int>(random() % 5);
        const int coarse_width = 2 + static_cast<int>(random() % 12),
                  coarse_height = 2 + static_cast<int>(random() % 12);
        const int fine_width = coarse_width * os, fine_height = coarse_height * os;
        std::vector<float> fine(static_cast<size_t>(fine_width) * fine_height, -10.0f);
        std::vector<float> coarse(static_cast<size_t>(coarse_width) * coarse_height, -3.0f);
        std::vector<float> points;
        for (int k = static_cast<int>(random() % 6); k >= 0; --k) {
            points.push_back(unit(random) * (coarse_width + 1) - 0.5f);
            points.push_back(unit(random) * (coarse_height + 1) - 0.5f);
        }
        burn_crown(crown_through(points), -1.0f, (os + 1) / 2, os, fine, fine_width, fine_height, coarse,
                   coarse_width);
        std::vector<float> expected(coarse.size(), -3.0f);
        for (int y = 0; y < fine_height; ++y) {
            for (int x = 0; x < fine_width; ++x) {
                // Fine started at -10, so exactly -1 marks a burned cell.
                if (fine[static_cast<size_t>(x) + static_cast<size_t>(y) * fine_width] == -1.0f)
                    expected[static_cast<size_t>(x / os) + static_cast<size_t>(y / os) * coarse_width] = 1.0f;
            }
        }
        // ASSERT stops at the first failing trial, keeping the output short.
        ASSERT_EQ(coarse, expected) << "trial " << trial << " os " << os;
    }
}

TEST(AddCrownsToRegions, AppendsByTheRegionOfTheFirstPoint) {
    std::vector<int> regions(kWidth * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        // The left 12 columns belong to region 3, the rest to -8.
        for (int x = 0; x < kWidth; ++x) regions[x + y * kWidth] = x < 12 ? 3 : -8;
    }
    RegionPathMap map;
    map[3].push_back(crown_through({0, 0, 1, 1}));
    // A non-crown path already under region 3; the crowns must be appended after it.
    map[3].back().type = PathType::Perimeter;
    // First points (2, 5), (20, 5) and (4, 2) fall in regions 3, -8 and 3.
    PathList crowns = {crown_through({2.0f, 5.0f, 3.0f, 5.0f}), crown_through({20.0f, 5.0f, 22.0f, 5.0f}),
                       crown_through({4.0f, 2.0f, 6.0f, 2.0f})};
    add_crowns_to_regions(crowns, regions, kWidth, kHeight, map);
    // The crowns are moved out of the input list.
    EXPECT_TRUE(crowns.empty());
    ASSERT_EQ(map[3].size(), 3u);
    EXPECT_EQ(map[3][0].type, PathType::Perimeter);
    EXPECT_EQ(map[3][1].points[0], 2.0f);
    EXPECT_EQ(map[3][2].points[0], 4.0f);
    EXPECT_EQ(map[3][2].region_id, 3);
    // The crown in region -8 is filed under key 8 and given region_id 8.
    ASSERT_EQ(map[8].size(), 1u);
    EXPECT_EQ(map[8][0].region_id, 8);
}

}  // namespace
