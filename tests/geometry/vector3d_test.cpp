/*
 * Tests Vector3d through its public operations: building from nothing or from a three-double
 * array, normalizing, arithmetic and products, compound assignment, length, and random points in a
 * box. Values are built directly and compared exactly, except the length after normalizing (3, 4,
 * 12), where rounding calls for a tolerance.
 */
#include "geometry/vector3d.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Vector3d, DefaultIsZeroAndNullPointerIsZero) {
    EXPECT_EQ(Vector3d(), Vector3d(0, 0, 0));
    // A null array pointer gives the zero vector, as the default constructor does.
    EXPECT_EQ(Vector3d(static_cast<const double*>(nullptr)), Vector3d(0, 0, 0));
    const double xyz[3] = {1, 2, 3};
    EXPECT_EQ(Vector3d(xyz), Vector3d(1, 2, 3));
}

TEST(Vector3d, NormalizeLeavesZeroAndScalesOthers) {
    Vector3d zero;
    zero.normalize();
    EXPECT_EQ(zero, Vector3d(0, 0, 0));
    Vector3d down(0, 0, -2);
    down.normalize();
    EXPECT_EQ(down, Vector3d(0, 0, -1));
    Vector3d v(3, 4, 12);
    v.normalize();
    EXPECT_NEAR(v.length(), 1.0, 1e-15);
}

TEST(Vector3d, ArithmeticAndProducts) {
    EXPECT_EQ(Vector3d(1, 0, 0).cross(Vector3d(0, 1, 0)), Vector3d(0, 0, 1));
    EXPECT_EQ(Vector3d(1, 2, 3).dot(Vector3d(4, -5, 6)), 12.0);
    EXPECT_EQ(Vector3d(1, 2, 3) - Vector3d(1, 1, 1), Vector3d(0, 1, 2));
    EXPECT_EQ(Vector3d(1, 2, 3) * 2.0, Vector3d(2, 4, 6));
    EXPECT_EQ(Vector3d(1, -2, 3).min(Vector3d(0, 5, 3)), Vector3d(0, -2, 3));
    EXPECT_EQ(Vector3d(1, -2, 3).max(Vector3d(0, 5, 3)), Vector3d(1, 5, 3));
    // Negating the zero vector gives negative zero, which compares equal to zero, so only signbit
    // shows that the sign was flipped.
    EXPECT_TRUE(std::signbit((-Vector3d(0, 0, 0)).x));
    EXPECT_TRUE(Vector3d(1, 2, 3) != Vector3d(1, 2, 4));
}

TEST(Vector3d, CompoundAssignmentReturnsIndependentCopy) {
    Vector3d a(1, 1, 1);
    // The result of += goes into a separate vector, and changing that vector afterwards must leave
    // a unchanged.
    Vector3d copy = (a += Vector3d(1, 2, 3));
    EXPECT_EQ(a, Vector3d(2, 3, 4));
    copy.x = 100;
    EXPECT_EQ(a.x, 2.0);
    EXPECT_EQ(copy.x, 100.0);
    EXPECT_EQ((a *= 2.0), Vector3d(4, 6, 8));
    EXPECT_EQ((a -= Vector3d(4, 6, 8)), Vector3d(0, 0, 0));
}

TEST(Vector3d, LengthNeverRootsNegative) {
    EXPECT_EQ(Vector3d(3, 4, 0).length(), 5.0);
    EXPECT_EQ(Vector3d().length(), 0.0);
}

TEST(Vector3d, RandomInBox) {
    const Vector3d p(1, 2, 3);
    // With equal corners the box holds one point, so the result must be that point.
    EXPECT_EQ(Vector3d::random_in_box(p, p), p);
    for (int i = 0; i < 100; ++i) {
        const Vector3d r = Vector3d::random_in_box(Vector3d(), Vector3d(1023, 1023, 1023));
        // Every coordinate must lie between the corners, 0 and 1023 here, and must be a whole
        // number.
        for (double c : {r.x, r.y, r.z}) {
            EXPECT_GE(c, 0.0);
            EXPECT_LE(c, 1023.0);
            EXPECT_EQ(c, std::round(c));
        }
    }
}
