// Vector3d: the one point and direction type of the geometry code (mesh vertices, normals, bounds,
// offsets). A plain value type in double precision; nothing in it allocates.
#pragma once

struct Vector3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vector3d() = default;
    Vector3d(const double& x_, const double& y_, const double& z_) : x(x_), y(y_), z(z_) {}
    // Copies three consecutive doubles; a null pointer gives (0, 0, 0).
    explicit Vector3d(const double* xyz);

    double length_squared() const;
    // Square root of the squared length, clamped at 0 first.
    double length() const;
    // Scales to unit length in place; a zero vector is left unchanged.
    void normalize();
    double dot(const Vector3d& o) const;
    Vector3d cross(const Vector3d& b) const;

    Vector3d operator+(const Vector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3d operator-(const Vector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3d operator-() const { return {-x, -y, -z}; }
    Vector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    // The compound assignments update in place and return a copy of the new value.
    Vector3d operator+=(const Vector3d& o);
    Vector3d operator-=(const Vector3d& o);
    Vector3d operator*=(double s);
    bool operator==(const Vector3d& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3d& o) const { return !(*this == o); }

    // Component-wise minimum and maximum.
    Vector3d min(const Vector3d& o) const;
    Vector3d max(const Vector3d& o) const;

    // A point in the box [lo, hi]: lo + (hi - lo) * (rand() & 1023) / 1023 per axis, drawn for z, then y,
    // then x.
    static Vector3d random_in_box(const Vector3d& lo, const Vector3d& hi);
};
