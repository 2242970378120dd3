#include "geometry/model_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

Mutex model_mutex;

namespace {

// Empties a container and gives its storage back.
template <typename Container>
void release(Container& container) {
    Container().swap(container);
}

}  // namespace

ModelGeometry::ModelGeometry() {
    reset();
}

void ModelGeometry::release_building_tables() {
    vertex_table = PointHashTable();
    vertex_table.reset(64);
    edge_table = PairHashTable();
    edge_table.reset(64);
    release(edge_faces);
    release(triangle_builds);
}

void ModelGeometry::reset() {
    {
        MutexLock lock(model_mutex);
        release_building_tables();
        weld_scale = 1.0f;

        triangles_by_min_z.clear();
        triangles_by_max_z.clear();
        vertices.clear();
        edges.clear();
        triangles.clear();
        file_ends.clear();
        file_area_triangles.clear();
        shells.clear();

        bounds_min = Vector3d();
        bounds_max = Vector3d();
        load_offset = Vector3d();
        surface_area = 0.0f;
        volume = 0.0f;

        extrusion_width = 0.0f;
        wall_thickness = 0.0f;
        far_distance = 0.0f;
        grid_origin_x = 0;
        grid_origin_y = 0;
        grid_width = 0;
        grid_height = 0;
        rotation = 0.0f;
        build_rotation = 0.0f;
        crowning_threshold_mm = 1.0f;
        infill_st_oct_rnd = 1;
        alternate_solid_fill = 1;
        oversampling = 4;
        model_and_int_share_ext = 0;

        // A rebuilt mesh (a mirror, say) can keep its box and turn: never serve the old footprint.
        footprint_width = -1;
        footprint_height = -1;

        layer_key_bytes.clear();
        release(coarse_distance_layers);
        release(distance_layers);
        release(region_layers);
        release(owner_layers);
    }
    clear_layer_maps();
    z_tolerance = 0.001f;
}

void ModelGeometry::clear_layer_maps() {
    MutexLock lock(model_mutex);
    release(coarse_distance_layers);
    release(distance_layers);
    release(support_layers);
    release(support_share_layers);
    release(region_layers);
    release(owner_layers);
}

void ModelGeometry::set_angle(int32_t degrees) {
    rotation = build_rotation + static_cast<float>(degrees) * -0.0174532942f;
    const float s = std::sin(-rotation);
    const float c = std::cos(-rotation);
    bed_box_min = Vector3d(0.0, 0.0, 0.0);
    bed_box_max = Vector3d(0.0, 0.0, bed_box_max.z);
    for (const MeshVertex& vertex : vertices) {
        const Vector3d& p = vertex.position;
        const Vector3d q(c * p.x - s * p.y, s * p.x + c * p.y, 0.0);
        bed_box_min = bed_box_min.min(q);
        bed_box_max = bed_box_max.max(q);
    }
}

void ModelGeometry::fill_shell_map(std::map<uint32_t, uint32_t>& map) const {
    map.clear();
    for (size_t i = 0; i < shells.size(); ++i) {
        const uint32_t key =
            (static_cast<uint32_t>(shells[i].file_index) << shell_id_bits) + static_cast<uint32_t>(i);
        map[key] = static_cast<uint32_t>(shells[i].end_triangle);
    }
}

void ModelGeometry::rebuild_height_indexes() {
    std::vector<TriangleHeightIndex::value_type> lows, highs;
    lows.reserve(triangles.size());
    highs.reserve(triangles.size());
    for (size_t j = 0; j < triangles.size(); ++j) {
        lows.emplace_back(static_cast<float>(triangles[j].min.z), static_cast<uint32_t>(j));
        highs.emplace_back(static_cast<float>(triangles[j].max.z), static_cast<uint32_t>(j));
    }
    // Entries start in index order, so sorting by (height, index) keeps equal heights in index order.
    std::sort(lows.begin(), lows.end());
    std::sort(highs.begin(), highs.end());
    triangles_by_min_z.assign_sorted(std::move(lows));
    triangles_by_max_z.assign_sorted(std::move(highs));
}
