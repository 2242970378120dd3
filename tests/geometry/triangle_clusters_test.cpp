#include "geometry/triangle_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/mesh_test_shapes.h"
#include "geometry/model_geometry.h"
#include "geometry/triangle_distance.h"

namespace {

// A dense sphere and a box beside it (two shells), grouped on `threads` threads.
void build_two_shells(ModelGeometry& model, TriangleClusters& clusters, int threads) {
    std::vector<float> soup;
    append_sphere_soup(soup, 10.0f, 10.0f, 10.0f, 8.0f, 190, 190);
    append_box_soup(soup, 22.0f, 2.0f, 0.0f, 30.0f, 12.0f, 5.0f);
    ASSERT_GT(model.build_mesh(soup, {}, false, 0.0f, 1, 0.0f), 0.0f);
    ASSERT_EQ(model.shells.size(), 2u);
    build_triangle_clusters(model, clusters, threads);
    ASSERT_TRUE(clusters.cover(model.triangles.size()));
}

double dot(const double axis[3], const Vector3d& p) {
    return axis[0] * p.x + axis[1] * p.y + axis[2] * p.z;
}

// Every triangle lies in one group, no group holds more than the group size, and each group's box holds
// every corner of its triangles along its axes, which are orthonormal.
TEST(TriangleClusters, GroupsHoldTheirTrianglesInTheirBoxes) {
    ModelGeometry model;
    TriangleClusters clusters;
    ASSERT_NO_FATAL_FAILURE(build_two_shells(model, clusters, 3));
    std::vector<uint32_t> members(clusters.boxes.size(), 0);
    for (uint32_t t = 0; t < model.triangles.size(); ++t) {
        const uint32_t g = clusters.group_of(t);
        ASSERT_LT(g, clusters.boxes.size());
        ++members[g];
        const TriangleClusters::Box& box = clusters.boxes[g];
        double axis[3][3];
        box.axes(axis);
        for (const uint32_t v : model.triangles[t].v) {
            const Vector3d& p = model.vertices[v].position;
            for (int k = 0; k < 3; ++k) {
                const double along = dot(axis[k], p);
                EXPECT_LE(box.low[k], along);
                EXPECT_GE(box.high[k], along);
            }
        }
    }
    for (size_t g = 0; g < clusters.boxes.size(); ++g) {
        EXPECT_GT(members[g], 0u);
        EXPECT_LE(members[g], clusters.group_size);
        double axis[3][3];
        clusters.boxes[g].axes(axis);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const double product =
                    axis[a][0] * axis[b][0] + axis[a][1] * axis[b][1] + axis[a][2] * axis[b][2];
                EXPECT_NEAR(product, a == b ? 1.0 : 0.0, 1e-6) << "group " << g;
            }
    }
}

// The box's distance never exceeds the distance to a triangle of its group (beyond its rounding), and on a
// smooth surface the boxes are thin slabs along it: far thinner across the surface than along it.
TEST(TriangleClusters, BoxDistanceBoundsTheTrianglesAndHugsACurvedSurface) {
    ModelGeometry model;
    TriangleClusters clusters;
    ASSERT_NO_FATAL_FAILURE(build_two_shells(model, clusters, 1));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    for (int trial = 0; trial < 3000; ++trial) {
        const uint32_t t = static_cast<uint32_t>(random() % model.triangles.size());
        const TriangleClusters::Box& box = clusters.boxes[clusters.group_of(t)];
        const Vector3d& corner = model.vertices[model.triangles[t].v[0]].position;
        const Vector3d p(corner.x + offset(random), corner.y + offset(random), corner.z + offset(random));
        const double distance = std::fabs(closest_point_on_triangle(model, p, t));
        EXPECT_LE(box.distance_squared(p.x, p.y, p.z), distance * distance * (1.0 + 1e-6) + 1e-12)
            << "triangle " << t << " trial " << trial;
    }
    // (The sphere is the shell of more triangles.)
    const MeshShell& sphere = std::max_element(
        model.shells.begin(), model.shells.end(), [](const MeshShell& a, const MeshShell& b) {
            return a.end_triangle - a.first_triangle < b.end_triangle - b.first_triangle;
        })[0];
    std::vector<bool> seen(clusters.boxes.size(), false);
    std::vector<double> ratios;  // thickness across the surface over the width along it, per group
    for (int32_t t = sphere.first_triangle; t < sphere.end_triangle; ++t) {
        const uint32_t g = clusters.group_of(static_cast<uint32_t>(t));
        if (seen[g]) continue;
        seen[g] = true;
        const TriangleClusters::Box& box = clusters.boxes[g];
        ratios.push_back((box.high[0] - box.low[0]) /
                         std::max(box.high[1] - box.low[1], box.high[2] - box.low[2]));
    }
    ASSERT_GT(ratios.size(), 100u);
    std::sort(ratios.begin(), ratios.end());
    EXPECT_LT(ratios[ratios.size() / 2], 0.1);
}

TEST(TriangleClusters, AnEmptyMeshHasNoGroups) {
    ModelGeometry model;
    TriangleClusters clusters;
    build_triangle_clusters(model, clusters, 2);
    EXPECT_TRUE(clusters.boxes.empty());
    EXPECT_FALSE(clusters.cover(0));
}

}  // namespace
