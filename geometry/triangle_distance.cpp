#include "geometry/triangle_distance.h"

#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"

TriangleFrame triangle_frame(const ModelGeometry& model, uint32_t index) {
    const MeshTriangle& triangle = model.triangles[index];
    TriangleFrame frame;
    frame.normal = triangle.normal;
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& vertex = model.vertices[triangle.v[k]];
        frame.corner[k] = vertex.position;
        frame.vertex_normal[k] = vertex.normal;
        frame.edge_normal[k] = model.edges[triangle.edge[k]].normal;
    }
    for (int k = 0; k < 3; ++k) {
        frame.edge[k] = frame.corner[(k + 1) % 3] - frame.corner[k];
        const Vector3d& e = frame.edge[k];
        const Vector3d& n = frame.normal;
        frame.edge_out[k] = Vector3d(e.y * n.z - e.z * n.y, e.z * n.x - e.x * n.z, e.x * n.y - e.y * n.x);
        frame.edge_length_squared[k] = e.x * e.x + e.y * e.y + e.z * e.z;
    }
    return frame;
}

namespace {

// Inline arithmetic for the hot path (the vector type's own operations live in another unit).
inline double dot3(const Vector3d& a, const Vector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3d minus3(const Vector3d& a, const Vector3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

double signed_distance_to_triangle(const TriangleFrame& frame, const Vector3d& p, Vector3d* offset) {
    double best = 1e35;
    double sign = 1.0;
    bool inside = true;
    Vector3d best_offset;
    for (int k = 0; k < 3; ++k) {
        const Vector3d d = minus3(p, frame.corner[k]);
        if (dot3(d, frame.edge_out[k]) < 0.0) continue;
        inside = false;
        const double t = dot3(d, frame.edge[k]);
        Vector3d candidate;
        const Vector3d* pseudo_normal;
        if (t <= 0.0) {
            candidate = d;
            pseudo_normal = &frame.vertex_normal[k];
        } else if (t >= frame.edge_length_squared[k]) {
            const int next = k == 2 ? 0 : k + 1;
            candidate = minus3(p, frame.corner[next]);
            pseudo_normal = &frame.vertex_normal[next];
        } else {
            const double f = t / frame.edge_length_squared[k];
            candidate = {d.x - frame.edge[k].x * f, d.y - frame.edge[k].y * f, d.z - frame.edge[k].z * f};
            pseudo_normal = &frame.edge_normal[k];
        }
        const double length_squared = dot3(candidate, candidate);
        if (length_squared < best) {
            best = length_squared;
            sign = dot3(candidate, *pseudo_normal) <= 0.0 ? -1.0 : 1.0;
            best_offset = candidate;
        }
    }
    if (inside) {
        const double plane = dot3(minus3(p, frame.corner[0]), frame.normal);
        if (offset != nullptr) *offset = frame.normal * plane;
        return plane;
    }
    if (offset != nullptr) *offset = best_offset;
    return std::sqrt(std::max(best, 0.0)) * sign;
}

double closest_point_on_triangle(const ModelGeometry& model, const Vector3d& p, uint32_t index,
                                 Vector3d* offset) {
    return signed_distance_to_triangle(triangle_frame(model, index), p, offset);
}

void closest_point_on_triangle(const ModelGeometry& model, const std::vector<Vector3d>& points,
                               uint32_t index, std::vector<double>& distances) {
    distances.clear();
    distances.reserve(points.size());
    const TriangleFrame frame = triangle_frame(model, index);
    for (const Vector3d& p : points) distances.push_back(signed_distance_to_triangle(frame, p));
}
