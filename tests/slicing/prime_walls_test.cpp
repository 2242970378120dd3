/*
 * Checks that build_prime_walls surrounds a 10 x 10 mm box with four PrimePillar loops that have
 * no owner. Each loop must sit at a growing mean distance from the footprint square and start near
 * +x. The model's rotation must be unchanged afterwards, and a zero extrusion width must give a
 * present but empty wall list.
 */
#include "slicing/prime_walls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh_test_shapes.h"
#include "geometry/model_geometry.h"
#include "slicing/tool_path.h"

namespace {

// Distance from (x, y) to the square [-h, h]^2 (0 inside).
double distance_to_square(double x, double y, double h) {
    // Only the excess beyond h on each axis counts, so with h = 5 the point (7, 3) gives dx = 2,
    // dy = 0 and distance 2.
    const double dx = std::max(0.0, std::fabs(x) - h), dy = std::max(0.0, std::fabs(y) - h);
    return std::sqrt(dx * dx + dy * dy);
}

TEST(PrimeWalls, FourLoopsAtGrowingDistancesAroundTheFootprint) {
    ModelGeometry model;
    ASSERT_GT(model.build_mesh(box_soup(0, 0, 0, 10, 10, 3), {}, false, 0.0f, 1, 0.0f), 0.0f);
    model.extrusion_width = 0.5f;
    model.set_angle(30);
    const float rotation_before = model.rotation;
    build_prime_walls(model, 2.0f, 0.75f);
    // The walls are measured against an axis-aligned square, and the rotation set by set_angle
    // must survive the call.
    EXPECT_EQ(model.rotation, rotation_before);
    ASSERT_TRUE(model.prime_walls);
    ASSERT_EQ(model.prime_walls->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ToolPath& wall = (*model.prime_walls)[i];
        EXPECT_EQ(wall.type, PathType::PrimePillar);
        EXPECT_EQ(wall.owner_key, -1);
        ASSERT_GT(wall.point_count(), 8u);
        // Loop i is expected at the 2.0 mm offset plus the middle of its own 0.75 mm ring: i = 0
        // gives 2.375 and i = 3 gives 4.625.
        const double expected = (i + 0.5) * 0.75 + 2.0;
        double sum = 0.0;
        for (size_t p = 0; p < wall.point_count(); ++p)
            sum += distance_to_square(wall.points[2 * p], wall.points[2 * p + 1], 5.0);
        // Cells of 0.5 mm and the whole-cell centring allow about a cell of error.
        EXPECT_NEAR(sum / wall.point_count(), expected, 0.6) << "wall " << i;
        // Seam angle 0: the loop starts at the point whose direction is nearest +x.
        const double x0 = wall.points[0], y0 = wall.points[1];
        EXPECT_GT(x0, 0.0);
        // An atan2 within 0.3 rad of zero puts the first point close to the +x axis.
        EXPECT_LT(std::fabs(std::atan2(y0, x0)), 0.3);
    }
}

TEST(PrimeWalls, NoWidthGivesNoWalls) {
    ModelGeometry model;
    ASSERT_GT(model.build_mesh(box_soup(0, 0, 0, 10, 10, 3), {}, false, 0.0f, 1, 0.0f), 0.0f);
    model.extrusion_width = 0.0f;
    build_prime_walls(model, 1.0f, 0.75f);
    ASSERT_TRUE(model.prime_walls);
    EXPECT_TRUE(model.prime_walls->empty());
}

}  // namespace
