// Signed distance from a point to one triangle of a model's mesh: the measure with which slicing samples
// the surface (the per-layer cut, the overhang height grid) and the volumetric tools probe it. The sign
// comes from the pseudo-normal of the nearest feature (the face normal over the face, the edge normal
// beyond an edge, the vertex normal beyond a corner), so a point just behind any part of a closed surface
// is negative. Double precision throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vector3d.h"

class ModelGeometry;

// The corners, normals and edge data of one triangle gathered for many distance queries.
struct TriangleFrame {
    Vector3d corner[3];         // A0, A1, A2, mm
    Vector3d normal;            // unit face normal n
    Vector3d vertex_normal[3];  // N0, N1, N2
    Vector3d edge_normal[3];    // M0, M1, M2 (edge k joins corner k and corner k + 1)
    Vector3d edge[3];           // A(k+1) - Ak
    Vector3d edge_out[3];       // cross(edge k, n): points away from the triangle across edge k
    double edge_length_squared[3] = {0, 0, 0};
};

// Gathers triangle `index` of `model` (corners, face, vertex and edge normals). The index must be valid.
TriangleFrame triangle_frame(const ModelGeometry& model, uint32_t index);

// Signed distance (mm) from p to the triangle; `offset`, when given, receives p minus the closest point
// (for a point over the face: the offset along the plane normal).
double signed_distance_to_triangle(const TriangleFrame& frame, const Vector3d& p, Vector3d* offset = nullptr);

// The model's point-to-triangle distance: signed distance from p to triangle `index`.
double closest_point_on_triangle(const ModelGeometry& model, const Vector3d& p, uint32_t index,
                                 Vector3d* offset = nullptr);

// The list form: replaces `distances` by one signed distance per point of `points`.
void closest_point_on_triangle(const ModelGeometry& model, const std::vector<Vector3d>& points,
                               uint32_t index, std::vector<double>& distances);
