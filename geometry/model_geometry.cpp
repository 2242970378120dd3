#include "geometry/model_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "platform/workspace_memory.h"

Mutex model_mutex;

namespace {

// Empties a container and gives its storage back.
template <typename Container>
void release(Container& container) {
    Container().swap(container);
}

// The bits of a height, turned so that unsigned order is the order of the heights (-0 counted as +0).
uint32_t ordered_bits(float height) {
    uint32_t bits = std::bit_cast<uint32_t>(height);
    if (bits == 0x80000000u) bits = 0;
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// The entries (height_of(triangle j), j) of every triangle, in ascending height with equal heights in
// index order: a radix sort of (height bits, index) pairs, which need no comparison and three passes over
// the entries, each digit of 11 bits (a digit all entries share is passed over).
template <typename HeightOf>
std::vector<TriangleHeightIndex::value_type> sorted_heights(const std::vector<MeshTriangle>& triangles,
                                                            HeightOf height_of) {
    constexpr int kDigitBits = 11;
    constexpr uint32_t kDigitValues = 1u << kDigitBits;
    const size_t count = triangles.size();
    // High half: the turned height bits; low half: the index, so equal heights stay in index order.
    std::vector<uint64_t> items, spare;
    reserve_for_filling(items, count);
    reserve_for_filling(spare, count);
    items.resize(count);
    spare.resize(count);
    for (size_t j = 0; j < count; ++j)
        items[j] = (uint64_t{ordered_bits(height_of(triangles[j]))} << 32) | static_cast<uint32_t>(j);
    for (int shift = 32; shift < 64; shift += kDigitBits) {
        std::vector<uint32_t> starts(kDigitValues + 1, 0);
        for (const uint64_t item : items) ++starts[((item >> shift) & (kDigitValues - 1)) + 1];
        if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;  // one digit for all
        for (uint32_t d = 1; d <= kDigitValues; ++d) starts[d] += starts[d - 1];
        for (const uint64_t item : items) spare[starts[(item >> shift) & (kDigitValues - 1)]++] = item;
        items.swap(spare);
    }
    release(spare);
    // The heights come back from their bits; only a zero is read again, for its sign.
    constexpr uint32_t kZeroBits = 0x80000000u;
    std::vector<TriangleHeightIndex::value_type> entries(count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t j = static_cast<uint32_t>(items[k]);
        const uint32_t bits = static_cast<uint32_t>(items[k] >> 32);
        const float height = bits == kZeroBits
                                 ? height_of(triangles[j])
                                 : std::bit_cast<float>((bits & 0x80000000u) ? bits & 0x7fffffffu : ~bits);
        entries[k] = {height, j};
    }
    return entries;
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
    release(edge_extra_faces);
    release(triangle_builds);
    release(sliver_triangles);
}

void ModelGeometry::reset() {
    {
        MutexLock lock(model_mutex);
        release_building_tables();
        weld_scale = 1.0f;

        release_height_indexes();
        vertices.clear();
        edges.clear();
        flagged_edges.clear();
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
            (static_cast<uint32_t>(shells[i].file_index) << kShellIdBits) + static_cast<uint32_t>(i);
        map[key] = static_cast<uint32_t>(shells[i].end_triangle);
    }
}

void ModelGeometry::release_height_indexes() {
    MutexLock lock(height_indexes_.mutex);
    height_indexes_.by_min_z.release();
    height_indexes_.by_max_z.release();
    height_indexes_.current = false;
}

const ModelGeometry::HeightIndexes& ModelGeometry::current_height_indexes() const {
    MutexLock lock(height_indexes_.mutex);
    HeightIndexes& indexes = height_indexes_;
    if (indexes.current) return indexes;
    std::vector<TriangleHeightIndex::value_type> lows, highs;
    run_tasks(std::clamp(build_threads, 1, 2), 2, [&](int which) {
        if (which == 0) {
            lows =
                sorted_heights(triangles, [](const MeshTriangle& t) { return static_cast<float>(t.z_min); });
        } else {
            highs =
                sorted_heights(triangles, [](const MeshTriangle& t) { return static_cast<float>(t.z_max); });
        }
    });
    indexes.by_min_z.assign_sorted(std::move(lows));
    indexes.by_max_z.assign_sorted(std::move(highs));
    indexes.current = true;
    return indexes;
}

const TriangleHeightIndex& ModelGeometry::triangles_by_min_z() const {
    return current_height_indexes().by_min_z;
}

const TriangleHeightIndex& ModelGeometry::triangles_by_max_z() const {
    return current_height_indexes().by_max_z;
}
