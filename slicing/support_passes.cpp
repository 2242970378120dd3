#include "slicing/support_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/contour_trace.h"
#include "slicing/grid_numerics.h"
#include "slicing/hatch_fill.h"
#include "slicing/path_ordering.h"
#include "slicing/region_fill.h"
#include "slicing/xsc32.h"

namespace {

constexpr float kNoDirection = -1e10f;   // ordering: no preferred direction of progress
constexpr float kOrderStart = 10000.0f;  // cells, where the head comes from before the first support path
constexpr float kGrowth = 1.4f;          // cells each pass's area is grown by
constexpr float kSheathLevel = -0.5f;

// Inclusive cell window; empty when x0 > x1 or y0 > y1.
struct Window {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// The working grids of one call, all W x H.
struct SupportGrids {
    std::vector<float> near;  // distance bound that keeps later passes out of earlier passes' areas
    std::vector<float> u1, v1, u2, v2;
    std::vector<float> field;  // the pass's field: its paths are traced at level -0.5
    std::vector<int> labels;   // all 0: every support path lands in region 0
};

size_t cell_index(int x, int y, int width) {
    return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
}

// Box of the cells with a positive support value grown by `margin` cells and clipped to the grid; empty
// when no cell is positive.
Window support_window(const std::vector<int>& value, int width, int height, int margin) {
    int min_x = width, max_x = -1, min_y = height, max_y = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (value[cell_index(x, y, width)] <= 0) continue;
            min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    }
    if (max_x < 0) return {};
    return {std::max(0, min_x - margin), std::min(width - 1, max_x + margin), std::max(0, min_y - margin),
            std::min(height - 1, max_y + margin)};
}

// Window margin in cells: the larger gap plus room for the growth and the sheath, kept within the grid.
int window_margin(const ModelGeometry& model) {
    const double gap_cells =
        std::max(model.model_support_gap_mm, model.model_interface_gap_mm) / model.extrusion_width + 3.399;
    const double limit = static_cast<double>(model.grid_width) + model.grid_height;
    if (!(gap_cells > 0.0)) return 0;  // negative or not a number
    return static_cast<int>(std::min(gap_cells, limit));
}

// Keeps every pass off the part's cells: `near` becomes the distance to the nearest cell with a region id.
void keep_off_part(SupportGrids& grids, const std::vector<int>& regions_absolute, int width, int height,
                   const Window& win) {
    const float far = static_cast<float>(width + height);
    for (int y = win.y0; y <= win.y1; ++y) {
        for (int x = win.x0; x <= win.x1; ++x) {
            const size_t i = cell_index(x, y, width);
            grids.u1[i] = regions_absolute[i] != 0 ? 0.0f : far;
            grids.v1[i] = grids.u1[i];
        }
    }
    distance_transform(grids.u1, grids.v1, width, height, win.x0, win.x1, win.y0, win.y1);
    for (int y = win.y0; y <= win.y1; ++y) {
        for (int x = win.x0; x <= win.x1; ++x) {
            const size_t i = cell_index(x, y, width);
            const float q = grids.u1[i] * grids.u1[i] + grids.v1[i] * grids.v1[i];
            grids.near[i] = std::min(grids.near[i], std::sqrt(std::max(q, 0.0f)));
            grids.u1[i] = grids.v1[i] = 0.0f;
        }
    }
}

bool is_member(int pass, int value) {
    return pass == 2 ? (value == 1 || value == 2) : value == pass;
}

// Distance beyond the half cell around a seed, from the vector (u, v) to it.
float distance_from(float u, float v) {
    const float q = u * u + v * v;
    return q > 0.0f ? std::max(std::sqrt(q) - 0.5f, 0.0f) : 0.0f;
}

// Builds the field of one pass: the pass's cells grown by 1.4 cells, at least `gap_cells` from the part and
// outside what earlier passes took; then narrows `near` by the pass's area. Returns the number of member
// cells.
int build_pass_field(SupportGrids& grids, const std::vector<int>& value, const std::vector<float>& distance,
                     int width, int height, const Window& win, int pass, float gap_cells) {
    const float far = static_cast<float>(width + height);
    int members = 0;
    for (int y = win.y0; y <= win.y1; ++y) {
        for (int x = win.x0; x <= win.x1; ++x) {
            const size_t i = cell_index(x, y, width);
            const bool member = is_member(pass, value[i]);
            members += member ? 1 : 0;
            grids.u1[i] = grids.v1[i] = member ? 0.0f : far;
            grids.u2[i] = grids.v2[i] = member ? far : 0.0f;
        }
    }
    distance_transform(grids.u1, grids.v1, width, height, win.x0, win.x1, win.y0, win.y1);
    distance_transform(grids.u2, grids.v2, width, height, win.x0, win.x1, win.y0, win.y1);
    for (int y = win.y0; y <= win.y1; ++y) {
        for (int x = win.x0; x <= win.x1; ++x) {
            const size_t i = cell_index(x, y, width);
            const float outside = distance_from(grids.u1[i], grids.v1[i]);
            const float inside = distance_from(grids.u2[i], grids.v2[i]);
            const float grown = outside - inside - kGrowth;
            grids.field[i] = std::max({-grids.near[i], gap_cells - distance[i], grown});
            grids.near[i] = std::min(grids.near[i], grown);
        }
    }
    return members;
}

// Wave pattern of the body passes: -1 on the layer whose bottom crosses a multiple of 10 mm, else 1.
int body_pattern(float z_mm, float thickness_mm) {
    const long double below = std::fmod(static_cast<long double>(z_mm) - thickness_mm, 10.0L);
    const long double here = std::fmod(static_cast<long double>(z_mm), 10.0L);
    return static_cast<float>(below) > static_cast<float>(here) ? -1 : 1;
}

// Orders `paths` from the far start point, then once more from the end of the last path.
void order_twice(PathList& paths, PathOrderOptions options, const std::vector<float>& guide, int width,
                 int height) {
    options.start_x = kOrderStart;
    options.start_y = kOrderStart;
    order_paths(paths, options, guide, width, height);
    if (paths.empty() || paths.back().point_count() == 0) return;
    const std::vector<float>& last = paths.back().points;
    options.start_x = last[last.size() - 2];
    options.start_y = last[last.size() - 1];
    order_paths(paths, options, guide, width, height);
}

// Gives every path of a pass its type, region 0 and the pass's sort key.
void mark_pass_paths(PathList& paths, int type, float sort_key) {
    for (ToolPath& path : paths) {
        path.type = type;
        path.region_id = 0;
        path.sort_key = sort_key;
    }
}

bool grid_fits(size_t size, int width, int height) {
    return size >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

}  // namespace

namespace {

// What the support passes of one layer read throughout.
struct SupportLayer {
    const ModelGeometry& model;
    SupportPassInput& input;
    int width, height;
    float cell_mm;
    Window win;
    int body_spacing;
    bool first_layer;
    bool sheath_main;
    float stride_cells;
};

// Whether the input's grids hold a width x height grid each.
bool input_fits(const SupportPassInput& input, int width, int height) {
    return input.support_value && input.coarse_distance && input.region_ids_absolute &&
           grid_fits(input.support_value->size(), width, height) &&
           grid_fits(input.coarse_distance->size(), width, height) &&
           grid_fits(input.region_ids_absolute->size(), width, height);
}

// The working grids of the passes, with the part kept off when the layer has a brim and the support
// states of 4 taken as 1 within the window.
void prepare_support_grids(const SupportLayer& layer, SupportGrids& grids) {
    const int width = layer.width, height = layer.height;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    grids.near.assign(cells, static_cast<float>(width + height));
    grids.u1.assign(cells, 0.0f);
    grids.v1.assign(cells, 0.0f);
    grids.u2.assign(cells, 0.0f);
    grids.v2.assign(cells, 0.0f);
    grids.field.assign(cells, 0.0f);
    grids.labels.assign(cells, 0);
    if (layer.input.brim_loops > 0)
        keep_off_part(grids, *layer.input.region_ids_absolute, width, height, layer.win);
    std::vector<int>& value = *layer.input.support_value;
    for (int y = layer.win.y0; y <= layer.win.y1; ++y) {
        for (int x = layer.win.x0; x <= layer.win.x1; ++x) {
            int& v = value[cell_index(x, y, width)];
            if (v == 4) v = 1;
        }
    }
}

// The paths of pass `pass` (2 and 3 interface, 4 the interface under the body, 5 the body) in print
// order, appended to `out`.
void plan_support_pass(const SupportLayer& layer, int pass, SupportGrids& grids, PathList& out) {
    const ModelGeometry& model = layer.model;
    const SupportPassInput& input = layer.input;
    const int width = layer.width, height = layer.height;
    const Window& win = layer.win;
    const bool body = pass == 5;
    const int type = body ? PathType::Support : PathType::SupportInterface;
    const float gap_cells =
        (body ? model.model_support_gap_mm : model.model_interface_gap_mm) / layer.cell_mm;
    if (build_pass_field(grids, *input.support_value, *input.coarse_distance, width, height, win, pass,
                         gap_cells) == 0)
        return;
    int spacing = pass <= 3 ? pass - 1 : layer.body_spacing;
    if (pass == 3 && input.solid_interface) spacing = 1;
    RegionPathMap map;
    map[0];
    float level = kSheathLevel;
    if (pass >= 4 ? layer.sheath_main : input.sheath_interface) {
        CoarseGrid all_tiles;
        all_tiles.resize(1, 1, 1, 1);
        Xsc32 random{3141592653u, 589793238u, 462643383u, 2795028841u, 0u};
        trace_contours(model, -1, grids.field, width, height, kSheathLevel, win.x0, win.x1, win.y0, win.y1,
                       grids.labels, map, 0.0f, all_tiles, 0, 1.0f, 1e10f, -model.seam_corner_x,
                       -model.seam_corner_y, random, 0.0f, false, nullptr);
        level = -1.0f;  // the fill stays half a cell inside the sheath
    }
    PathOrderOptions options;
    options.swap_axes = pass > 3;
    options.keep_join_points = true;
    options.check_level = true;
    options.direction_degrees = kNoDirection;
    if (pass == 2 || layer.first_layer) {
        const float angle = pass <= 3 ? input.interface_angle_deg : 90.0f + input.interface_angle_deg;
        hatch_region(type, angle, layer.stride_cells, level, -1, grids.labels, grids.field, width, height,
                     win.x0, win.x1, win.y0, win.y1, map, false);
        options.join_distance = 1.5f * layer.stride_cells;
        options.direction_degrees = angle + 90.0f;
    } else {
        const bool transpose = pass >= 4;
        const int pattern = transpose ? body_pattern(input.z_mm, input.thickness_mm) : 1;
        fill_region(model, -1, transpose, grids.field, width, height, level, spacing, win.x0, win.x1, win.y0,
                    win.y1, grids.labels, map, pattern, input.cell_phase != 0.0f, 1.0f);
        options.join_distance = static_cast<float>(spacing);
    }
    if (!std::isfinite(options.join_distance) || options.join_distance < 0.0f) options.join_distance = 0.0f;
    PathList& paths = map[0];
    const float key =
        std::min(1.0f, static_cast<float>(pass - 2) / static_cast<float>(layer.body_spacing - 1));
    const float sort_key = (type == PathType::SupportInterface && input.support_style < 0) ? -key : key;
    mark_pass_paths(paths, type, sort_key);
    order_twice(paths, options, grids.field, width, height);
    mark_pass_paths(paths, type, sort_key);  // a join keeps only the magnitude of the mean key
    out.insert(out.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
}

}  // namespace

void plan_support_paths(const ModelGeometry& model, SupportPassInput& input, PathList& out) {
    const int width = model.grid_width, height = model.grid_height;
    const float cell_mm = model.extrusion_width;
    if (!input.support_map_present || width <= 0 || height <= 0 || !(cell_mm > 0.0f)) return;
    if (!input_fits(input, width, height)) return;
    const Window win = support_window(*input.support_value, width, height, window_margin(model));
    if (win.empty()) return;
    int body_spacing = 0;
    support_level_name(input.support_style, nullptr, &body_spacing);
    body_spacing = std::max(body_spacing, 2);  // Off gives 0: no zero spacing, no division by b - 1 <= 0
    const bool first_layer = input.layer_index <= 0;
    const SupportLayer layer{model,
                             input,
                             width,
                             height,
                             cell_mm,
                             win,
                             body_spacing,
                             first_layer,
                             input.sheath_main && !(first_layer && model.raft_style > 1),
                             input.interface_stride_mm / cell_mm};
    SupportGrids grids;
    prepare_support_grids(layer, grids);
    const size_t support_start = out.size();
    for (int pass = 2; pass <= std::min(input.pass_count, 5); ++pass)
        plan_support_pass(layer, pass, grids, out);
    if (out.size() == support_start) return;
    // All the passes' paths in one order, from the far start point.
    PathList support(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(support_start)),
                     std::make_move_iterator(out.end()));
    out.resize(support_start);
    PathOrderOptions options;
    options.check_level = true;
    options.direction_degrees = kNoDirection;
    order_twice(support, options, grids.near, width, height);
    out.insert(out.end(), std::make_move_iterator(support.begin()), std::make_move_iterator(support.end()));
}
