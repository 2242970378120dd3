/*
 * Checks the view matrix builders against hand-computed values: the perspective matrix entry by
 * entry for three frusta, the look-at matrix by where it sends the eye and the centre and by its
 * rotation staying orthonormal, and `project_to_window` by where points land in a window and which
 * points it refuses.
 */
#include "view/view_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Matrices written out by hand from the textbook forms, column by column.
TEST(ViewMatrices, PerspectiveMatchesTheStandardMatrix) {
    const struct {
        float fovy, aspect, near_mm, far_mm;
    } cases[] = {{65, 485.0f / 410.0f, 1.0f, 10000.0f}, {90, 1, 0.5f, 50}, {30, 0.5f, 2, 3}};
    for (const auto& c : cases) {
        const Matrix4 m = perspective_matrix(c.fovy, c.aspect, c.near_mm, c.far_mm);
        // f is the cotangent of half the vertical field of view, which is given in degrees; for
        // the 90-degree case f is 1.
        const float f = 1.0f / std::tan(c.fovy * 3.14159265f / 360.0f);
        // Listed in column-major order, so the -1 at index 11 is row 3 of column 2 and the depth
        // translation sits at index 14; for near 0.5 and far 50, index 10 is 50.5 / -49.5, about
        // -1.0202.
        const Matrix4 expected = {f / c.aspect,
                                  0,
                                  0,
                                  0,
                                  0,
                                  f,
                                  0,
                                  0,
                                  0,
                                  0,
                                  (c.far_mm + c.near_mm) / (c.near_mm - c.far_mm),
                                  -1,
                                  0,
                                  0,
                                  2 * c.far_mm * c.near_mm / (c.near_mm - c.far_mm),
                                  0};
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m[i], expected[i], 1e-5f * (1 + std::fabs(expected[i]))) << i;
    }
}

TEST(ViewMatrices, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
    const std::array<float, 3> eyes[] = {{100, -50, 80}, {0, 0, 300}, {-20, 400, -10}};
    for (const auto& eye : eyes) {
        const std::array<float, 3> centre = {5, 7, 9};
        const Matrix4 m = look_at_matrix(eye, centre, {0, 0.01f, 1});
        // Applies the matrix to a point with w = 1 in column-major layout: output row r is m[r],
        // m[4+r], m[8+r] against the point, plus the translation m[12+r].
        auto apply = [&](const std::array<float, 3>& p) {
            std::array<float, 3> out{};
            for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
            return out;
        };
        const auto e = apply(eye);
        for (float v : e) EXPECT_NEAR(v, 0.0f, 1e-3f);
        const auto c = apply(centre);
        const float distance = std::sqrt((centre[0] - eye[0]) * (centre[0] - eye[0]) +
                                         (centre[1] - eye[1]) * (centre[1] - eye[1]) +
                                         (centre[2] - eye[2]) * (centre[2] - eye[2]));
        EXPECT_NEAR(c[0], 0.0f, 1e-3f);
        EXPECT_NEAR(c[1], 0.0f, 1e-3f);
        EXPECT_NEAR(c[2], -distance, 1e-3f);
        // The rotation part is orthonormal.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                float dot = 0;
                // Dots rows a and b of the upper-left 3x3 block; 1 on the diagonal and 0 elsewhere
                // means the rows are unit length and mutually perpendicular.
                for (int k = 0; k < 3; ++k) dot += m[k * 4 + a] * m[k * 4 + b];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
            }
    }
}

TEST(ViewMatrices, ProjectionMapsTheCentreToTheMiddleAndPointsBehindAreRefused) {
    const Matrix4 projection = perspective_matrix(65, 2.0f, 1, 1000);
    const Matrix4 view = look_at_matrix({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
    float x, y, depth;
    ASSERT_TRUE(project_to_window(projection, view, 400, 200, {0, 0, 0}, x, y, depth));
    EXPECT_NEAR(x, 200.0f, 1e-3f);
    EXPECT_NEAR(y, 100.0f, 1e-3f);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    // Up in the scene is up on the screen (smaller y), right is right.
    ASSERT_TRUE(project_to_window(projection, view, 400, 200, {10, 0, 10}, x, y, depth));
    EXPECT_GT(x, 200.0f);
    EXPECT_LT(y, 100.0f);
    // The eye sits at y = -100 looking toward +y, so a point at y = -200 lies behind it and must
    // be refused.
    EXPECT_FALSE(project_to_window(projection, view, 400, 200, {0, -200, 0}, x, y, depth));

    const Matrix4 ortho = orthographic_matrix(-10, 10, -5, 5, 0, 100);
    ASSERT_TRUE(project_to_window(ortho, identity_matrix(), 200, 100, {10, -5, -50}, x, y, depth));
    EXPECT_NEAR(x, 200.0f, 1e-3f);
    EXPECT_NEAR(y, 100.0f, 1e-3f);
    // The point sits on the right and bottom planes of the volume, so it lands on the window's far
    // corner; z = -50 is halfway from near 0 to far 100, giving depth 0.5.
    EXPECT_NEAR(depth, 0.5f, 1e-6f);
}

}  // namespace
