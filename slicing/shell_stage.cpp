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

namespace {

// What the shell stage of one layer reads throughout: the shells to trace (brim loops first, at negative
// numbers), their levels, the seam's direction and the window of start cells.
struct ShellTrace {
    const ModelGeometry& model;
    const ShellStageInput& in;
    int os;
    int width, height;            // coarse cells
    int fine_width, fine_height;  // fine cells
    float inset;                  // surface inset, cells
    int gap_cells;                // the brim's gap, when the key gets the brim
    int first_shell;              // -(brim loops + gap) with a brim, else 0
    float seam_x, seam_y;         // the seam's preferred direction
    float jitter, scale, exclusion;
    // Start cells: the region box widened by one cell on each side. A shell lies up to a cell outside the
    // outermost inside cells (a grid-aligned square's perimeter never enters the bare box at all); the
    // tracer clips the window to the grid, and an empty box stays empty.
    int x0, x1, y0, y1;

    float shell_level(int h) const {
        return -static_cast<float>(os) * (static_cast<float>(h) + inset + 0.5f);
    }
};

ShellTrace shell_trace(const ModelGeometry& model, const ShellStageInput& in) {
    const int os = model.oversampling;
    const float w = model.extrusion_width;
    const bool gets_brim = in.owner_key == in.brim_key && in.brim_loops > 0;
    const int gap_cells =
        gets_brim ? static_cast<int>(std::trunc(static_cast<double>(model.brim_gap_mm) / w + 0.5)) : 0;
    const double theta =
        std::atan2(-static_cast<double>(model.seam_corner_y), -static_cast<double>(model.seam_corner_x)) +
        0.01745329f * (model.seam_angle_degrees - 45.0f);
    const float seam_theta = static_cast<float>(theta);
    return ShellTrace{
        model,
        in,
        os,
        model.grid_width,
        model.grid_height,
        model.grid_width * os,
        model.grid_height * os,
        model.surface_inset_mm / w,
        gap_cells,
        gets_brim ? -(in.brim_loops + gap_cells) : 0,
        std::cos(seam_theta),
        std::sin(seam_theta),
        model.seam_jitter_degrees / 360.0f,
        1.0f / static_cast<float>(os),
        2.0f * static_cast<float>(os) * static_cast<float>(model.grid_width + model.grid_height),
        os * (in.min_x - 1),
        os * (in.max_x + 1),
        os * (in.min_y - 1),
        os * (in.max_y + 1)};
}

// Brim loop h (< 0), traced in the layer's saved field; only loops that start outside the part (in
// `outside`) are kept, into `shells`.
void trace_brim_loop(const ShellTrace& t, int h, const std::vector<int>& outside, ContourScratch& scratch,
                     RegionPathMap& shells) {
    const ModelGeometry& model = t.model;
    const ShellStageInput& in = t.in;
    CoarseGrid every_tile;  // no tiles: every cell reads the fill value
    every_tile.fill = 1;
    float level = static_cast<float>(t.os) *
                      (model.brim_gap_mm / model.extrusion_width - static_cast<float>(t.gap_cells)) +
                  t.shell_level(h);
    if (in.layer_index > 0) level += 0.1f * static_cast<float>(t.os);
    RegionPathMap brim = empty_region_map(in.highest_region_id);
    trace_contours(model, in.owner_key, *in.saved_fine_distance, t.fine_width, t.fine_height, level, t.x0,
                   t.x1, t.y0, t.y1, *in.region_ids, brim, 0.0f, every_tile, h, t.scale, t.exclusion,
                   t.seam_x, t.seam_y, *in.random, t.jitter, true, nullptr, scratch);
    for (auto& [id, list] : brim) {
        for (ToolPath& path : list) {
            if (path.points.size() < 2) continue;
            if (nearest_nonzero_cell(path.points[0], path.points[1], outside, t.width, t.height, 1.0f) !=
                kOutsideLabel)
                continue;
            shells[id].push_back(std::move(path));
        }
    }
}

// Every shell of the layer, brim loops first, into one list per region.
RegionPathMap trace_shells(const ShellTrace& t, ContourScratch& scratch) {
    const ModelGeometry& model = t.model;
    const ShellStageInput& in = t.in;
    const float perimeter_depth =
        model.seam_depth_scaler > 0.0f ? std::min(model.seam_depth_scaler, 1.0f) : -1.0f;
    std::vector<int> outside;
    if (t.first_shell < 0) outside = outside_area(*in.coarse_distance, t.width, t.height);
    RegionPathMap shells = empty_region_map(in.highest_region_id);
    // The shells trace one grid at several levels: its block ranges are summarised once for all of them.
    if (in.shell_count > 1)
        scratch.levels.build(*in.fine_distance, t.fine_width, t.fine_height, t.x0, t.x1, t.y0, t.y1);
    for (int h = t.first_shell; h < in.shell_count; ++h) {
        if (h < 0) {
            trace_brim_loop(t, h, outside, scratch, shells);
            continue;
        }
        if (t.shell_level(h) > in.minimum_sample) {
            trace_contours(model, in.owner_key, *in.fine_distance, t.fine_width, t.fine_height,
                           t.shell_level(h), t.x0, t.x1, t.y0, t.y1, *in.region_ids, shells,
                           h == 0 ? perimeter_depth : 0.0f, *in.fine_mask, h, t.scale, t.exclusion, t.seam_x,
                           t.seam_y, *in.random, t.jitter, true, in.unsupported_check, scratch);
        }
        if (h == 0) mark_outermost(shells);
    }
    scratch.levels.clear();
    return shells;
}

// A region's shells in print order: seams aligned, the loops of the brim's gap left out, unsupported points
// flagged, perimeters joined to their loops where asked.
void finish_region_shells(const ShellTrace& t, PathList& list) {
    const ModelGeometry& model = t.model;
    const ShellStageInput& in = t.in;
    const int loop_order =
        in.brim_loops <= 0 || model.brim_gap_mm > 0.0f ? model.loops_insideout : kPerimeterFirst;
    align_loop_seams(list, loop_order, model.seam_gap_scaler, model.seam_depth_scaler);
    if (t.gap_cells > 0) {
        const float lowest = -static_cast<float>(t.gap_cells) - 0.5f;
        std::erase_if(list, [&](const ToolPath& p) {
            return p.type == PathType::Loop && p.sort_key >= lowest && p.sort_key <= -0.5f;
        });
    }
    const UnsupportedPointCheck* check = in.unsupported_check;
    if (check && check->below && check->above) {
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
        join_perimeter_loops(list, model.join_perimeter_loop, model.seam_gap_scaler, t.os);
}

}  // namespace

void plan_shell_paths(const ModelGeometry& model, const ShellStageInput& in, RegionPathMap& main_map) {
    if (in.shell_count <= 0 || !input_usable(model, in)) return;
    const ShellTrace trace = shell_trace(model, in);
    ContourScratch own_scratch;
    ContourScratch& scratch = in.contour_scratch ? *in.contour_scratch : own_scratch;
    RegionPathMap shells = trace_shells(trace, scratch);
    for (auto& [id, list] : shells) {
        finish_region_shells(trace, list);
        PathList& target = main_map[id];
        target.insert(target.end(), std::make_move_iterator(list.begin()),
                      std::make_move_iterator(list.end()));
    }
}
