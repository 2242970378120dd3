// Signed distance from a point to one triangle of a model's mesh: the measure with which slicing samples
// the surface (the per-layer cut, the overhang height grid) and the volumetric tools probe it. The sign
// comes from the pseudo-normal of the nearest feature (the face normal over the face, the edge normal
// beyond an edge, the vertex normal beyond a corner), so a point just behind any part of a closed surface
// is negative. Double precision throughout; the vertex and edge normals, which only give that sign, are
// stored in single precision and read widened.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/mesh_records.h"
#include "geometry/vector3d.h"
#include "platform/read_ahead.h"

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

// A triangle made ready for many distances to points at one height z, as the per-layer shell sampling
// asks them: the terms along z are worked out once, and the three sides side by side in lanes, side k in
// lane k. Each lane repeats the arithmetic of signed_distance_to_triangle step for step and the nearest
// side is then chosen in the same order, so every distance has its bits exactly.
class LevelTriangleFrame {
  public:
    // Gathers triangle `index` of `model` (corners, face, vertex and edge normals) for points at height
    // z (mm). The index must be valid.
    void set(const ModelGeometry& model, uint32_t index, double z);
    // The same in the 128-bit lanes of every x86-64 processor; the distances then take that path too (the
    // path of processors without the wide lanes; the tests compare both).
    void set_plain(const ModelGeometry& model, uint32_t index, double z);
    // signed_distance_to_triangle(frame, (x, y, z)), bit for bit; in 256-bit lanes where the processor
    // has them (and the frame was set with `set`).
    double signed_distance(double x, double y) const;
    // The same in the 128-bit lanes.
    double signed_distance_plain(double x, double y) const;

    // The distances of kPoints points at once: distance[i] = signed_distance(x[i], y[i]), bit for bit.
    // The points take the lanes, the sides are taken in turn; four points cost about twice one.
    static constexpr int kPoints = 4;
    void signed_distances(const double* x, const double* y, double* distance) const;
    // The same in the 128-bit lanes.
    void signed_distances_plain(const double* x, const double* y, double* distance) const;

  private:
    // The arithmetic of both forms, one point or several at a time (triangle_distance.cpp).
    friend struct LevelFrameLanes;
    friend struct LevelFramePoints;

    // Four double lanes (a GCC vector type); lane k holds side k, lane 3 repeats side 0 and is never read.
    typedef double Lanes __attribute__((vector_size(32)));

    // Per side: the corner Ak and the next corner A(k+1) (x, y and z - Az), the side's direction and
    // squared length, its outward direction, and the pseudo-normals of the corners and the side; the z
    // terms of the two dot products are kept whole.
    Lanes corner_x_, corner_y_, corner_dz_;
    Lanes next_x_, next_y_, next_dz_;
    Lanes edge_x_, edge_y_, edge_z_, edge_dz_term_, length_squared_;
    Lanes out_x_, out_y_, out_dz_term_;
    Lanes vertex_normal_x_, vertex_normal_y_, vertex_normal_z_;
    Lanes next_normal_x_, next_normal_y_, next_normal_z_;
    Lanes edge_normal_x_, edge_normal_y_, edge_normal_z_;
    double corner0_x_ = 0.0, corner0_y_ = 0.0;
    double normal_x_ = 0.0, normal_y_ = 0.0, plane_dz_term_ = 0.0;
    bool wide_ = false;
};

// Asks for the cache lines of the edge normals of `triangle` (edge records at `edges`), which a frame
// reads, ahead of their use: a hint only, it changes no result. The edges of a layer's triangles lie all
// over the model's edge list, so each is a wait on memory unless asked for early.
inline void prefetch_edge_normals(const MeshTriangle& triangle, const MeshEdge* edges,
                                  const ReadAhead& read_ahead) {
    for (const uint32_t e : triangle.edge) read_ahead.soon(&edges[e].normal);
}

// The model's point-to-triangle distance: signed distance from p to triangle `index`.
double closest_point_on_triangle(const ModelGeometry& model, const Vector3d& p, uint32_t index,
                                 Vector3d* offset = nullptr);

// The list form: replaces `distances` by one signed distance per point of `points`.
void closest_point_on_triangle(const ModelGeometry& model, const std::vector<Vector3d>& points,
                               uint32_t index, std::vector<double>& distances);
