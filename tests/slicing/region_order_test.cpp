/*
 * Tests the steps that order and mark paths within one owner key on a 30 x 30 cell grid.
 * append_regions_in_tour_order drops short or single-point paths and emits regions in a sweep set
 * by the seam angle. insert_destring_markers adds DestringWipeJump paths where travel changes
 * region or crosses air, plus one after the last path, and a repeated run adds nothing.
 * move_layer_paths_to_bed turns cells into millimetres and rounds perimeter corners, and
 * finish_owner_key runs ordering and then marking. Layer ties a model, a regions grid and a
 * RegionOrderInput together.
 */
#include "slicing/region_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

constexpr int kSize = 30;

// Builds a single two-point segment from (x0, y0) to (x1, y1).
ToolPath line(int region, int type, float x0, float y0, float x1, float y1) {
    ToolPath path;
    path.region_id = region;
    path.type = type;
    path.points = {x0, y0, x1, y1};
    return path;
}

struct Layer {
    ModelGeometry model;
    // Every cell starts at region 0, which the cases treat as air.
    std::vector<int> regions = std::vector<int>(kSize * kSize, 0);
    RegionOrderInput input;

    Layer() {
        model.grid_width = kSize;
        model.grid_height = kSize;
        model.oversampling = 4;
        model.extrusion_width = 0.5f;
        input.owner_key = 2;
        // The input reads this object's grid through a pointer, so cells changed by fill() are
        // seen by later calls.
        input.region_ids = &regions;
    }
    // Marks the inclusive box with `id`.
    void fill(int id, int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) regions[x + y * kSize] = id;
        }
    }
};

int markers(const PathList& paths) {
    int count = 0;
    // Each comparison adds 0 or 1.
    for (const ToolPath& path : paths) count += path.type == PathType::DestringWipeJump;
    return count;
}

}  // namespace

TEST(RegionOrderTest, ShortPathsAreDroppedAndRegionsSweepAgainstTheSeamDirection) {
    Layer layer;
    RegionPathMap map;
    map[0];
    // A path one cell long is dropped, leaving region 1 with no paths.
    map[1].push_back(line(1, PathType::Loop, 5.0f, 5.0f, 6.0f, 5.0f));  // 1 cell: dropped, region empty
    for (int r = 2; r <= 5; ++r) {
        const float x = 5.0f * static_cast<float>(r);
        map[r].push_back(line(r, PathType::Solid, x, 10.0f, x, 14.0f));
        // A path half a cell long is dropped too, while the 4-cell one is kept.
        map[r].push_back(line(r, PathType::Solid, x, 16.0f, x, 16.5f));  // too short
    }
    ToolPath single;
    single.points = {1.0f, 1.0f};
    map[5].push_back(single);  // one point: dropped
    PathList out;
    append_regions_in_tour_order(layer.model, map, out);
    // Seam angle 0: the sweep runs towards smaller x, so the regions come from right to left.
    ASSERT_EQ(out.size(), 4u);
    // Regions sit at x = 25, 20, 15 and 10, so they come out as 5, 4, 3, 2.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[static_cast<size_t>(k)].region_id, 5 - k);
        EXPECT_EQ(out[static_cast<size_t>(k)].point_count(), 2u);
    }
    // The dropped path is removed from the caller's map entry as well.
    EXPECT_TRUE(map[1].empty());

    // Turned by 180 degrees the sweep runs towards larger x.
    layer.model.seam_angle_degrees = 180.0f;
    RegionPathMap again;
    for (const ToolPath& path : out) again[path.region_id].push_back(path);
    PathList turned;
    append_regions_in_tour_order(layer.model, again, turned);
    ASSERT_EQ(turned.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(turned[static_cast<size_t>(k)].region_id, 2 + k);

    PathList none;
    RegionPathMap empty;
    // An empty map adds nothing.
    append_regions_in_tour_order(layer.model, empty, none);
    EXPECT_TRUE(none.empty());
}

TEST(RegionOrderTest, DestringMarkersWhereTheTravelLeavesTheRegionOrThePart) {
    struct Case {
        const char* name;
        int region_a, region_b;
        float gap_start, gap_end;  // x where the first path ends and the second begins, row 10
        bool hole;                 // cells 13..16 of rows 0..29 are air
        float destring_min_mm;
        int expected;  // markers, the one after the last path included
    } cases[] = {
        {"same region inside the part", 3, 3, 10.0f, 15.0f, false, 0.0f, 1},
        {"same region across a hole", 3, 3, 10.0f, 19.0f, true, 0.0f, 2},
        {"another region", 3, 4, 10.0f, 15.0f, false, 0.0f, 2},
        {"another region, closer than the material's minimum", 3, 4, 10.0f, 15.0f, false, 3.0f, 1},
        {"another region, under sqrt(0.5) cells", 3, 4, 10.0f, 10.6f, false, 0.0f, 1},
        {"support over air only", 0, 0, 10.0f, 20.0f, true, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        // When region_a is 0, the whole grid stays air and no part is filled.
        if (c.region_a != 0) layer.fill(3, 2, 27, 2, 27);
        // Columns 13..16 become air across every row, splitting row 10 into two sides.
        if (c.hole) layer.fill(0, 13, 16, 0, kSize - 1);
        layer.input.destring_min_mm = c.destring_min_mm;
        PathList out = {line(c.region_a, PathType::Loop, 5.0f, 10.0f, c.gap_start, 10.0f),
                        line(c.region_b, PathType::Loop, c.gap_end, 10.0f, c.gap_end + 5.0f, 10.0f)};
        insert_destring_markers(layer.model, layer.input, out);
        EXPECT_EQ(markers(out), c.expected);
        ASSERT_FALSE(out.empty());
        const ToolPath& last = out.back();
        EXPECT_EQ(last.type, PathType::DestringWipeJump);
        EXPECT_EQ(last.owner_key, 2);
        EXPECT_EQ(last.region_id, c.region_b);
        // The trailing marker sits on the last path's end point and carries that path's region.
        EXPECT_EQ(last.points, (std::vector<float>{c.gap_end + 5.0f, 10.0f}));
        EXPECT_FLOAT_EQ(last.span_end, -1.0f);
        EXPECT_EQ(last.outermost, 1);
        // A second run (the next owner key) adds nothing.
        const PathList once = out;
        // The marker already placed at the end stops a second one being added.
        insert_destring_markers(layer.model, layer.input, out);
        EXPECT_EQ(out, once);
    }
}

TEST(RegionOrderTest, SupportToModelGetsAMarkerAndPausesAndEmptyPathsNone) {
    Layer layer;
    layer.fill(3, 15, 25, 5, 25);
    PathList out = {line(0, PathType::Support, 2.0f, 10.0f, 5.0f, 10.0f),
                    line(3, PathType::Perimeter, 18.0f, 10.0f, 20.0f, 10.0f), ToolPath{},
                    line(3, PathType::PausePoint, 20.0f, 20.0f, 20.0f, 21.0f)};
    insert_destring_markers(layer.model, layer.input, out);
    // Only one marker is added, after the support path; the empty path and the pause get none, and
    // no trailing marker follows the final pause.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1].type, PathType::DestringWipeJump);
    // The marker takes the region of the support path it follows, not that of the part.
    EXPECT_EQ(out[1].region_id, 0);
    EXPECT_EQ(out[2].type, PathType::Perimeter);
    EXPECT_EQ(out[3].point_count(), 0u);
    EXPECT_EQ(out[4].type, PathType::PausePoint);
}

TEST(RegionOrderTest, CrossingTestOnTinyGridsAndPointsOffTheGrid) {
    const std::vector<int> one = {5};
    // In a one-cell grid the travel cannot cross into a different region.
    EXPECT_FALSE(travel_crosses_edge(0.0f, 0.0f, 3.0f, 0.0f, one, 1, 1));
    const std::vector<int> column = {0, 5, 5};
    // On the 1 x 3 column, travel from cell 0 (region 0) to cells of region 5 crosses an edge.
    EXPECT_TRUE(travel_crosses_edge(0.0f, 0.0f, 0.0f, 2.5f, column, 1, 3));
    std::vector<int> grid(16, 4);
    EXPECT_FALSE(travel_crosses_edge(1.0f, 1.0f, 2.0f, 2.0f, grid, 4, 4));
    EXPECT_FALSE(travel_crosses_edge(1.0f, 1.0f, NAN, 2.0f, grid, 4, 4));
    EXPECT_FALSE(travel_crosses_edge(1.0f, 1.0f, 1e30f, 2.0f, grid, 4, 4));
    // A height of 5 asks for 20 cells while the grid holds only 16, so the call reports no
    // crossing.
    EXPECT_FALSE(travel_crosses_edge(1.0f, 1.0f, 2.0f, 2.0f, grid, 4, 5));  // grid too short
    grid[3 + 3 * 4] = 0;
    // The diagonal from (0, 0) to (3, 3) ends on the cell set to 0, so it crosses.
    EXPECT_TRUE(travel_crosses_edge(0.0f, 0.0f, 3.0f, 3.0f, grid, 4, 4));
}

TEST(RegionOrderTest, BedTransformScalesAndRoundsPerimeterCorners) {
    Layer layer;
    layer.model.grid_origin_x = 10;
    layer.model.grid_origin_y = -4;
    PathList out = {line(1, PathType::SparseInfill, 0.0f, 4.0f, 8.0f, 4.0f)};
    ToolPath square;
    square.type = PathType::Perimeter;
    square.points = {2.0f, 2.0f, 12.0f, 2.0f, 12.0f, 12.0f, 2.0f, 12.0f, 2.0f, 2.0f};
    out.push_back(square);
    move_layer_paths_to_bed(layer.model, out);
    ASSERT_EQ(out[0].point_count(), 2u);
    // Cells are offset by the origin and halved: (0 + 10) * 0.5 = 5, (4 - 4) * 0.5 = 0 and (8 +
    // 10) * 0.5 = 9.
    EXPECT_NEAR(out[0].points[0], 5.0f, 1e-4f);
    EXPECT_NEAR(out[0].points[1], 0.0f, 1e-4f);
    EXPECT_NEAR(out[0].points[2], 9.0f, 1e-4f);
    EXPECT_FLOAT_EQ(out[0].cell_size, 0.5f);
    // The square's right-angle corners become arcs: more points, all within the square.
    EXPECT_GT(out[1].point_count(), 5u);
    for (size_t k = 0; k < out[1].point_count(); ++k) {
        // The square spans cells 2..12, which become (2 + 10) * 0.5 = 6 to (12 + 10) * 0.5 = 11
        // mm.
        EXPECT_GE(out[1].points[2 * k], 6.0f - 1e-3f);
        EXPECT_LE(out[1].points[2 * k], 11.0f + 1e-3f);
    }

    // With no extrusion width there is no cell size, so the paths must come back unchanged.
    layer.model.extrusion_width = 0.0f;  // no cell size: nothing moves
    PathList kept = {line(1, PathType::Travel, 0.0f, 0.0f, 1.0f, 0.0f)};
    const PathList before = kept;
    move_layer_paths_to_bed(layer.model, kept);
    EXPECT_EQ(kept, before);
}

TEST(RegionOrderTest, FinishOwnerKeyOrdersThenMarks) {
    Layer layer;
    // Region 2 fills the left columns 2..8 and region 4 the right columns 20..27.
    layer.fill(2, 2, 8, 2, 27);
    layer.fill(4, 20, 27, 2, 27);
    RegionPathMap map;
    map[2].push_back(line(2, PathType::Solid, 4.0f, 5.0f, 4.0f, 20.0f));
    map[4].push_back(line(4, PathType::Solid, 24.0f, 5.0f, 24.0f, 20.0f));
    PathList out;
    finish_owner_key(layer.model, layer.input, map, out);
    ASSERT_EQ(out.size(), 4u);
    // The sweep at seam angle 0 puts the right-hand region first, a marker follows for the change
    // of region, and a trailing marker closes the list.
    EXPECT_EQ(out[0].region_id, 4);
    EXPECT_EQ(out[1].type, PathType::DestringWipeJump);
    EXPECT_EQ(out[2].region_id, 2);
    EXPECT_EQ(out[3].type, PathType::DestringWipeJump);
}
