// Uniform scaling of a built mesh, and the flat float arrays the view draws it from: triangles with flat
// normals, problem edges grouped by class, and marker segments at slivers and folds. All arrays are in
// the part's bed orientation (the stored frame turned by -rotation about Z).
#include <algorithm>
#include <cmath>

#include "geometry/model_geometry.h"

namespace {

// Turns stored-frame points and directions into the bed orientation.
class BedTurn {
  public:
    explicit BedTurn(float rotation) : c_(std::cos(-rotation)), s_(std::sin(-rotation)) {}

    // Appends the turned point (or direction) as three floats.
    void append(const Vector3d& p, std::vector<float>& out) const {
        float turned[3];
        put(p, turned);
        out.insert(out.end(), turned, turned + 3);
    }
    // Writes the turned point as three floats.
    void put(const Vector3d& p, float* out) const {
        const double c = c_, s = s_;
        out[0] = static_cast<float>(c * p.x - s * p.y);
        out[1] = static_cast<float>(s * p.x + c * p.y);
        out[2] = static_cast<float>(p.z);
    }

  private:
    float c_, s_;  // single-precision cosine and sine of the turn
};

constexpr int kFirstFlaggedClass = open_edge;
constexpr int kLastFlaggedClass = sliver_edge;

}  // namespace

void ModelGeometry::scale_to_height(float height) {
    MutexLock lock(model_mutex);
    // A height that is not a positive number would collapse or mirror the mesh: nothing happens then.
    if (!(bounds_max.z > 0.0) || !(height > 0.0f) || !std::isfinite(height)) return;
    const float k = static_cast<float>(height / bounds_max.z);
    const float k2 = k * k;
    const float k3 = k2 * k;

    bed_box_min *= k;
    bed_box_max *= k;
    bounds_min *= k;
    bounds_max *= k;
    centre_of_mass *= k;
    for (MeshVertex& vertex : vertices) vertex.position *= k;
    surface_area *= k2;
    volume *= k3;
    for (MeshTriangle& triangle : triangles) {
        triangle.area *= k2;
        triangle.z_min *= k;
        triangle.z_max *= k;
    }
    for (MeshTriangleBuild& build : triangle_builds) build.signed_volume *= k3;
    release_height_indexes();
    for (MeshShell& shell : shells) {
        shell.z_min *= k;
        shell.z_max *= k;
    }
    // The footprint's box may keep its cell counts while its content changes: compute it afresh.
    footprint_width = -1;
    footprint_height = -1;
}

void ModelGeometry::build_display_arrays(std::vector<float>& positions, std::vector<float>& normals,
                                         std::vector<float>& extra) const {
    build_display_positions(positions);
    build_display_normals(normals, rotation);
    extra.clear();
}

void ModelGeometry::build_display_positions(std::vector<float>& positions) const {
    build_display_positions(positions, rotation);
}

void ModelGeometry::build_display_positions(std::vector<float>& positions, float turned_by) const {
    positions.clear();
    positions.reserve(9 * triangles.size());
    const BedTurn turn(turned_by);
    for (const MeshTriangle& triangle : triangles) {
        for (uint32_t corner : triangle.v) turn.append(vertices[corner].position, positions);
    }
}

void ModelGeometry::visit_display_corners(const std::function<void(float, float, float)>& visit) const {
    std::vector<bool> used(vertices.size(), false);
    for (const MeshTriangle& triangle : triangles)
        for (uint32_t corner : triangle.v) used[corner] = true;
    const BedTurn turn(rotation);
    float point[3];
    for (size_t v = 0; v < vertices.size(); ++v) {
        if (!used[v]) continue;
        turn.put(vertices[v].position, point);
        visit(point[0], point[1], point[2]);
    }
}

EdgeType ModelGeometry::edge_type(size_t e) const {
    const auto at =
        std::lower_bound(flagged_edges.begin(), flagged_edges.end(), e,
                         [](const FlaggedEdge& flagged, size_t edge) { return flagged.edge < edge; });
    return at != flagged_edges.end() && at->edge == e ? at->type : ordinary_edge;
}

void ModelGeometry::build_display_normals(std::vector<float>& normals, float turned_by) const {
    normals.clear();
    normals.reserve(9 * triangles.size());
    const BedTurn turn(turned_by);
    for (const MeshTriangle& triangle : triangles) {
        // Flat shading: the same normal at every corner.
        for (int corner = 0; corner < 3; ++corner) turn.append(triangle.normal, normals);
    }
}

void ModelGeometry::build_edge_arrays(std::vector<float>& segments, std::vector<uint32_t>& group_ends) const {
    segments.clear();
    group_ends.clear();
    const BedTurn turn(rotation);
    for (int edge_class = kFirstFlaggedClass; edge_class <= kLastFlaggedClass; ++edge_class) {
        for (const FlaggedEdge& edge : flagged_edges) {
            if (edge.type != edge_class) continue;
            turn.append(vertices[edge.lo].position, segments);
            turn.append(vertices[edge.hi].position, segments);
        }
        group_ends.push_back(static_cast<uint32_t>(segments.size()));
    }
}

void ModelGeometry::build_error_markers(std::vector<float>& segments, float length) const {
    segments.clear();
    const BedTurn turn(rotation);
    // (Only a mesh whose repair has not run yet can hold slivers; a built one keeps no sliver marks.)
    for (const uint32_t j : sliver_triangles) {
        if (j >= triangles.size()) continue;
        const MeshTriangle& triangle = triangles[j];
        const Vector3d centroid = (vertices[triangle.v[0]].position + vertices[triangle.v[1]].position +
                                   vertices[triangle.v[2]].position) *
                                  0.3333333333333333;
        turn.append(centroid, segments);
        turn.append(centroid + triangle.normal * length, segments);
    }
    for (const FlaggedEdge& edge : flagged_edges) {
        if (edge.type != fold_edge || edge.edge >= edges.size()) continue;
        const Vector3d middle = (vertices[edge.lo].position + vertices[edge.hi].position) * 0.5;
        turn.append(middle, segments);
        turn.append(middle + edges[edge.edge].normal.as_vector() * length, segments);
    }
}
