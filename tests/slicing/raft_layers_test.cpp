/*
 * Tests the raft planner on a 40 x 40 grid of 0.5 mm cells whose footprint holds 1e6 inside and
 * -1e6 outside. raft_line_spacing turns a stride into a line spacing. plan_raft_layer grows the
 * footprint, writes base lines or pillars over it and numbers its separate areas in a regions
 * grid. plan_raft_interface_layer appends a hatch at a given angle. The helpers measure results in
 * cells: the distance to a box, the rows or columns that carry many points, and the travel along
 * one axis.
 */
#include "slicing/raft_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

// RaftModel, the regions size checks and the wrong-size test all assume this side length.
constexpr int kGridCells = 40;

// A 40 x 40 grid of 0.5 mm cells whose origin is cell (0, 0).
struct RaftModel {
    ModelGeometry model;
    std::vector<float> footprint;

    RaftModel() {
        model.grid_width = kGridCells;
        model.grid_height = kGridCells;
        model.extrusion_width = 0.5f;
        footprint.assign(kGridCells * kGridCells, -1e6f);
    }

    // Bounds are inclusive, so add_box(15, 24, 15, 24) marks 10 x 10 cells.
    void add_box(int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) footprint[static_cast<size_t>(x + y * kGridCells)] = 1e6f;
        }
    }
};

// Distance (cells) from (x, y) to the box x0..x1, y0..y1 of cells.
float distance_to_box(float x, float y, int x0, int x1, int y0, int y1) {
    // The three-way max gives the gap on whichever side the point lies, or zero within the span; x
    // = 10 against 15..24 gives 5.
    const float dx = std::max({static_cast<float>(x0) - x, 0.0f, x - static_cast<float>(x1)});
    const float dy = std::max({static_cast<float>(y0) - y, 0.0f, y - static_cast<float>(y1)});
    return std::sqrt(dx * dx + dy * dy);
}

// Rows (or columns with `columns`) holding at least `min_points` points: the lines of a base layer, whose
// points lie one per cell.
std::set<float> busy_lines(const PathList& paths, bool columns, int min_points) {
    // Keys are exact float coordinates, so points count toward the same line only when their
    // coordinates are bitwise equal.
    std::map<float, int> counts;
    for (const ToolPath& path : paths) {
        // Offset 1 picks y (rows) and offset 0 picks x (columns).
        for (size_t i = 0; i + 1 < path.points.size(); i += 2) ++counts[path.points[i + (columns ? 0 : 1)]];
    }
    std::set<float> lines;
    for (const auto& [position, count] : counts) {
        if (count >= min_points) lines.insert(position);
    }
    return lines;
}

// Summed travel of all segments along X (or along Y with `columns`).
float travel_along(const PathList& paths, bool columns) {
    float sum = 0.0f;
    for (const ToolPath& path : paths) {
        for (size_t i = 0; i + 3 < path.points.size(); i += 2) {
            // Consecutive point pairs form the segments; offset 0 sums X steps and offset 1 sums Y
            // steps.
            sum += std::fabs(path.points[i + 2 + (columns ? 1 : 0)] - path.points[i + (columns ? 1 : 0)]);
        }
    }
    return sum;
}

TEST(RaftLayers, LineSpacingFollowsTheStride) {
    const struct {
        float stride_mm, cell_mm;
        int spacing;
    } cases[] = {{0.0f, 0.5f, 2}, {3.0f, 0.5f, 4},  {1.0f, 0.5f, 2},
                 {2.0f, 0.5f, 3}, {-1.0f, 0.5f, 2}, {1.0f, 0.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(raft_line_spacing(c.stride_mm, c.cell_mm), c.spacing) << c.stride_mm;
}

// A stride of 3 mm on 0.5 mm cells: S = 4, lines every 6 cells, the footprint grown by 7 cells.
TEST(RaftLayers, BaseLinesCoverTheGrownFootprintEverySixthRow) {
    // The same flag goes to busy_lines and travel_along, so every check swaps axes together with
    // the fill.
    for (const bool transpose : {false, true}) {
        RaftModel raft;
        raft.add_box(15, 24, 15, 24);
        // The list starts with one default path, yet every remaining path must come out typed
        // Raft.
        PathList paths(1);
        std::vector<int> regions;
        // Passing 0 here yields lines; the pillar test passes -1 instead.
        plan_raft_layer(raft.model, paths, raft.footprint, regions, transpose, 3.0f, 0, false, false);
        ASSERT_FALSE(paths.empty());
        ASSERT_EQ(regions.size(), static_cast<size_t>(kGridCells * kGridCells));
        // A cell inside the box belongs to area 1, while the far corner lies outside the grown
        // footprint and stays 0.
        EXPECT_EQ(regions[20 + 20 * kGridCells], 1);
        EXPECT_EQ(regions[1 + 1 * kGridCells], 0);
        for (const ToolPath& path : paths) {
            EXPECT_EQ(path.type, PathType::Raft);
            EXPECT_EQ(path.sort_key, -1.0f);
            EXPECT_EQ(path.owner_key, -1);
            EXPECT_EQ(path.region_id, 1);
            for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                // With growth of 7 cells, the limit of 8.5 leaves a cell and a half of slack.
                EXPECT_LE(distance_to_box(path.points[i], path.points[i + 1], 15, 24, 15, 24), 8.5f);
            }
        }
        // The box is 10 cells wide, so each full base line carries at least 8 points.
        const std::set<float> lines = busy_lines(paths, transpose, 8);
        ASSERT_GE(lines.size(), 4u) << transpose;
        EXPECT_LE(*lines.begin(), 15.0f);
        EXPECT_GE(*lines.rbegin(), 24.0f);
        for (auto it = std::next(lines.begin()); it != lines.end(); ++it)
            EXPECT_EQ(*it - *std::prev(it), 6.0f);
        // The lines must dominate the short connecting steps between them.
        EXPECT_GT(travel_along(paths, transpose), 2.5f * travel_along(paths, !transpose)) << transpose;
    }
}

TEST(RaftLayers, PillarsStandOnTheLatticeInsideTheRaft) {
    RaftModel raft;
    raft.add_box(15, 24, 15, 24);
    PathList paths;
    std::vector<int> regions;
    // With -1 the layer holds single-point pillars instead of lines.
    plan_raft_layer(raft.model, paths, raft.footprint, regions, false, 3.0f, -1, false, false);
    std::set<std::pair<int, int>> cells;
    for (const ToolPath& path : paths) {
        EXPECT_EQ(path.type, PathType::Pillar);
        EXPECT_EQ(path.sort_key, -1.0f);
        ASSERT_EQ(path.point_count(), 1u);
        const int x = static_cast<int>(path.points[0]);
        const int y = static_cast<int>(path.points[1]);
        // Pillars stand only on multiples of 6 cells counted from the grid origin.
        EXPECT_EQ(x % 6, 0);
        EXPECT_EQ(y % 6, 0);
        EXPECT_LE(distance_to_box(path.points[0], path.points[1], 15, 24, 15, 24), 7.5f);
        cells.emplace(x, y);
    }
    // A set size equal to the path count means no cell carries two pillars.
    EXPECT_EQ(cells.size(), paths.size());
    // Every lattice cell of the grown footprint (12 .. 30 along both axes, within the corner rounding).
    for (int y = 12; y <= 30; y += 6) {
        for (int x = 12; x <= 30; x += 6) {
            // The corner rounding excludes cells such as (30, 30), which is sqrt(72) ≈ 8.5 cells
            // from the box; (12, 12) at about 4.2 cells must be present.
            if (distance_to_box(static_cast<float>(x), static_cast<float>(y), 15, 24, 15, 24) <= 7.0f) {
                EXPECT_TRUE(cells.contains({x, y})) << x << "," << y;
            }
        }
    }
}

TEST(RaftLayers, SeparateFootprintsAreOrderedAreaByArea) {
    RaftModel raft;
    // The boxes lie 18 cells apart, and the expected areas are 1 and 2 in this order.
    raft.add_box(4, 10, 4, 10);
    raft.add_box(28, 35, 28, 35);
    PathList paths;
    std::vector<int> regions;
    plan_raft_layer(raft.model, paths, raft.footprint, regions, false, 0.0f, 0, false, false);
    ASSERT_FALSE(paths.empty());
    std::vector<int> areas;
    for (const ToolPath& path : paths) areas.push_back(path.region_id);
    // Every path of area 1 must come before any path of area 2.
    EXPECT_TRUE(std::is_sorted(areas.begin(), areas.end()));
    EXPECT_EQ(areas.front(), 1);
    EXPECT_EQ(areas.back(), 2);
}

TEST(RaftLayers, AnEmptyFootprintGivesNoRaftUnlessThePrimeWallsCount) {
    for (const bool walls : {false, true}) {
        RaftModel raft;
        auto prime = std::make_shared<PathList>(1);
        for (int k = 0; k <= 10; ++k) {  // a straight wall from (5, 10) to (15, 10) mm: cells 10..30, row 20
            prime->front().points.push_back(5.0f + static_cast<float>(k));
            prime->front().points.push_back(10.0f);
        }
        // At 0.5 mm per cell, the wall from (5, 10) to (15, 10) mm covers cells 10..30 of row 20.
        raft.model.prime_walls = prime;
        PathList paths;
        std::vector<int> regions;
        plan_raft_layer(raft.model, paths, raft.footprint, regions, false, 0.0f, 0, walls, false);
        // With the flag false, the empty footprint yields nothing; with it true, the prime wall
        // alone produces a raft.
        EXPECT_EQ(paths.empty(), !walls);
        for (const ToolPath& path : paths) {
            for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                EXPECT_LE(distance_to_box(path.points[i], path.points[i + 1], 10, 30, 20, 20), 6.5f);
            }
        }
    }
}

TEST(RaftLayers, AFootprintOfTheWrongSizeGivesNothing) {
    RaftModel raft;
    // A 10-entry footprint does not match the 1600 cells of the grid.
    raft.footprint.resize(10, 1e6f);
    PathList paths(2);
    std::vector<int> regions(3, 7);
    plan_raft_layer(raft.model, paths, raft.footprint, regions, false, 0.0f, 0, false, true);
    EXPECT_TRUE(paths.empty());
    // Even on this early exit, regions is resized to the full grid and zeroed, and the old paths
    // are cleared.
    EXPECT_EQ(regions, std::vector<int>(kGridCells * kGridCells, 0));
    plan_raft_interface_layer(raft.model, raft.footprint, paths, false, 0.0f, 1.0f, 3, 2.0f);
    EXPECT_TRUE(paths.empty());
}

TEST(RaftLayers, ToBedGivesMillimetres) {
    RaftModel raft;
    // The origin shifts cells by -20 before they are scaled to millimetres.
    raft.model.grid_origin_x = -20;
    raft.model.grid_origin_y = -20;
    raft.add_box(15, 24, 15, 24);
    PathList paths;
    std::vector<int> regions;
    plan_raft_layer(raft.model, paths, raft.footprint, regions, false, 3.0f, 0, false, true);
    ASSERT_FALSE(paths.empty());
    for (const ToolPath& path : paths) {
        EXPECT_EQ(path.cell_size, 0.5f);
        for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
            // Cells 15 - 8.5 .. 24 + 8.5 less the origin's 20, times 0.5 mm.
            EXPECT_GE(path.points[i], -6.8f);
            // The bounds follow from (15 - 8.5 - 20) * 0.5 = -6.75 and (24 + 8.5 - 20) * 0.5 =
            // 6.25, each with 0.05 of slack.
            EXPECT_LE(path.points[i], 6.3f);
            EXPECT_GE(path.points[i + 1], -6.8f);
            EXPECT_LE(path.points[i + 1], 6.3f);
        }
    }
}

// Interface hatch of 1 mm stride (2 cells) over a footprint grown by at least 2 cells: along X at 0
// degrees, along Y when odd; points in mm (0.5 mm cells from the origin).
TEST(RaftLayers, InterfaceLayerHatchesAtTheAngleOverTheGrownFootprint) {
    for (const bool odd : {false, true}) {
        RaftModel raft;
        raft.add_box(15, 24, 15, 24);
        PathList paths(1);
        // The hatch is appended after the first path, which is why the checks start at index 1.
        plan_raft_interface_layer(raft.model, raft.footprint, paths, odd, 0.0f, 1.0f,
                                  PathType::SupportInterface, 0.5f);
        ASSERT_GT(paths.size(), 1u);
        float low = 1e9f, high = -1e9f;
        for (size_t k = 1; k < paths.size(); ++k) {
            const ToolPath& path = paths[k];
            EXPECT_EQ(path.type, PathType::SupportInterface);
            EXPECT_EQ(path.sort_key, 0.0f) << "printed at the interface width, not as a bonded layer";
            EXPECT_EQ(path.cell_size, 0.5f);
            for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                // Dividing by the 0.5 mm cell size turns millimetres back into cells.
                const float x = path.points[i] / 0.5f, y = path.points[i + 1] / 0.5f;
                EXPECT_LE(distance_to_box(x, y, 15, 24, 15, 24), 3.0f);
                low = std::min(low, odd ? y : x);
                high = std::max(high, odd ? y : x);
            }
        }
        // The lines reach across the grown footprint (15 - 2 .. 24 + 2) along their direction.
        EXPECT_LE(low, 13.5f) << odd;
        // The hatch must reach from 15 - 1.5 to 24 + 1.5 cells along its own direction.
        EXPECT_GE(high, 25.5f) << odd;
        const PathList hatch(paths.begin() + 1, paths.end());
        // The hatch lines must outweigh the steps between them more than threefold.
        EXPECT_GT(travel_along(hatch, odd), 3.0f * travel_along(hatch, !odd)) << odd;
    }
}

}  // namespace
