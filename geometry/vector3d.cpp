/*
 * Out-of-line arithmetic of Vector3d: lengths, in-place normalization, dot and cross products,
 * compound updates that return the new value, component-wise bounds and a random point in a box,
 * all worked in double precision on the three fields.
 */
#include "geometry/vector3d.h"

#include <cmath>
#include <cstdlib>

Vector3d::Vector3d(const double* xyz) {
    if (!xyz) return;
    x = xyz[0];
    y = xyz[1];
    z = xyz[2];
}

double Vector3d::length_squared() const {
    return x * x + y * y + z * z;
}

double Vector3d::length() const {
    const double squared = length_squared();
    // Clamps before the root, so a zero or NaN sum gives a length of 0.
    return std::sqrt(squared > 0.0 ? squared : 0.0);
}

void Vector3d::normalize() {
    const double squared = length_squared();
    // A zero or NaN length fails this test, so the vector stays as it is instead of being divided
    // by zero.
    if (!(squared > 0.0)) return;
    const double inverse = 1.0 / std::sqrt(squared);
    x *= inverse;
    y *= inverse;
    z *= inverse;
}

double Vector3d::dot(const Vector3d& o) const {
    return x * o.x + y * o.y + z * o.z;
}

Vector3d Vector3d::cross(const Vector3d& b) const {
    return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
}

Vector3d Vector3d::operator+=(const Vector3d& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
}

Vector3d Vector3d::operator-=(const Vector3d& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
}

Vector3d Vector3d::operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

Vector3d Vector3d::min(const Vector3d& o) const {
    return {x < o.x ? x : o.x, y < o.y ? y : o.y, z < o.z ? z : o.z};
}

Vector3d Vector3d::max(const Vector3d& o) const {
    return {x > o.x ? x : o.x, y > o.y ? y : o.y, z > o.z ? z : o.z};
}

Vector3d Vector3d::random_in_box(const Vector3d& lo, const Vector3d& hi) {
    // Each axis uses the low ten bits of rand(): 0 gives lo, 1023 gives hi, and 512 gives 512 /
    // 1023, about 0.5005 of the way.
    const double rz = (std::rand() & 1023) / 1023.0;
    const double ry = (std::rand() & 1023) / 1023.0;
    const double rx = (std::rand() & 1023) / 1023.0;
    return {lo.x + (hi.x - lo.x) * rx, lo.y + (hi.y - lo.y) * ry, lo.z + (hi.z - lo.z) * rz};
}
