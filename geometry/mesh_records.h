// The plain records of a welded triangle mesh: vertices, edges, triangles and shells, and the limits of
// the shell key that numbers a triangle's file and shell. `ModelGeometry` (geometry/model_geometry.h)
// keeps them in vectors; every record is a plain value copied member by member.
#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry/vector3d.h"

// Edge classes, set by the orientation repair. A built mesh keeps only the edges of the flagged classes
// (all but `ordinary_edge`), in `ModelGeometry::flagged_edges`, for the display.
enum EdgeType : uint8_t {
    ordinary_edge = 0,      // exactly two triangles running along it in opposite directions
    open_edge = 1,          // fewer than two triangles
    non_manifold_edge = 2,  // three or more triangles
    misoriented_edge = 3,   // two triangles running along it in the same direction
    fold_edge = 4,          // the unit normals of its triangles cancel (their sum is shorter than 0.002)
    sliver_edge = 5,        // edge of a near-degenerate triangle; never left after a finished build
};

// A triangle's `shell_key`: file index in the top 12 bits, shell id (1, 2, ...; 0 = not yet labelled) in
// the low 20 bits. A model holds at most `kMaxMeshFiles` files and `kMaxShellId` shells.
inline constexpr uint32_t kShellIdBits = 20;
inline constexpr uint32_t kShellIdMask = (1u << kShellIdBits) - 1u;
inline constexpr uint32_t kMaxShellId = kShellIdMask;                 // 1,048,575
inline constexpr uint32_t kMaxMeshFiles = 1u << (32 - kShellIdBits);  // 4,096 (indices 0..4095)

inline constexpr uint32_t shell_id_of(uint32_t shell_key) {
    return shell_key & kShellIdMask;
}
inline constexpr uint32_t file_index_of(uint32_t shell_key) {
    return shell_key >> kShellIdBits;
}

// Largest corner angle (radians) of a sliver triangle.
inline constexpr float kSliverAngleRad = 0.0001f;

// The records below hold only what a built mesh is read for: the slicing reads the corners, the face
// normals, the vertex and edge normals (the pseudo-normals of its distances) and the triangles' heights.
// What only building and the repair need (an edge's ends among it) lies in the building records beside
// them; the display reads the few flagged edges' ends from their own list. Their sizes are kept small on
// purpose (a dense model has millions of each).
//
// The vertex and edge normals are read only for the sign of a dot product (which side of the surface a
// point lies on): they are kept in single precision, summed and made unit in double precision and rounded
// once when the repair stores them.
struct FloatNormal {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    FloatNormal() = default;
    // Each component rounded to the nearest float.
    explicit FloatNormal(const Vector3d& v)
        : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z)) {}
    // The same direction in double precision (exactly the stored values).
    Vector3d as_vector() const { return {x, y, z}; }
    bool operator==(const FloatNormal&) const = default;
};

// (Aligned as on 64-bit builds also where doubles need only 4 bytes.)
struct alignas(8) MeshVertex {
    Vector3d position;   // mm, stored frame
    FloatNormal normal;  // unit after repair: its triangles' unit normals weighted by the corner angles
};

// An edge; its ends are in its building record while the mesh is built (MeshEdgeFaces), and in the
// flagged edges' list afterwards when it is flagged.
struct MeshEdge {
    FloatNormal normal;  // unit after repair: the sum of its triangles' unit normals made unit
};

// An edge of a flagged class in a built mesh, for the display: its index, ends and class.
struct FlaggedEdge {
    uint32_t edge = 0;
    uint32_t lo = 0, hi = 0;  // vertex indices, lo < hi
    EdgeType type = open_edge;
};

// The ends and triangles of one edge, which building and the orientation repair need and a built mesh does
// not: they are kept beside the edges (same index) only while the mesh is built. Its first two triangles
// are held here; the third and later ones of the rare edge that has more are listed apart
// (`ModelGeometry::edge_extra_faces`), which keeps the record small.
struct MeshEdgeFaces {
    uint32_t lo = 0;              // lower vertex index
    uint32_t hi = 0;              // higher vertex index
    int16_t face_count = 0;       // triangles using the edge, counted up to 3 and then held at 3
    int16_t direction_score = 0;  // +1 per triangle running lo -> hi, +1000 per triangle running hi -> lo
    uint32_t face[2] = {0, 0};    // first two triangles in attach order

    // Attaches triangle t, which runs along the edge from lo to hi or the other way. False when t is the
    // third or a later triangle of the edge, which the caller lists apart.
    bool attach(uint32_t t, bool runs_lo_to_hi) {
        const bool held = face_count < 2;
        if (held) face[face_count] = t;
        face_count = static_cast<int16_t>(std::min(face_count + 1, 3));
        // Held below the int16 limit: an edge shared by dozens of triangles is non-manifold either way.
        const int step = runs_lo_to_hi ? 1 : 1000;
        direction_score = static_cast<int16_t>(std::min(direction_score + step, 32767));
        return held;
    }
};

// A triangle of an edge beyond the two its building record holds.
struct EdgeExtraFace {
    uint32_t edge = 0;
    uint32_t face = 0;
};

// A triangle. Its box in x and y is not stored: it is the corner-wise minimum and maximum of its corners
// (`BoxedTriangle`, made by `ModelGeometry::boxed` where a stage reads the box). Its z range is stored,
// because the per-layer cut tests the height of every triangle of its band before it reads any corner.
struct MeshTriangle {
    uint32_t v[3] = {0, 0, 0};     // vertex indices; after building the smallest comes first
    uint32_t edge[3] = {0, 0, 0};  // edges of the sides v0-v1, v1-v2, v2-v0
    float area = 0.0f;             // mm^2
    uint32_t shell_key = 0;        // file index << 20 | shell id
    Vector3d normal;               // unit (zero for a sliver after the repair's normal rebuild)
    double z_min = 0.0;            // mm, lowest z of its corners when it was stored (scaled with the mesh)
    double z_max = 0.0;            // mm, highest z of its corners
};

// What building and the orientation repair need of a triangle besides its record (the vertex normals'
// weights, the shells' volumes and the centre of mass) and a built mesh does not: kept beside the
// triangles (same index) only while the mesh is built. (The few slivers to reshape are listed apart:
// `ModelGeometry::sliver_triangles`.)
struct MeshTriangleBuild {
    float corner_angle[3] = {0, 0, 0};  // radians, at each corner
    float signed_volume = 0.0f;         // mm^3, tetrahedron between the origin and the triangle

    // Whether a corner angle is at most kSliverAngleRad.
    bool is_sliver() const {
        return std::min({corner_angle[0], corner_angle[1], corner_angle[2]}) <= kSliverAngleRad;
    }
};

// A triangle's record with its box, mm: x and y the corner-wise bounds of its corners p0, p1 and p2 (the
// positions of v[0], v[1] and v[2]), z its stored range. For a stage that reads the box many times per
// triangle: it is worked out once.
struct BoxedTriangle : MeshTriangle {
    Vector3d min, max;

    BoxedTriangle(const MeshTriangle& triangle, const Vector3d& p0, const Vector3d& p1, const Vector3d& p2)
        : MeshTriangle(triangle) {
        // (The order of comparisons of a component-wise min(min(p0, p1), p2).)
        const double x01 = p0.x < p1.x ? p0.x : p1.x, y01 = p0.y < p1.y ? p0.y : p1.y;
        const double X01 = p0.x > p1.x ? p0.x : p1.x, Y01 = p0.y > p1.y ? p0.y : p1.y;
        min = Vector3d(x01 < p2.x ? x01 : p2.x, y01 < p2.y ? y01 : p2.y, triangle.z_min);
        max = Vector3d(X01 > p2.x ? X01 : p2.x, Y01 > p2.y ? Y01 : p2.y, triangle.z_max);
    }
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

// The sizes the records are kept at (every byte counts millions of times on a dense model; the same on
// 32-bit builds): no padding but the vertex's last four bytes, which keep its position's doubles aligned.
static_assert(sizeof(FloatNormal) == 12);
static_assert(sizeof(MeshVertex) == 40);
static_assert(sizeof(MeshEdge) == 12);
static_assert(sizeof(MeshTriangle) == 72);
static_assert(sizeof(MeshTriangleBuild) == 16);
static_assert(sizeof(MeshEdgeFaces) == 20);
