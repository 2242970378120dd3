/*
 * Tests the state a ModelGeometry keeps apart from mesh repair: its defaults, the bed box that
 * set_angle works out, the shell map, how the per-layer maps are cleared and reset, and the
 * TriangleHeightIndex. For the height index, the tests check that it keeps multimap order, that it
 * holds every triangle's lowest and highest z, and that once read it still follows the mesh
 * through an added triangle, a scale and a reset.
 */
#include "geometry/model_geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mesh_test_shapes.h"

TEST(ModelGeometry, AFreshModelIsEmptyWithItsDefaults) {
    ModelGeometry model;
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_TRUE(model.triangles.empty());
    EXPECT_TRUE(model.shells.empty());
    EXPECT_EQ(model.weld_scale, 1.0f);
    EXPECT_EQ(model.oversampling, 4);
    EXPECT_EQ(model.alternate_solid_fill, 1);
    EXPECT_EQ(model.infill_st_oct_rnd, 1);
    EXPECT_EQ(model.crowning_threshold_mm, 1.0f);
    EXPECT_EQ(model.z_tolerance, 0.001f);
    for (const Vector3d& v : {model.bed_box_min, model.bed_box_max, model.bounds_min, model.bounds_max,
                              model.load_offset, model.centre_of_mass}) {
        EXPECT_EQ(v, Vector3d());
    }
    EXPECT_EQ(model.vertex_table.slots.size(), 128u);  // prepared for 64 entries
    EXPECT_EQ(model.edge_table.slots.size(), 128u);
    EXPECT_FALSE(model.prime_walls);
}

// The 20 x 10 x 5 box is centred in x and y with its bottom at z 0, so at angle 0 the bed box runs
// from (-10, -5, 0) to (10, 5, 5).
TEST(ModelGeometry, SetAngleTurnsTheBedBoxWithoutMovingVertices) {
    ModelGeometry model;
    ASSERT_EQ(model.build_mesh(box_soup(0, 0, 0, 20, 10, 5), {}, false, 0.0f, 1, 0.0f), 1.0f);
    const Vector3d min0 = model.bed_box_min, max0 = model.bed_box_max;
    std::vector<Vector3d> positions;
    for (const MeshVertex& v : model.vertices) positions.push_back(v.position);

    model.set_angle(0);
    EXPECT_EQ(model.bed_box_min, Vector3d(-10, -5, 0));
    EXPECT_EQ(model.bed_box_max, Vector3d(10, 5, 5));

    model.set_angle(90);
    // The angle is stored in radians with the sign reversed: 90 degrees is stored as -90 times the
    // single-precision factor for degrees to radians.
    EXPECT_FLOAT_EQ(model.rotation, -90 * 0.0174532942f);
    // A quarter turn swaps the widths: 20 along x becomes 20 along y.
    EXPECT_NEAR(model.bed_box_max.x - model.bed_box_min.x, 10.0, 1e-5);
    EXPECT_NEAR(model.bed_box_max.y - model.bed_box_min.y, 20.0, 1e-5);
    EXPECT_EQ(model.bed_box_max.z, 5.0);
    EXPECT_EQ(model.bed_box_min.z, 0.0);
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(model.vertices[i].position, positions[i]);

    // Going back to 0 restores the first box exactly, so the turns do not add up.
    model.set_angle(0);
    EXPECT_EQ(model.bed_box_min, min0);
    EXPECT_EQ(model.bed_box_max, max0);

    // The turn about the model's centre never leaves 0 outside the box.
    ModelGeometry offside;
    offside.build_mesh(box_soup(0, 0, 0, 2, 2, 2), {}, false, 0.0f, 1, 0.0f);
    offside.set_angle(45);
    EXPECT_LE(offside.bed_box_min.x, 0.0);
    EXPECT_GE(offside.bed_box_max.y, 0.0);
}

// The three unit cubes hold 12 triangles each. Float offsets 216 and 324 are triangles 24 and 36,
// and only the third cube ends up keyed with file 1.
TEST(ModelGeometry, FillShellMapKeysShellsByFileAndOrdinal) {
    std::vector<float> soup = box_soup(0, 0, 0, 1, 1, 1);
    append_box_soup(soup, 3, 0, 0, 4, 1, 1);
    append_box_soup(soup, 6, 0, 0, 7, 1, 1);
    ModelGeometry model;
    ASSERT_EQ(model.build_mesh(soup, {216, 324}, false, 0.0f, 1, 0.0f), 3.0f);
    std::map<uint32_t, uint32_t> map = {{99, 99}};
    model.fill_shell_map(map);
    // The map's earlier entry is gone. Each key has the file index from bit 20 upward and the
    // shell's ordinal below it, and the ordinal runs on across files (file 1, ordinal 2). Each
    // value is the end of that shell's triangle range: 12, 24 and 36.
    EXPECT_EQ(map, (std::map<uint32_t, uint32_t>{{0, 12}, {1, 24}, {(1u << 20) + 2, 36}}));
}

TEST(ModelGeometry, ResetEmptiesThePerLayerMapsWithoutDeadlocking) {
    ModelGeometry model;
    model.build_mesh(box_soup(0, 0, 0, 1, 1, 1), {}, false, 0.0f, 1, 0.0f);
    const std::vector<float> cells(12, 1.5f);
    CoarseGrid mask;
    mask.resize(4, 3, 1, 0);
    // 4 x 3 is the 12 cells each layer grid below is given.
    model.distance_layers.emplace(0.1f, RLE_grid<half, CoarseGrid>(cells, 4, 3, mask));
    model.coarse_distance_layers[0.1f].pack_grid(cells, 4, 3, 0.1f);
    model.support_layers[0.1f].pack_grid(std::vector<int16_t>(12, 4), 4, 3, 0.1f);
    model.region_layers[0.1f].pack_grid(std::vector<int32_t>(12, 1), 4, 3, 1);
    model.owner_layers[0.1f].pack_grid(std::vector<uint8_t>(12, 0), 4, 3, 1);
    model.support_share_layers[0].pack_grid(std::vector<int8_t>(12, 0), 4, 3, 0);
    model.layer_key_bytes[0.1f] = 0;
    model.footprint_width = 5;

    // clear_layer_maps empties the per-layer grids. reset, further down, also empties the key
    // bytes, the triangles and the height index, and sets the footprint width back to -1.
    model.clear_layer_maps();
    EXPECT_TRUE(model.distance_layers.empty());
    EXPECT_TRUE(model.support_share_layers.empty());
    EXPECT_EQ(model.layer_key_bytes.size(), 1u);  // kept until the next preparation

    model.region_layers[0.2f].pack_grid(std::vector<int32_t>(12, 1), 4, 3, 1);
    model.reset();
    EXPECT_TRUE(model.coarse_distance_layers.empty());
    EXPECT_TRUE(model.distance_layers.empty());
    EXPECT_TRUE(model.support_layers.empty());
    EXPECT_TRUE(model.region_layers.empty());
    EXPECT_TRUE(model.owner_layers.empty());
    EXPECT_TRUE(model.support_share_layers.empty());
    EXPECT_TRUE(model.layer_key_bytes.empty());
    EXPECT_TRUE(model.triangles.empty());
    EXPECT_TRUE(model.triangles_by_min_z().empty());
    EXPECT_EQ(model.footprint_width, -1);  // a rebuilt mesh never gets a stale footprint
    EXPECT_TRUE(model_mutex.try_lock());   // and the lock is free again
    model_mutex.unlock();
}

// Equal keys keep the order they were added in (triangles 1, 3 and then 5 at z 1.0). lower_bound
// finds the first entry at a key, upper_bound the first entry above it (triangle 0 at 2.0), and a
// key above every entry gives end.
TEST(TriangleHeightIndex, KeepsMultimapOrder) {
    TriangleHeightIndex index;
    index.assign({{2.0f, 0}, {1.0f, 1}, {2.0f, 2}, {1.0f, 3}, {0.5f, 4}});
    index.insert(1.0f, 5);
    index.insert(3.0f, 6);
    std::vector<std::pair<float, uint32_t>> entries(index.begin(), index.end());
    EXPECT_EQ(entries, (std::vector<std::pair<float, uint32_t>>{
                           {0.5f, 4}, {1.0f, 1}, {1.0f, 3}, {1.0f, 5}, {2.0f, 0}, {2.0f, 2}, {3.0f, 6}}));
    EXPECT_EQ(index.lower_bound(1.0f)->second, 1u);
    EXPECT_EQ(index.upper_bound(1.0f)->second, 0u);
    EXPECT_EQ(index.rbegin()->first, 3.0f);
    EXPECT_EQ(index.lower_bound(4.0f), index.end());
}

// Two unit cubes stacked with a gap between them give 24 triangles. Each key is the triangle's
// z_min rounded to float, and the keys never go down.
TEST(TriangleHeightIndex, ABuildIndexesEveryTriangleByItsLowestAndHighestZ) {
    ModelGeometry model;
    std::vector<float> soup = box_soup(0, 0, 2, 1, 1, 3);
    append_box_soup(soup, 0, 0, 0, 1, 1, 1);
    model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f);
    ASSERT_EQ(model.triangles_by_min_z().size(), 24u);
    float previous = -1.0f;
    for (const auto& [z, j] : model.triangles_by_min_z()) {
        EXPECT_EQ(z, static_cast<float>(model.triangles[j].z_min));
        EXPECT_GE(z, previous);
        previous = z;
    }
    // The lower cube's bottom faces lie flat at 0, so 0 is the smallest top of any triangle.
    EXPECT_EQ(model.triangles_by_max_z().begin()->first, 0.0f);  // a bottom face
    EXPECT_EQ(model.triangles_by_max_z().rbegin()->first, 3.0f);
}

// The indexes are made when read: read once, they still follow a triangle added, a scale and a reset.
TEST(TriangleHeightIndex, FollowsTheMeshAfterItWasRead) {
    ModelGeometry model;
    model.build_mesh(box_soup(0, 0, 0, 1, 1, 1), {}, false, 0.0f, 1, 0.0f);
    ASSERT_EQ(model.triangles_by_min_z().size(), 12u);
    // The added triangle becomes index 12, with its lowest corner at z 5 and its highest at 6, so
    // it is last in both indexes.
    ASSERT_GT(model.add_triangle(Vector3d(0, 0, 5), Vector3d(1, 0, 5), Vector3d(0, 1, 6), 0.0f, 0), 0.0f);
    ASSERT_EQ(model.triangles_by_min_z().size(), 13u);
    EXPECT_EQ(*model.triangles_by_min_z().rbegin(), std::make_pair(5.0f, 12u));
    EXPECT_EQ(*model.triangles_by_max_z().rbegin(), std::make_pair(6.0f, 12u));
    model.scale_to_height(3.0f);  // three times the box's height: every z three times as high
    EXPECT_EQ(model.triangles_by_max_z().rbegin()->first, 18.0f);
    model.reset();
    EXPECT_TRUE(model.triangles_by_min_z().empty());
    EXPECT_TRUE(model.triangles_by_max_z().empty());
}
