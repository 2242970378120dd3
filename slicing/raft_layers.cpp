/*
 * Plans raft layers on the model's coarse grid. A base layer takes the distance to the footprint
 * minus a margin, optionally lowered near the prime walls; cells at or below 0 form the raft. That
 * area is filled either with a lattice of one-point pillars (negative mode) or with lines ordered
 * area by area, then stamped with the raft sort key and optionally moved to the bed. An interface
 * layer labels the footprint areas, grows them by at least two cells and hatches them at an angle
 * turned 90 degrees on odd layers. It then orders and transforms each area and appends it to
 * `out`.
 */
#include "slicing/raft_layers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "geometry/model_geometry.h"
#include "slicing/contour_trace.h"
#include "slicing/grid_numerics.h"
#include "slicing/hatch_fill.h"
#include "slicing/path_ordering.h"
#include "slicing/path_simplify.h"
#include "slicing/region_fill.h"

namespace {

constexpr float kStartFarCells = 10000.0f;    // ordering starts from this far corner
constexpr float kBedToleranceMm = 0.025f;     // simplification of raft paths in the bed transform
constexpr float kPrimeWallReachCells = 6.0f;  // the raft reaches this far around the prime walls
constexpr float kSmallestInterfaceMarginCells = 2.0f;

// Grid dimensions clamped to at least 0, with their product as the cell count.
struct GridSize {
    int width = 0;
    int height = 0;
    size_t count = 0;
};

GridSize grid_size_of(const ModelGeometry& model) {
    GridSize size;
    size.width = std::max(0, model.grid_width);
    size.height = std::max(0, model.grid_height);
    size.count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    return size;
}

// Distance in cells from every cell to the nearest seed cell (seeds are the cells where `seed` is true);
// (W + H) x sqrt 2 everywhere when there is no seed.
template <typename IsSeed>
std::vector<float> distance_to_seeds(const GridSize& size, IsSeed is_seed) {
    // Both offset components start at W + H, giving the unseeded magnitude.
    const float far_cells = static_cast<float>(size.width + size.height);
    std::vector<float> u(size.count, far_cells), v(size.count, far_cells);
    for (size_t i = 0; i < size.count; ++i) {
        if (!is_seed(i)) continue;
        u[i] = 0.0f;
        v[i] = 0.0f;
    }
    distance_transform(u, v, size.width, size.height, 0, size.width - 1, 0, size.height - 1);
    // Reuses u to hold the distance magnitude.
    for (size_t i = 0; i < size.count; ++i) u[i] = std::sqrt(u[i] * u[i] + v[i] * v[i]);
    return u;
}

// Labels the 4-connected areas of -1 cells 1, 2, ... in row-major order of their first cell.
void label_areas(std::vector<int>& regions, const GridSize& size) {
    std::vector<RowSpan> spans;
    int label = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Cells taken by an earlier flood fill are no longer -1, so each area is labelled
            // once.
            if (regions[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(size.width)] !=
                -1)
                continue;
            spans.clear();
            // Labels start at 1 because the counter is incremented before the call. `spans` is
            // scratch space cleared for each fill.
            flood_fill_relabel(x, y, regions, ++label, size.width, size.height, 0, size.width - 1, 0,
                               size.height - 1, spans);
        }
    }
}

// Lowers the field to the distance from the prime walls minus the reach.
void reach_prime_walls(const ModelGeometry& model, const GridSize& size, std::vector<float>& field) {
    // Without walls or with a non-positive width the field is left unchanged.
    if (!model.prime_walls || model.extrusion_width <= 0.0f) return;
    std::vector<char> hit(size.count, 0);
    bool any = false;
    // The wall points are in millimetres. They are scaled to cells, turned by the build rotation
    // and shifted by the grid origin to find their grid cell.
    const float cos_b = std::cos(model.build_rotation);
    const float sin_b = std::sin(model.build_rotation);
    const float per_mm = 1.0f / model.extrusion_width;
    for (const ToolPath& wall : *model.prime_walls) {
        for (size_t i = 0; i + 1 < wall.points.size(); i += 2) {
            const float x = wall.points[i] * per_mm;
            const float y = wall.points[i + 1] * per_mm;
            const float column = std::floor(x * cos_b - y * sin_b - static_cast<float>(model.grid_origin_x));
            const float row = std::floor(x * sin_b + y * cos_b - static_cast<float>(model.grid_origin_y));
            // Points off the grid, or NaN ones, are skipped.
            if (!(column >= 0.0f && row >= 0.0f && column < static_cast<float>(size.width) &&
                  row < static_cast<float>(size.height)))
                continue;
            hit[static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(size.width)] = 1;
            any = true;
        }
    }
    if (!any) return;
    const std::vector<float> distance = distance_to_seeds(size, [&](size_t i) { return hit[i] != 0; });
    // Only lowers the field. A cell 2 cells from a wall point gets at most 2 - 6 = -4 and so joins
    // the raft.
    for (size_t i = 0; i < size.count; ++i) field[i] = std::min(field[i], distance[i] - kPrimeWallReachCells);
}

PathOrderOptions raft_order_options(float join_distance, bool swap_axes, bool keep_join_points) {
    PathOrderOptions options;
    options.start_x = kStartFarCells;
    options.start_y = kStartFarCells;
    options.join_distance = join_distance;
    options.swap_axes = swap_axes;
    options.keep_join_points = keep_join_points;
    return options;
}

void stamp_raft_key(PathList& paths) {
    for (ToolPath& path : paths) path.sort_key = kRaftSortKey;
}

// One-point pillar paths on the lattice of step 2S - 2 inside the raft.
void plan_pillars(PathList& out, const std::vector<float>& field, const GridSize& size, int spacing) {
    // raft_line_spacing returns at least 2, so the step is at least 2 and the loops end. Example:
    // S = 3 gives a step of 4.
    const int step = 2 * spacing - 2;
    for (int y = 0; y < size.height; y += step) {
        for (int x = 0; x < size.width; x += step) {
            // Lattice cells outside the raft (field above 0.5) get no pillar.
            if (field[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(size.width)] >
                0.5f)
                continue;
            ToolPath pillar;
            pillar.owner_key = -1;
            pillar.type = PathType::Pillar;
            pillar.region_id = 0;
            pillar.points = {static_cast<float>(x), static_cast<float>(y)};
            out.push_back(std::move(pillar));
        }
    }
    order_paths(out, raft_order_options(0.0f, false, false), field, size.width, size.height);
}

// Straight raft lines over the raft area, ordered area by area.
void plan_lines(const ModelGeometry& model, PathList& out, const std::vector<float>& field,
                std::vector<int>& regions, const GridSize& size, int spacing, bool transpose) {
    label_areas(regions, size);
    // The fill marks the cells it covers; the ordering routes its joins along the unmarked field.
    std::vector<float> fill_field = field;
    RegionPathMap filled;
    // Creates region 0's list even when the fill adds nothing.
    filled[0];
    fill_region(model, -1, transpose, fill_field, size.width, size.height, 0.0f, spacing, 0, size.width - 1,
                0, size.height - 1, std::vector<int>(size.count, 0), filled, 1, false, 1.0f);
    std::map<int, PathList> by_area;
    for (ToolPath& path : filled[0]) {
        if (path.points.size() < 2) continue;
        path.type = PathType::Raft;
        // Tags each line with the area label found near its first point, within a radius of 3
        // cells.
        path.region_id =
            nearest_nonzero_cell(path.points[0], path.points[1], regions, size.width, size.height, 3.0f);
        by_area[path.region_id].push_back(std::move(path));
    }
    PathOrderOptions options = raft_order_options(1.6f * static_cast<float>(spacing), transpose, true);
    for (auto& [area, paths] : by_area) {
        // Each later area starts its ordering from the last point already emitted. std::map visits
        // the areas in ascending label order.
        if (!out.empty() && out.back().points.size() >= 2) {
            const std::vector<float>& last = out.back().points;
            options.start_x = last[last.size() - 2];
            options.start_y = last[last.size() - 1];
        }
        order_paths(paths, options, field, size.width, size.height);
        for (ToolPath& path : paths) out.push_back(std::move(path));
    }
}

}  // namespace

int raft_line_spacing(float stride_mm, float cell_mm) {
    // An invalid cell size or stride, NaN included, gives the smallest spacing. Example: stride 2
    // mm, cell 0.4 mm gives 2.5 + 1.5 = 4; stride 0.8 gives 2.5, truncated to 2.
    if (!(cell_mm > 0.0f) || !(stride_mm >= 0.0f)) return 2;
    const float spacing = 0.5f * stride_mm / cell_mm + 1.5f;
    // Strides beyond any bed are clamped rather than overflowing the conversion.
    return std::max(2, static_cast<int>(std::min(spacing, 1e6f)));
}

void plan_raft_layer(const ModelGeometry& model, PathList& out, const std::vector<float>& footprint,
                     std::vector<int>& regions, bool transpose, float stride_mm, int mode,
                     bool include_prime_walls, bool to_bed) {
    out.clear();
    const GridSize size = grid_size_of(model);
    const float w = model.extrusion_width;
    // On a size mismatch, an empty grid or a non-positive width, `out` stays empty and every
    // region is 0.
    if (footprint.size() != size.count || size.count == 0 || !(w > 0.0f)) {
        regions.assign(size.count, 0);
        return;
    }
    // Example: inflate 1 mm, stride 0.8 mm, w 0.4 mm gives 1.8 / 0.4 + 1 = 5.5 cells.
    const float margin_cells = (model.inflate_raft_mm + stride_mm) / w + 1.0f;
    std::vector<float> field = distance_to_seeds(size, [&](size_t i) { return footprint[i] > -1.0f; });
    for (float& value : field) value -= margin_cells;
    if (include_prime_walls) reach_prime_walls(model, size, field);

    regions.assign(size.count, -1);
    for (size_t i = 0; i < size.count; ++i) {
        // Cells outside the raft become 0. Raft cells stay -1 and are labelled only in line mode,
        // so pillar mode returns them as -1.
        if (field[i] > 0.0f) regions[i] = 0;
    }
    const int spacing = raft_line_spacing(stride_mm, w);
    if (mode < 0)
        plan_pillars(out, field, size, spacing);
    else
        plan_lines(model, out, field, regions, size, spacing, transpose);
    stamp_raft_key(out);
    // Bed transform with a fixed angle of 0, so only the build rotation turns the paths.
    if (to_bed)
        transform_paths_to_bed(out, model.grid_origin_x, model.grid_origin_y, w, kBedToleranceMm, 0.0f,
                               model.build_rotation);
}

void plan_raft_interface_layer(const ModelGeometry& model, const std::vector<float>& footprint, PathList& out,
                               bool odd, float angle_degrees, float stride_mm, int path_type,
                               float margin_cells) {
    const GridSize size = grid_size_of(model);
    const float w = model.extrusion_width;
    // Returns without touching `out`. Otherwise the paths are appended, and `out` is never
    // cleared.
    if (footprint.size() != size.count || size.count == 0 || !(w > 0.0f)) return;
    std::vector<int> regions(size.count, 0);
    for (size_t i = 0; i < size.count; ++i) {
        if (footprint[i] > 0.0f) regions[i] = -1;
    }
    label_areas(regions, size);
    const float grow_cells = std::max(margin_cells, kSmallestInterfaceMarginCells);
    std::vector<float> field = distance_to_seeds(size, [&](size_t i) { return regions[i] > 0; });
    // Cells within grow_cells of a footprint area get values of at most 0. Values are capped at 1
    // farther out.
    for (float& value : field) value = std::min(value - grow_cells, 1.0f);

    const float angle = angle_degrees + (odd ? 90.0f : 0.0f);
    const float spacing_cells = stride_mm / w;
    RegionPathMap hatched;
    hatch_region(path_type, angle, spacing_cells, 0.0f, -1, regions, field, size.width, size.height, 0,
                 size.width - 1, 0, size.height - 1, hatched, false);
    // A flat field, so the ordering is not steered by any distance.
    const std::vector<float> guide(size.count, 0.0f);
    PathOrderOptions options = raft_order_options(1.5f * spacing_cells, false, true);
    options.direction_degrees = angle + 90.0f;
    for (auto& [area, paths] : hatched) {
        order_paths(paths, options, guide, size.width, size.height);
        transform_paths_to_bed(paths, model.grid_origin_x, model.grid_origin_y, w, kBedToleranceMm, 0.0f,
                               model.build_rotation);
        for (ToolPath& path : paths) out.push_back(std::move(path));
    }
}
