#include "geometry/triangle_distance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/model_geometry.h"

namespace {

// A model of loose triangles put together record by record: random corners in a 10 mm box (some with two
// corners the same or all three in a line), random unit face, vertex and edge normals (some zero). The
// distance reads nothing else, so the records need not make a closed surface.
void build_random_triangles(ModelGeometry& model, int count, std::mt19937& random) {
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto random_unit = [&]() {
        Vector3d v(unit(random), unit(random), unit(random));
        v.normalize();
        return v;
    };
    for (int i = 0; i < count; ++i) {
        Vector3d corner[3];
        for (Vector3d& c : corner) c = Vector3d(coordinate(random), coordinate(random), coordinate(random));
        const int shape = i % 8;
        if (shape == 5) corner[2] = corner[0];                                    // a side of length zero
        if (shape == 6) corner[2] = corner[0] + (corner[1] - corner[0]) * 0.375;  // corners in a line
        if (shape == 7) corner[1].z = corner[2].z = corner[0].z;                  // a face lying in a level
        MeshTriangle triangle;
        for (int k = 0; k < 3; ++k) {
            MeshVertex vertex;
            vertex.position = corner[k];
            vertex.normal = FloatNormal(random_unit());
            triangle.v[k] = static_cast<uint32_t>(model.vertices.size());
            model.vertices.push_back(vertex);
            MeshEdge edge;
            edge.normal = FloatNormal(shape == 4 && k == 1 ? Vector3d() : random_unit());
            triangle.edge[k] = static_cast<uint32_t>(model.edges.size());
            model.edges.push_back(edge);
        }
        Vector3d n = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
        n.normalize();
        triangle.normal = shape == 3 ? random_unit() : n;  // one face normal that is not square to the face
        triangle.z_min = corner[0].min(corner[1]).min(corner[2]).z;
        triangle.z_max = corner[0].max(corner[1]).max(corner[2]).z;
        model.triangles.push_back(triangle);
    }
}

uint64_t bits_of(double value) {
    return std::bit_cast<uint64_t>(value);
}

// Every distance of the level frame has the bits of the plain distance of its triangle: at random heights
// and at the heights of the corners, for random points, the corners themselves (where a side's parameter
// is exactly 0 or its full length), points on the sides and points just beyond them. One frame serves
// every triangle and height in turn. The forms that take four points at once are compared in every lane.
TEST(LevelTriangleFrame, GivesThePlainDistanceBitForBit) {
    std::mt19937 random(20261213);
    ModelGeometry model;
    build_random_triangles(model, 400, random);
    std::uniform_real_distribution<double> coordinate(-7.0, 7.0);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_real_distribution<double> nudge(-1e-3, 1e-3);
    int compared = 0, inside = 0, negative = 0;
    // Set again for every triangle and height, as the shell sampling does; `plain` takes the 128-bit lanes
    // throughout, `level` the widest the processor has.
    LevelTriangleFrame level, plain;
    for (uint32_t i = 0; i < model.triangles.size(); ++i) {
        const TriangleFrame frame = triangle_frame(model, i);
        std::vector<double> heights = {frame.corner[0].z, frame.corner[1].z, frame.corner[2].z,
                                       (frame.corner[0].z + frame.corner[1].z) * 0.5, coordinate(random)};
        for (const double z : heights) {
            level.set(model, i, z);
            plain.set_plain(model, i, z);
            std::vector<Vector3d> points;
            for (int j = 0; j < 12; ++j) points.emplace_back(coordinate(random), coordinate(random), z);
            for (int k = 0; k < 3; ++k) {
                const Vector3d& a = frame.corner[k];
                const Vector3d along = a + frame.edge[k] * fraction(random);
                points.emplace_back(a.x, a.y, z);
                points.emplace_back(along.x, along.y, z);
                points.emplace_back(along.x + nudge(random), along.y + nudge(random), z);
            }
            const Vector3d middle = (frame.corner[0] + frame.corner[1] + frame.corner[2]) * (1.0 / 3.0);
            points.emplace_back(middle.x, middle.y, z);
            // The points also go four at a time, each in every lane in turn (the lists wrap around).
            constexpr int kPoints = LevelTriangleFrame::kPoints;
            const size_t count = points.size();
            std::vector<double> xs(count + kPoints), ys(count + kPoints);
            for (size_t j = 0; j < xs.size(); ++j) {
                xs[j] = points[j % count].x;
                ys[j] = points[j % count].y;
            }
            std::vector<double> wide(count * kPoints), wide_plain(count * kPoints),
                plain_points(count * kPoints);
            for (size_t j = 0; j < count; ++j) {
                level.signed_distances(&xs[j], &ys[j], &wide[j * kPoints]);
                level.signed_distances_plain(&xs[j], &ys[j], &wide_plain[j * kPoints]);
                plain.signed_distances(&xs[j], &ys[j], &plain_points[j * kPoints]);
            }
            for (size_t j = 0; j < count; ++j) {
                const Vector3d& p = points[j];
                Vector3d offset;
                const double expected = signed_distance_to_triangle(frame, p, &offset);
                std::vector<double> forms = {level.signed_distance(p.x, p.y),
                                             level.signed_distance_plain(p.x, p.y),
                                             plain.signed_distance(p.x, p.y)};
                // Point j sits in lane l of the call that starts at point j - l.
                for (size_t l = 0; l < kPoints; ++l) {
                    const size_t call = (j + count - l) % count;
                    for (const std::vector<double>* results : {&wide, &wide_plain, &plain_points})
                        forms.push_back((*results)[call * kPoints + l]);
                }
                ASSERT_EQ(forms.size(), 3u + 3u * kPoints);
                for (const double d : forms) {
                    ASSERT_EQ(bits_of(d), bits_of(expected))
                        << "triangle " << i << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
                }
                ++compared;
                if (offset.x == frame.normal.x * expected && offset.y == frame.normal.y * expected) ++inside;
                if (expected < 0.0) ++negative;
            }
        }
    }
    // The points reach every kind of nearest feature and both signs.
    EXPECT_GT(compared, 40000);
    EXPECT_GT(inside, 500);
    EXPECT_GT(negative, 5000);
}

}  // namespace
