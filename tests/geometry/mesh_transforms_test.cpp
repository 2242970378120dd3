/*
 * Tests what a built ModelGeometry gives back: scaling to a height, the display arrays of
 * positions and normals, edge segments, display corners and error markers. Each test first builds
 * a box soup through the build helper, then either copies the model's state and compares it after
 * a change, or checks it against numbers worked out by hand. The display outputs are computed in
 * the bed turn that set_angle chooses, so several tests set an angle before they read them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "geometry/model_geometry.h"
#include "mesh_edge_ends.h"
#include "mesh_test_shapes.h"

namespace {

// Builds `soup` into `model` with no automatic turn.
void build(ModelGeometry& model, const std::vector<float>& soup) {
    // The other tests compare build_mesh's result with the number of shells they expect, so this
    // asks for at least one shell from the soup.
    ASSERT_GE(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 1.0f);
}

// Copies the (z, triangle index) pairs in index order, so they can be compared after the model has
// been scaled.
std::vector<std::pair<float, uint32_t>> index_entries(const TriangleHeightIndex& index) {
    return {index.begin(), index.end()};
}

}  // namespace

// The box spans z 5 to 25 and the build sets its bottom at 0, so the top reads 20 and the volume
// is 20 * 10 * 20 = 4000. Scaling to 10 is a factor of 0.5: lengths halve, areas drop to a quarter
// and volumes to an eighth (4000 becomes 500).
TEST(ScaleToHeight, HalvingScalesLengthsAreasAndVolumes) {
    ModelGeometry model;
    build(model, box_soup(3, 4, 5, 23, 14, 25));  // 20 x 10 x 20, lifted off the origin
    const ModelGeometry& m = model;
    const std::vector<MeshVertex> vertices = m.vertices;
    const std::vector<MeshTriangle> triangles = m.triangles;
    std::vector<Vector3d> maxima;
    // boxed works from the current vertices, so the maxima are saved before the scale changes
    // them.
    for (const MeshTriangle& t : triangles) maxima.push_back(m.boxed(t).max);
    const std::vector<MeshShell> shells = m.shells;
    const auto by_min_z = index_entries(m.triangles_by_min_z());
    const Vector3d load_offset = m.load_offset, centre = m.centre_of_mass;
    const float area = m.surface_area, volume = m.volume;
    ASSERT_EQ(m.bounds_max.z, 20.0);
    ASSERT_FLOAT_EQ(volume, 4000.0f);

    model.scale_to_height(10.0f);
    EXPECT_EQ(m.bounds_max.z, 10.0);
    ASSERT_EQ(m.vertices.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(m.vertices[i].position, vertices[i].position * 0.5);
    for (size_t i = 0; i < triangles.size(); ++i) {
        EXPECT_FLOAT_EQ(m.triangles[i].area, triangles[i].area / 4);
        EXPECT_EQ(m.boxed(m.triangles[i]).max, maxima[i] * 0.5);
        EXPECT_EQ(m.triangles[i].z_min, triangles[i].z_min * 0.5);
    }
    EXPECT_FLOAT_EQ(m.surface_area, area / 4);
    EXPECT_FLOAT_EQ(m.volume, volume / 8);
    EXPECT_EQ(m.centre_of_mass, centre * 0.5);
    // The scale does not change the offset the soup was moved by when it was loaded.
    EXPECT_EQ(m.load_offset, load_offset);
    EXPECT_EQ(m.shells[0].z_max, shells[0].z_max * 0.5);
    const auto scaled = index_entries(m.triangles_by_min_z());
    ASSERT_EQ(scaled.size(), by_min_z.size());
    for (size_t i = 0; i < scaled.size(); ++i) {
        // Every z is multiplied by the same positive factor, so the triangles keep their order in
        // the index and only the keys halve.
        EXPECT_EQ(scaled[i].second, by_min_z[i].second);
        EXPECT_EQ(scaled[i].first, by_min_z[i].first * 0.5f);
    }
}

// The box is 4 high, so each target would give a factor of target / 4. For 0, negative, NaN and
// infinite targets the test expects the height and every vertex to stay as they were, and an empty
// model stays empty.
TEST(ScaleToHeight, NothingChangesWithoutHeightOrForANonPositiveTarget) {
    ModelGeometry empty;
    empty.scale_to_height(10.0f);
    EXPECT_EQ(empty.bounds_max, Vector3d());
    EXPECT_TRUE(empty.vertices.empty());

    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 4, 4, 4));
    const std::vector<MeshVertex> vertices = model.vertices;
    for (float target : {0.0f, -5.0f, NAN, INFINITY}) {
        model.scale_to_height(target);
        EXPECT_EQ(model.bounds_max.z, 4.0) << target;
        for (size_t i = 0; i < vertices.size(); ++i)
            EXPECT_EQ(model.vertices[i].position, vertices[i].position);
    }
}

// Twelve triangles with three corners of three floats each make 108 floats per array. The extra
// array starts with three values and must come back empty. With no angle set, each display
// position equals its stored position, and every corner carries its triangle's flat normal.
TEST(DisplayArrays, NineFloatsPerTriangleWithFlatNormals) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 10, 10, 10));
    std::vector<float> positions, normals, extra = {1, 2, 3};
    model.build_display_arrays(positions, normals, extra);
    EXPECT_EQ(positions.size(), 108u);
    EXPECT_EQ(normals.size(), 108u);
    EXPECT_TRUE(extra.empty());
    for (size_t t = 0; t < model.triangles.size(); ++t) {
        const MeshTriangle& triangle = model.triangles[t];
        for (int k = 0; k < 3; ++k) {
            const Vector3d& p = model.vertices[triangle.v[k]].position;
            // Corner k of triangle t starts at float 9t + 3k.
            EXPECT_EQ(positions[9 * t + 3 * k], static_cast<float>(p.x));
            EXPECT_EQ(positions[9 * t + 3 * k + 2], static_cast<float>(p.z));
            EXPECT_EQ(normals[9 * t + 3 * k + 2], static_cast<float>(triangle.normal.z));
        }
    }
}

// The combined call must match the positions call plus the normals call made with the model's own
// rotation. half starts with one value, so matching shows that each call replaces its output
// instead of appending to it.
TEST(DisplayArrays, HalvesMatchTheWhole) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 3, 5, 7));
    model.set_angle(30);
    std::vector<float> positions, normals, extra;
    model.build_display_arrays(positions, normals, extra);
    std::vector<float> half = {1};
    model.build_display_positions(half);
    EXPECT_EQ(half, positions);
    model.build_display_normals(half, model.rotation);
    EXPECT_EQ(half, normals);
}

TEST(DisplayArrays, FollowTheBedTurn) {
    ModelGeometry model;
    build(model, box_soup(-1, -1, 0, 1, 1, 2));  // centred already, so the stored frame keeps (1, 1, 0)
    model.set_angle(90);
    std::vector<float> positions, normals, extra;
    model.build_display_arrays(positions, normals, extra);
    bool found = false;
    // i counts corners: i / 3 is the triangle, i % 3 the corner within it, and 3i is the corner's
    // first float.
    for (size_t i = 0; i < model.triangles.size() * 3; ++i) {
        const MeshVertex& vertex = model.vertices[model.triangles[i / 3].v[i % 3]];
        if (vertex.position != Vector3d(1, -1, 0)) continue;
        // A quarter turn counter-clockwise maps (x, y) to (-y, x), so (1, -1) becomes (1, 1), and
        // z stays 0.
        EXPECT_NEAR(positions[3 * i], 1.0f, 1e-6);  // (x, y) turned a quarter counter-clockwise
        EXPECT_NEAR(positions[3 * i + 1], 1.0f, 1e-6);
        EXPECT_EQ(positions[3 * i + 2], 0.0f);
        found = true;
    }
    EXPECT_TRUE(found);
    // Normals turn too: the face at x = +1 faces +y on the bed.
    for (size_t t = 0; t < model.triangles.size(); ++t) {
        if (model.triangles[t].normal != Vector3d(1, 0, 0)) continue;
        EXPECT_NEAR(normals[9 * t], 0.0f, 1e-6);
        EXPECT_NEAR(normals[9 * t + 1], 1.0f, 1e-6);
    }
}

// The closed box has no flagged edges, so there are no segments and every group end is 0. The
// arrays start with a value in them, which shows they are replaced.
TEST(EdgeArrays, ClosedMeshHasNoneAndAnOpenBoxHasItsRim) {
    ModelGeometry closed;
    build(closed, box_soup(0, 0, 0, 10, 10, 10));
    std::vector<float> segments = {9};
    std::vector<uint32_t> group_ends = {9};
    closed.build_edge_arrays(segments, group_ends);
    EXPECT_TRUE(segments.empty());
    EXPECT_EQ(group_ends, (std::vector<uint32_t>{0, 0, 0, 0, 0}));

    ModelGeometry open;
    build(open, box_soup(0, 0, 0, 10, 10, 10, true));
    open.build_edge_arrays(segments, group_ends);
    // Four rim edges with two points of three floats each make 24 floats. They all lie in the
    // first group: each entry is the running end of its group, and the later groups are empty.
    EXPECT_EQ(group_ends, (std::vector<uint32_t>{24, 24, 24, 24, 24}));
    ASSERT_EQ(segments.size(), 24u);
    // Float 2 of each three-float point is its z.
    for (size_t i = 2; i < segments.size(); i += 3) EXPECT_EQ(segments[i], 10.0f);  // the rim is at the top
}

// The corners hold every point of the display triangles once, with the same numbers, in the same turn.
TEST(DisplayArrays, CornersAreTheDisplayPointsWithoutRepeats) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 3, 5, 7));
    model.set_angle(30);
    std::vector<float> positions, corners;
    model.build_display_positions(positions);
    model.visit_display_corners([&corners](float x, float y, float z) {
        corners.insert(corners.end(), {x, y, z});
    });
    std::set<std::array<float, 3>> from_positions, from_corners;
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        from_positions.insert({positions[i], positions[i + 1], positions[i + 2]});
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
        from_corners.insert({corners[i], corners[i + 1], corners[i + 2]});
    // After welding, the box has 8 corners. The sets drop the repeats among the 36 display points,
    // so both sides hold the same 8 points.
    EXPECT_EQ(corners.size(), 3u * 8u);
    EXPECT_EQ(from_corners, from_positions);
}

// Flagged edges are what makes the edge arrays hold segments.
TEST(EdgeArrays, FlaggedEdgesAreFoundExactlyWhenTheArraysHoldSegments) {
    // Only the open box has flagged edges (its four rim edges), so only it should produce
    // segments.
    for (const bool open : {false, true}) {
        ModelGeometry model;
        build(model, box_soup(0, 0, 0, 10, 10, 10, open));
        std::vector<float> segments;
        std::vector<uint32_t> group_ends;
        model.build_edge_arrays(segments, group_ends);
        EXPECT_EQ(model.has_flagged_edges(), !segments.empty()) << open;
        EXPECT_EQ(model.has_flagged_edges(), open);
    }
}

TEST(ErrorMarkers, SegmentsFromSliversAndFoldsAlongTheirNormals) {
    ModelGeometry model;
    build(model, box_soup(0, 0, 0, 3, 3, 3));
    std::vector<float> segments = {1};
    model.build_error_markers(segments, 1.0f);
    // A clean closed box gives no markers, and the one value placed in the array beforehand is
    // removed.
    EXPECT_TRUE(segments.empty());

    // Mark one triangle as a sliver and one edge as a fold, as a broken mesh would have them before its
    // repair.
    const MeshTriangle& sliver = model.triangles[0];
    // A finished build gives back its per-triangle building records, so they are gathered again
    // before the marks are set.
    model.gather_triangle_builds();
    model.sliver_triangles = {0};
    // The ends of edge 0, taken from the first triangle that runs along it.
    const std::pair<uint32_t, uint32_t> ends = edge_ends(model)[0];
    model.flagged_edges = {FlaggedEdge{0, ends.first, ends.second, fold_edge}};
    // With the edge normal set to +z, the fold's marker rises straight up from the edge's middle.
    model.edges[0].normal = FloatNormal(Vector3d(0, 0, 1));
    model.build_error_markers(segments, 2.0f);
    // Two segments of two three-float points each make 12 floats: first the sliver's, from its
    // centroid along its normal, then the fold's, from the edge's middle along the edge normal.
    // Both are scaled by the length 2.
    ASSERT_EQ(segments.size(), 12u);
    const Vector3d centroid = (model.vertices[sliver.v[0]].position + model.vertices[sliver.v[1]].position +
                               model.vertices[sliver.v[2]].position) *
                              (1.0 / 3.0);
    const Vector3d tip = centroid + sliver.normal * 2.0;
    const float expected[6] = {float(centroid.x), float(centroid.y), float(centroid.z),
                               float(tip.x),      float(tip.y),      float(tip.z)};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(segments[i], expected[i], 1e-5);
    const Vector3d middle =
        (model.vertices[ends.first].position + model.vertices[ends.second].position) * 0.5;
    EXPECT_NEAR(segments[6], middle.x, 1e-5);
    EXPECT_NEAR(segments[8], middle.z, 1e-5);
    EXPECT_NEAR(segments[11], middle.z + 2.0, 1e-5);
}
