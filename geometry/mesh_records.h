// The plain records of a welded triangle mesh: vertices, edges, triangles and shells, and the limits of
// the shell key that numbers a triangle's file and shell. `ModelGeometry` (geometry/model_geometry.h)
// keeps them in vectors; every record is a plain value copied member by member.
#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry/vector3d.h"

// Edge classes, the `type` of a `MeshEdge`, set by the orientation repair.
enum EdgeType : int16_t {
    ordinary_edge = 0,      // exactly two triangles running along it in opposite directions
    open_edge = 1,          // fewer than two triangles
    non_manifold_edge = 2,  // three or more triangles
    misoriented_edge = 3,   // two triangles running along it in the same direction
    fold_edge = 4,          // the unit normals of its triangles cancel (their sum is shorter than 0.002)
    sliver_edge = 5,        // edge of a near-degenerate triangle; never left after a finished build
};

// A triangle's `shell_key`: file index in the top 12 bits, shell id (1, 2, ...; 0 = not yet labelled) in
// the low 20 bits. A model holds at most `max_mesh_files` files and `max_shell_id` shells.
inline constexpr uint32_t shell_id_bits = 20;
inline constexpr uint32_t shell_id_mask = (1u << shell_id_bits) - 1u;
inline constexpr uint32_t max_shell_id = shell_id_mask;                 // 1,048,575
inline constexpr uint32_t max_mesh_files = 1u << (32 - shell_id_bits);  // 4,096 (indices 0..4095)

inline constexpr uint32_t shell_id_of(uint32_t shell_key) {
    return shell_key & shell_id_mask;
}
inline constexpr uint32_t file_index_of(uint32_t shell_key) {
    return shell_key >> shell_id_bits;
}

// Largest corner angle (radians) of a sliver triangle.
inline constexpr float sliver_angle_rad = 0.0001f;

struct MeshVertex {
    int32_t face_count = 0;  // triangles using the vertex
    Vector3d position;       // mm, stored frame
    Vector3d normal;         // sum of its triangles' unit normals times the corner angle; unit after repair
};

struct MeshEdge {
    uint32_t lo = 0;               // lower vertex index
    uint32_t hi = 0;               // higher vertex index
    int16_t type = ordinary_edge;  // EdgeType
    float normal_length = 2.0f;    // length of the sum of its triangles' unit normals (set by the repair)
    Vector3d normal;               // sum of its triangles' unit normals while building; unit afterwards
};

// The triangles of one edge, which building and the orientation repair need and a built mesh does not:
// they are kept beside the edges (same index) only while the mesh is built.
struct MeshEdgeFaces {
    int16_t face_count = 0;           // triangles using the edge, counted up to 3 and then held at 3
    int16_t direction_score = 0;      // +1 per triangle running lo -> hi, +1000 per triangle running hi -> lo
    uint32_t face[4] = {0, 0, 0, 0};  // first three triangles in attach order; slot 3 holds the latest extra

    // Attaches triangle t, which runs along the edge from lo to hi or the other way.
    void attach(uint32_t t, bool runs_lo_to_hi) {
        face[face_count] = t;
        face_count = static_cast<int16_t>(std::min(face_count + 1, 3));
        // Held below the int16 limit: an edge shared by dozens of triangles is non-manifold either way.
        const int step = runs_lo_to_hi ? 1 : 1000;
        direction_score = static_cast<int16_t>(std::min(direction_score + step, 32767));
    }
};

struct MeshTriangle {
    uint32_t v[3] = {0, 0, 0};     // vertex indices; after building the smallest comes first
    uint32_t edge[3] = {0, 0, 0};  // edges of the sides v0-v1, v1-v2, v2-v0
    float area = 0.0f;             // mm^2
    Vector3d normal;               // unit (zero for a sliver after the repair's normal rebuild)
    Vector3d min;                  // corner-wise bounds of the three corners, mm
    Vector3d max;
    float sliver = 0.0f;     // 1 when a corner angle is at most sliver_angle_rad, else 0
    uint32_t shell_key = 0;  // file index << 20 | shell id
};

// What building and the orientation repair need of a triangle besides its record (the vertex normals'
// weights, the shells' volumes and the centre of mass) and a built mesh does not: kept beside the
// triangles (same index) only while the mesh is built.
struct MeshTriangleBuild {
    float corner_angle[3] = {0, 0, 0};  // radians, at each corner
    float signed_volume = 0.0f;         // mm^3, tetrahedron between the origin and the triangle
};

// One connected piece after the repair; its triangles are triangles[first_triangle .. end_triangle).
struct MeshShell {
    int32_t file_index = 0;
    int32_t first_triangle = 0;
    int32_t end_triangle = 0;
    uint8_t extruder_slot = 0;  // 0 after the repair; the print job sets it before slicing (4 = void)
    uint8_t inside_out = 0;     // 1 when the shell had to be turned over (its volume came out negative)
    double z_min = 0.0;         // mm, lowest z of its triangles
    double z_max = 0.0;         // mm, highest z of its triangles
    float volume = 0.0f;        // mm^3, positive
};
