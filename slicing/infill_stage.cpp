#include "slicing/infill_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geometry/model_geometry.h"
#include "platform/simd_lanes.h"
#include "slicing/grid_numerics.h"
#include "slicing/path_ordering.h"
#include "slicing/region_fill.h"

namespace {

// The solid area reaches this many cells from the skin cells into the interior.
constexpr float kSolidReach = 1.915f;
// Unsupported points hold their flag for this many points per fine cell of a width.
constexpr int kHoldPerOversampling = 10;
// Spacing of the dense sparse pass under surfaces, cells.
constexpr int kDenseSpacing = 2;
// The wave fill lays its lines 2 (s - 1) cells apart for a spacing s, so an infill of one line in v cells
// asks it for v / 2 + 1. The pitch is always even: an odd v gets the next even pitch, the nearer of the two
// in density (one in 3 becomes one in 4, one in 5 one in 6).
int sparse_wave_spacing(int64_t v) {
    return static_cast<int>(std::max<int64_t>(kDenseSpacing, (v + 1) / 2 + 1));
}
// Direction value that leaves the ordering without a preferred direction.
constexpr float kNoDirection = -1e10f;

bool holds(const void* grid, size_t size, size_t cells) {
    return grid != nullptr && size >= cells;
}

// The inclusive region box clipped to the grid; empty (x0 > x1 or y0 > y1) when nothing is left.
struct Box {
    int x0, x1, y0, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// Where the head is when a region's fill starts: the end of the last path already in its list.
void last_point(const RegionPathMap& main_map, int region, float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    const auto it = main_map.find(region);
    if (it == main_map.end() || it->second.empty()) return;
    const ToolPath& last = it->second.back();
    if (last.point_count() == 0) return;
    x = last.points[last.points.size() - 2];
    y = last.points[last.points.size() - 1];
}

RegionPathMap empty_lists(int highest_region_id) {
    RegionPathMap map;
    for (int r = 0; r <= highest_region_id; ++r) map[r];
    return map;
}

}  // namespace

float solid_fill_level(float overlap_fraction, int layer_index) {
    if (layer_index == 0) return 0.0f;
    if (!(overlap_fraction > 0.0f)) return -0.625f;
    const float l = 1.25f - overlap_fraction;
    return l > 0.0f ? -0.5f * l : -0.0f;
}

float sparse_fill_level(float overlap_fraction) {
    if (!(overlap_fraction > 0.0f)) return -0.525f;
    const float l = 1.25f - overlap_fraction;
    return l > 0.0f ? -0.42f * l : -0.0f;
}

namespace {

// What the infill stage of one layer reads throughout.
struct InfillLayer {
    const ModelGeometry& model;
    const InfillStageInput& input;
    int width, height;  // W, H
    size_t cells;       // W H
    int os;             // fine cells per coarse cell, at least 1
    float far;          // W + H: beyond every distance of the grid, cells
    Box box;            // the region box clipped to the grid
    InfillScratch& scratch;
    size_t at(int x, int y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * width; }
};

// Whether the input's grids hold `cells` cells each.
bool input_fits(const InfillStageInput& input, size_t cells) {
    return input.coarse_distance && holds(input.coarse_distance, input.coarse_distance->size(), cells) &&
           input.region_ids && holds(input.region_ids, input.region_ids->size(), cells) &&
           input.region_ids_abs && holds(input.region_ids_abs, input.region_ids_abs->size(), cells) &&
           input.support_value && holds(input.support_value, input.support_value->size(), cells);
}

// The key's distance shifted so that the innermost loop's line lies at 0.5, into scratch.shifted.
void shift_distance(const InfillLayer& layer, float shift) {
    std::vector<float>& d = layer.scratch.shifted;
    d.reserve(layer.cells);
    d.resize(layer.cells);
    const float* const from = layer.input.coarse_distance->data();
    float* const to = d.data();
    const float far = layer.far;
    size_t i = 0;
    // Four cells at a time: every sum is taken and the nearer ones kept (the same values).
    for (; i + 4 <= layer.cells; i += 4) {
        const Float4 value = load4(from + i);
        store4(to + i, select4(value < splat4(far), value + splat4(shift), value));
    }
    for (; i < layer.cells; ++i) {
        const float value = from[i];
        to[i] = value < far ? value + shift : value;
    }
}

// The solid field (into scratch.solid) from the shifted distance: the distance itself when every layer is
// solid (infill 1), else the solid area reaching kSolidReach cells from the skin cells into the interior
// within the box (far elsewhere); the shifted distance is raised to it.
void solid_field(const InfillLayer& layer, float solid_level) {
    InfillScratch& scratch = layer.scratch;
    std::vector<float>& d = scratch.shifted;
    std::vector<float>& f = scratch.solid;
    f.reserve(layer.cells);
    if (layer.input.infill == 1) {
        f.assign(d.begin(), d.end());
        return;
    }
    f.assign(layer.cells, 2.0f * layer.far);
    const Box& box = layer.box;
    if (box.empty()) return;
    const std::vector<int>& regions = *layer.input.region_ids;
    // The transform reads and writes only the box: only its cells are set.
    std::vector<float>& u = scratch.u;
    std::vector<float>& w = scratch.v;
    u.reserve(layer.cells);
    w.reserve(layer.cells);
    u.resize(layer.cells);
    w.resize(layer.cells);
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) {
            const size_t i = layer.at(x, y);
            // A skin cell seeds the solid area.
            const float seed = regions[i] >= 0 && d[i] <= solid_level ? 0.0f : layer.far;
            u[i] = seed;
            w[i] = seed;
        }
    }
    distance_transform(u, w, layer.width, layer.height, box.x0, box.x1, box.y0, box.y1);
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) {
            const size_t i = layer.at(x, y);
            f[i] = std::max(std::sqrt(std::max(u[i] * u[i] + w[i] * w[i], 0.0f)) - kSolidReach, d[i]);
            d[i] = std::max(d[i], -f[i]);
        }
    }
}

// The solid infill: the solid field filled, each region's paths ordered from where its list ends, split
// into cell-long segments and checked for unsupported points, and appended to the region's list.
void plan_solid_infill(const InfillLayer& layer, float solid_level, int straight_pattern,
                       RegionPathMap& main_map) {
    const ModelGeometry& model = layer.model;
    const InfillStageInput& input = layer.input;
    solid_field(layer, solid_level);
    std::vector<float>& f = layer.scratch.solid;
    RegionPathMap solid = empty_lists(input.highest_region_id);
    fill_region(model, input.owner_key, input.parity && model.alternate_solid_fill != 0, f, layer.width,
                layer.height, solid_level, 1, input.min_x, input.max_x, input.min_y, input.max_y,
                *input.region_ids_abs, solid, straight_pattern, false, 1.0f, &layer.scratch.fill);
    const UnsupportedPointCheck* check = input.unsupported_check;
    const bool flag = check && check->usable();
    for (auto& [region, list] : solid) {
        if (list.empty()) continue;
        PathOrderOptions options;
        last_point(main_map, region, options.start_x, options.start_y);
        options.join_distance = 1.0f;
        options.swap_axes = input.parity;
        options.check_level = true;
        options.direction_degrees = kNoDirection;
        order_paths(list, options, f, layer.width, layer.height);
        for (ToolPath& path : list) {
            path.split_long_segments(1.0 / layer.os, 0);
            if (flag) {
                check->run(path, kHoldPerOversampling * layer.os);
            }
        }
        std::vector<ToolPath>& target = main_map[region];
        target.insert(target.end(), std::make_move_iterator(list.begin()),
                      std::make_move_iterator(list.end()));
    }
}

// The support codes of the sparse passes: without a support map every cell takes the sparse pass (the
// first pass is then the sparse one, which is returned); else cells under a surface take the dense pass.
int64_t mark_sparse_passes(const InfillLayer& layer) {
    const int v = layer.input.infill;
    std::vector<int>& support = *layer.input.support_value;
    bool without_support;
    {
        SharedLock lock(model_mutex);
        without_support = layer.model.support_layers.empty();
    }
    // Pass numbers are held wide so that a huge spacing cannot overflow v + 1.
    int64_t pass = kDenseSpacing;
    if (without_support) {
        std::fill(support.begin(), support.begin() + layer.cells, -v);
        pass = v;
    }
    const Box& box = layer.box;
    if (!box.empty()) {
        for (int y = box.y0; y <= box.y1; ++y) {
            for (int x = box.x0; x <= box.x1; ++x) {
                int& s = support[layer.at(x, y)];
                if (s > -v && s < -1) s = -kDenseSpacing;
            }
        }
    }
    return pass;
}

// The sparse infill passes from `first_pass` on: each fills the cells of its support code (dense under
// surfaces, sparse, and on a stacking group's top layer the stacked one), and appends each region's paths
// ordered from where its list ends.
void plan_sparse_passes(const InfillLayer& layer, int64_t first_pass, float sparse_level,
                        int straight_pattern, RegionPathMap& main_map) {
    const ModelGeometry& model = layer.model;
    const InfillStageInput& input = layer.input;
    const int v = input.infill;
    const std::vector<int>& support = *input.support_value;
    const std::vector<float>& d = layer.scratch.shifted;
    // A group of zero layers (a setting out of range) counts as groups of one layer.
    const int group_layers = std::max(1, static_cast<int>(model.stacked_infill_layers));
    const int64_t spacing = v;
    const int64_t last_pass = spacing + (input.group_top_layer ? 1 : 0);
    std::vector<float>& fs = layer.scratch.solid;  // the solid fill is done with its field
    for (int64_t pass = first_pass; pass <= last_pass; pass = std::max(pass, spacing - 1) + 1) {
        fs.assign(d.begin(), d.end());
        for (int y = layer.box.y0; y <= layer.box.y1; ++y) {
            const int* const codes = support.data() + layer.at(0, y);
            float* const values = fs.data() + layer.at(0, y);
            const int code = static_cast<int>(-pass);
            for (int x = layer.box.x0; x <= layer.box.x1; ++x)
                values[x] = codes[x] != code ? 1.0f : values[x];
        }
        const bool dense = pass<spacing, stacked = pass> spacing;
        const int pass_spacing = dense ? kDenseSpacing : sparse_wave_spacing(v);
        const float level = dense ? 0.0f : sparse_level;
        const int pattern = dense ? 1 : straight_pattern;
        const bool direction = stacked ? (input.layer_index / group_layers) % 2 != 0 : input.parity;
        RegionPathMap pass_map = empty_lists(input.highest_region_id);
        fill_region(model, input.owner_key, direction && model.alternate_solid_fill != 0, fs, layer.width,
                    layer.height, level, pass_spacing, input.min_x, input.max_x, input.min_y, input.max_y,
                    *input.region_ids_abs, pass_map, pattern, dense, input.cell_phase, &layer.scratch.fill);
        for (auto& [region, list] : pass_map) {
            if (list.empty()) continue;
            if (stacked) {
                for (ToolPath& path : list) path.type = PathType::StackedSparseInfill;
            }
            PathOrderOptions options;
            last_point(main_map, region, options.start_x, options.start_y);
            options.join_distance = static_cast<float>(dense ? kDenseSpacing : v);
            options.swap_axes = direction;
            options.keep_join_points = true;
            options.check_level = true;
            options.direction_degrees = kNoDirection;
            order_paths(list, options, fs, layer.width, layer.height);
            std::vector<ToolPath>& target = main_map[region];
            target.insert(target.end(), std::make_move_iterator(list.begin()),
                          std::make_move_iterator(list.end()));
        }
    }
}

}  // namespace

void plan_infill_paths(const ModelGeometry& model, const InfillStageInput& input, RegionPathMap& main_map) {
    const int width = model.grid_width, height = model.grid_height;
    if (width < 1 || height < 1) return;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!input_fits(input, cells)) return;
    InfillScratch own_scratch;
    const InfillLayer layer{model,
                            input,
                            width,
                            height,
                            cells,
                            std::max(1, static_cast<int>(model.oversampling)),
                            static_cast<float>(width) + static_cast<float>(height),
                            Box{std::max(0, input.min_x), std::min(width - 1, input.max_x),
                                std::max(0, input.min_y), std::min(height - 1, input.max_y)},
                            input.scratch ? *input.scratch : own_scratch};
    const float inset = model.extrusion_width > 0.0f ? model.surface_inset_mm / model.extrusion_width : 0.0f;
    shift_distance(layer, static_cast<float>(std::max(0, input.shell_count)) + inset);
    const float solid_level = solid_fill_level(model.solid_loop_overlap_fraction, input.layer_index);
    const float sparse_level = sparse_fill_level(model.solid_loop_overlap_fraction);
    const int straight_pattern = model.infill_st_oct_rnd <= 0 ? 1 : 0;
    if (model.wall_thickness > 0.0f || input.infill == 1)
        plan_solid_infill(layer, solid_level, straight_pattern, main_map);
    if (input.infill <= 1) return;
    plan_sparse_passes(layer, mark_sparse_passes(layer), sparse_level, straight_pattern, main_map);
}
