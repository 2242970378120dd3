#include "slicing/shell_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/grid_numerics.h"
#include "slicing/loop_seams.h"
#include "slicing/path_simplify.h"
#include "slicing/perimeter_join.h"

namespace {

constexpr int kOutsideLabel = 42;  // label of the area connected to cell (0, 0)

// Winding number of (px, py) around the closed polygon of `outline`'s points.
int winding_number(const ToolPath& outline, double px, double py) {
    const size_t count = outline.point_count();
    int winding = 0;
    double ux = outline.points[2 * count - 2];
    double uy = outline.points[2 * count - 1];
    for (size_t k = 0; k < count; ++k) {
        const double vx = outline.points[2 * k];
        const double vy = outline.points[2 * k + 1];
        const double side = (vx - ux) * (py - uy) - (px - ux) * (vy - uy);
        if (uy <= py && py < vy && side > 0.0)
            ++winding;
        else if (vy <= py && py < uy && side < 0.0)
            --winding;
        ux = vx;
        uy = vy;
    }
    return winding;
}

// Clears `outermost` on every perimeter whose first point lies inside another perimeter of its list.
void mark_outermost(RegionPathMap& shells) {
    std::vector<ToolPath*> perimeters;
    for (auto& [id, list] : shells) {
        perimeters.clear();
        for (ToolPath& path : list) {
            if (path.type == PathType::Perimeter) perimeters.push_back(&path);
        }
        for (ToolPath* a : perimeters) {
            for (ToolPath* b : perimeters) {
                if (a == b || a->point_count() < 3 || b->points.empty()) continue;
                if (!a->outermost || !b->outermost) continue;
                if (first_point_inside(*b, *a)) b->outermost = 0;
            }
        }
    }
}

// Int grid W x H: -1 everywhere, 0 where the coarse distance is inside the part, and the area of -1
// cells connected to cell (0, 0) (the outside of the part) relabelled 42.
std::vector<int> outside_area(const std::vector<float>& coarse_distance, int width, int height) {
    std::vector<int> area(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
    for (size_t i = 0; i < area.size(); ++i) {
        if (coarse_distance[i] < 0.0f) area[i] = 0;
    }
    std::vector<RowSpan> spans;
    if (area[0] == -1)
        flood_fill_relabel(0, 0, area, kOutsideLabel, width, height, 0, width - 1, 0, height - 1, spans);
    return area;
}

RegionPathMap empty_region_map(int highest_region_id) {
    RegionPathMap map;
    for (int id = 0; id <= highest_region_id; ++id) map[id];
    return map;
}

bool input_usable(const ModelGeometry& model, const ShellStageInput& in) {
    if (model.extrusion_width <= 0.0f || model.oversampling < 1 || model.grid_width < 1 ||
        model.grid_height < 1)
        return false;
    if (!in.fine_distance || !in.fine_mask || !in.saved_fine_distance || !in.coarse_distance ||
        !in.region_ids || !in.random)
        return false;
    const size_t os = static_cast<size_t>(model.oversampling);
    const size_t coarse = static_cast<size_t>(model.grid_width) * static_cast<size_t>(model.grid_height);
    const size_t fine = coarse * os * os;
    return in.fine_distance->size() >= fine && in.saved_fine_distance->size() >= fine &&
           in.coarse_distance->size() >= coarse && in.region_ids->size() >= coarse;
}

}  // namespace

bool first_point_inside(const ToolPath& path, const ToolPath& outline) {
    if (outline.point_count() < 3 || path.points.size() < 2) return false;
    return winding_number(outline, path.points[0], path.points[1]) != 0;
}

void plan_shell_paths(const ModelGeometry& model, const ShellStageInput& in, RegionPathMap& main_map) {
    if (in.shell_count <= 0 || !input_usable(model, in)) return;

    const int os = model.oversampling;
    const int width = model.grid_width;
    const int height = model.grid_height;
    const float w = model.extrusion_width;
    const float inset = model.surface_inset_mm / w;  // cells
    const bool gets_brim = in.owner_key == in.brim_key && in.brim_loops > 0;
    const int gap_cells =
        gets_brim ? static_cast<int>(std::trunc(static_cast<double>(model.brim_gap_mm) / w + 0.5)) : 0;
    const int first_shell = gets_brim ? -(in.brim_loops + gap_cells) : 0;

    const double theta =
        std::atan2(-static_cast<double>(model.seam_corner_y), -static_cast<double>(model.seam_corner_x)) +
        0.01745329f * (model.seam_angle_degrees - 45.0f);
    const float seam_theta = static_cast<float>(theta);
    const float seam_x = std::cos(seam_theta);
    const float seam_y = std::sin(seam_theta);
    auto shell_level = [&](int h) {
        return -static_cast<float>(os) * (static_cast<float>(h) + inset + 0.5f);
    };
    const float perimeter_depth =
        model.seam_depth_scaler > 0.0f ? std::min(model.seam_depth_scaler, 1.0f) : -1.0f;
    const float jitter = model.seam_jitter_degrees / 360.0f;
    const float scale = 1.0f / static_cast<float>(os);
    const float exclusion = 2.0f * static_cast<float>(os) * static_cast<float>(width + height);
    const int fine_width = width * os;
    const int fine_height = height * os;
    // Start cells: the region box widened by one cell on each side. A shell lies up to a cell outside the
    // outermost inside cells (a grid-aligned square's perimeter never enters the bare box at all); the
    // tracer clips the window to the grid, and an empty box stays empty.
    const int x0 = os * (in.min_x - 1), x1 = os * (in.max_x + 1);
    const int y0 = os * (in.min_y - 1), y1 = os * (in.max_y + 1);

    std::vector<int> outside;
    if (first_shell < 0) outside = outside_area(*in.coarse_distance, width, height);
    CoarseGrid every_tile;  // no tiles: every cell reads the fill value
    every_tile.fill = 1;

    ContourScratch own_scratch;
    ContourScratch& scratch = in.contour_scratch ? *in.contour_scratch : own_scratch;
    RegionPathMap shells = empty_region_map(in.highest_region_id);
    // The shells trace one grid at several levels: its block ranges are summarised once for all of them.
    if (in.shell_count > 1) scratch.levels.build(*in.fine_distance, fine_width, fine_height, x0, x1, y0, y1);
    for (int h = first_shell; h < in.shell_count; ++h) {
        if (h < 0) {
            float level = static_cast<float>(os) * (model.brim_gap_mm / w - static_cast<float>(gap_cells)) +
                          shell_level(h);
            if (in.layer_index > 0) level += 0.1f * static_cast<float>(os);
            RegionPathMap brim = empty_region_map(in.highest_region_id);
            trace_contours(model, in.owner_key, *in.saved_fine_distance, fine_width, fine_height, level, x0,
                           x1, y0, y1, *in.region_ids, brim, 0.0f, every_tile, h, scale, exclusion, seam_x,
                           seam_y, *in.random, jitter, true, nullptr, scratch);
            for (auto& [id, list] : brim) {
                for (ToolPath& path : list) {
                    if (path.points.size() < 2) continue;
                    if (nearest_nonzero_cell(path.points[0], path.points[1], outside, width, height, 1.0f) !=
                        kOutsideLabel)
                        continue;
                    shells[id].push_back(std::move(path));
                }
            }
            continue;
        }
        if (shell_level(h) > in.minimum_sample) {
            trace_contours(model, in.owner_key, *in.fine_distance, fine_width, fine_height, shell_level(h),
                           x0, x1, y0, y1, *in.region_ids, shells, h == 0 ? perimeter_depth : 0.0f,
                           *in.fine_mask, h, scale, exclusion, seam_x, seam_y, *in.random, jitter, true,
                           in.unsupported_check, scratch);
        }
        if (h == 0) mark_outermost(shells);
    }
    scratch.levels.clear();

    const int loop_order =
        in.brim_loops <= 0 || model.brim_gap_mm > 0.0f ? model.loops_insideout : kPerimeterFirst;
    const UnsupportedPointCheck* check = in.unsupported_check;
    const bool can_flag = check && check->below && check->above;
    for (auto& [id, list] : shells) {
        align_loop_seams(list, loop_order, model.seam_gap_scaler, model.seam_depth_scaler);
        if (gap_cells > 0) {
            const float lowest = -static_cast<float>(gap_cells) - 0.5f;
            std::erase_if(list, [&](const ToolPath& p) {
                return p.type == PathType::Loop && p.sort_key >= lowest && p.sort_key <= -0.5f;
            });
        }
        if (can_flag) {
            // The float copies of the grids, when the caller keeps them, give the same flags faster.
            const bool floats = check->below_values && check->above_values;
            for (ToolPath& path : list) {
                if (!(path.sort_key > -0.5f)) continue;
                if (floats) {
                    flag_unsupported_points(path, check->lo, check->hi, *check->below_values,
                                            *check->above_values, check->width, check->height, check->hold);
                } else {
                    flag_unsupported_points(path, check->lo, check->hi, *check->below, *check->above,
                                            check->width, check->height, check->hold);
                }
            }
        }
        if (model.join_perimeter_loop > 0)
            join_perimeter_loops(list, model.join_perimeter_loop, model.seam_gap_scaler, os);
        PathList& target = main_map[id];
        target.insert(target.end(), std::make_move_iterator(list.begin()),
                      std::make_move_iterator(list.end()));
    }
}
