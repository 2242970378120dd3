#include "geometry/volumetric_tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/model_geometry.h"
#include "support/test_support.h"

namespace {

// Stores one region grid per entry of `layers` (each width x height ids) under heights 0.1, 0.2, ...
void store_region_layers(ModelGeometry& model, int32_t width, int32_t height,
                         const std::vector<std::vector<int32_t>>& layers) {
    model.grid_width = width;
    model.grid_height = height;
    float z = 0.1f;
    for (const auto& ids : layers) {
        RLE_grid<int32_t, int32_t> grid;
        grid.pack_grid(ids, width, height, 1);
        model.region_layers.emplace(z, std::move(grid));
        z += 0.1f;
    }
}

TEST(WarpGrid, ElevenVoxelsPackIntoTwoBytes) {
    TempDir dir;
    ModelGeometry model;
    store_region_layers(model, 11, 1, {std::vector<int32_t>(11, 1)});
    ASSERT_TRUE(write_warp_grid(model, dir.file("warp")));
    EXPECT_EQ(read_file_bytes(dir.file("warp")), std::string("WarpGrid\nsize 11 1 1\n[DATA]\xff\x07", 29));
}

TEST(WarpGrid, BoxOfTheSetVoxelsOverTwoLayers) {
    TempDir dir;
    ModelGeometry model;
    // Layer 0: cell (1, 0); layer 1: cell (2, 1). The box is 2 x 2 x 2 voxels.
    store_region_layers(model, 3, 2, {{0, 5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -1}});
    ASSERT_TRUE(write_warp_grid(model, dir.file("warp")));
    EXPECT_EQ(read_file_bytes(dir.file("warp")), std::string("WarpGrid\nsize 2 2 2\n[DATA]\x81", 27));
}

TEST(WarpGrid, NothingToWriteOrNowhereToWrite) {
    TempDir dir;
    ModelGeometry model;
    store_region_layers(model, 2, 2, {{0, 0, 0, 0}});
    EXPECT_FALSE(write_warp_grid(model, dir.file("warp")));
    EXPECT_TRUE(read_file_bytes(dir.file("warp")).empty());
    ModelGeometry filled;
    store_region_layers(filled, 2, 2, {{1, 1, 1, 1}});
    EXPECT_FALSE(write_warp_grid(filled, ""));
    EXPECT_FALSE(write_warp_grid(filled, dir.file("no_such_folder/warp")));
}

TEST(ShrinkCompensation, ZeroShrinkLeavesTheFieldEmpty) {
    ModelGeometry model;
    store_region_layers(model, 2, 2, {{1, 1, 1, 1}, {1, 1, 1, 1}});
    EXPECT_FALSE(compensate_shrink(model, 0.0f, 0.0f));
    EXPECT_TRUE(model.shrink_displacement.tiles.empty());
}

TEST(ShrinkCompensation, AShrinkingBlockIsPulledTogetherAndItsTopSliceWritten) {
    TempDir dir;
    ModelGeometry model;
    const std::vector<int32_t> solid(16, 1);
    store_region_layers(model, 4, 4, {solid, solid, solid});
    ASSERT_TRUE(compensate_shrink(model, 10.0f, 0.0f, dir.file("shrinkX.csv")));
    const TiledGrid3D<Vector3d>& field = model.shrink_displacement;
    // The left column moves right and the right column left, towards each other.
    EXPECT_GT(field.value(0, 1, 2).x, 0.0);
    EXPECT_LT(field.value(3, 1, 2).x, 0.0);
    // A 10 % shrink moves no voxel by more than a fraction of a cell (summed pulls used to swing apart).
    for (int32_t x = 0; x < 4; ++x) EXPECT_LT(std::fabs(field.value(x, 2, 2).x), 0.5) << x;
    const std::string csv = read_file_bytes(dir.file("shrinkX.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 16);

    // Full shrink in XY gives springs of rest length 0: still finite.
    ModelGeometry full;
    store_region_layers(full, 4, 4, {solid, solid});
    ASSERT_TRUE(compensate_shrink(full, 100.0f, 100.0f, dir.file("full.csv")));
    EXPECT_TRUE(std::isfinite(full.shrink_displacement.value(1, 1, 1).x));
}

TEST(SparseGridScan, MarksOnlyCurvedCellsNearZero) {
    TiledGrid3D<float> grid(1.0f, 5);
    // A flat field (linear in x) near zero plus one bump.
    for (int32_t x = 0; x < 6; ++x)
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t z = 0; z < 6; ++z) grid.cell(x, y, z) = 0.01f * static_cast<float>(x - 3);
    grid.cell(3, 3, 3) = 0.2f;
    scan_sparse_grid(0.5f, grid);
    EXPECT_FLOAT_EQ(grid.value(3, 3, 3), 2.0f);
    EXPECT_FLOAT_EQ(grid.value(3, 2, 3), 2.0f);  // next to the bump
    EXPECT_FLOAT_EQ(grid.value(2, 2, 2), 1.0f);  // flat: not marked, so the default
}

TEST(CurvedTriangle, FlatForOneCountFourTrianglesForTwo) {
    const Vector3d p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), up(0, 0, 1);
    std::vector<float> out;
    subdivide_curved_triangle(p0, p1, p2, up, up, up, 1, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    out.clear();
    subdivide_curved_triangle(p0, p1, p2, up, up, up, 2, out);
    ASSERT_EQ(out.size(), 36u);
    for (size_t i = 2; i < out.size(); i += 3) EXPECT_FLOAT_EQ(out[i], 0.0f);  // flat normals keep it flat
    // Normals leaning outward bulge the middle of the patch upward.
    out.clear();
    Vector3d n0(-1, -1, 1), n1(1, 0, 1), n2(0, 1, 1);
    n0.normalize(), n1.normalize(), n2.normalize();
    subdivide_curved_triangle(p0, p1, p2, n0, n1, n2, 3, out);
    ASSERT_EQ(out.size(), 81u);
    float highest = 0.0f;
    for (size_t i = 2; i < out.size(); i += 3) highest = std::max(highest, out[i]);
    EXPECT_GT(highest, 0.01f);
}

}  // namespace
