// Inline vector arithmetic for the mesh's hot loops (welding, edges, normals), where a call per
// operation costs more than the operation. Same results as the Vector3d members.
#pragma once

#include "geometry/vector3d.h"

namespace vector_math {

inline Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline double dot(const Vector3d& a, const Vector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline void add_to(Vector3d& target, const Vector3d& v) {
    target.x += v.x;
    target.y += v.y;
    target.z += v.z;
}
inline Vector3d min(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3d max(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

}  // namespace vector_math
