/*
 * Finishes a layer's paths. For each owner key, finish_owner_key drops short paths and appends the
 * regions' lists in the order of a segment tour swept against the seam angle. It then walks all of
 * `out` and puts a destring marker after the last path, and after each path followed by a long
 * travel that changes region or touches both air and part in the region grid.
 * move_layer_paths_to_bed then converts the finished layer to bed millimetres.
 */
#include "slicing/region_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/model_geometry.h"
#include "slicing/path_simplify.h"
#include "slicing/segment_tour.h"

namespace {

// Paths shorter than this (cells) are dropped before the regions are ordered.
constexpr float kShortestPath = 2.0f;
// Squared travel (cells^2) below which no destring marker is considered, whatever the material says.
constexpr float kShortestDestring2 = 0.5f;
constexpr float kDegreesToRadians = 0.017453292f;
// Bed transform: simplification tolerance and corner radius in fine cells, the corner angle in degrees.
constexpr float kBedTolerance = 0.2f;
constexpr float kCornerRadius = 0.5f;
constexpr float kCornerAngleDegrees = 40.0f;

// The marker repeats the last point of `after`, with its region and sort key. `after` must have a
// point, which every caller checks.
ToolPath destring_marker(const ToolPath& after, int owner_key) {
    ToolPath marker;
    marker.owner_key = owner_key;
    marker.type = PathType::DestringWipeJump;
    marker.region_id = after.region_id;
    marker.sort_key = after.sort_key;
    marker.points.assign(after.points.end() - 2, after.points.end());
    return marker;
}

}  // namespace

void append_regions_in_tour_order(const ModelGeometry& model, RegionPathMap& main_map, PathList& out) {
    SegmentTour tour;
    std::vector<std::vector<ToolPath>*> recorded;
    for (auto& [region, list] : main_map) {
        std::erase_if(list, [](const ToolPath& path) {
            return path.point_count() < 2 || !path.length_at_least(kShortestPath);
        });
        if (list.empty()) continue;
        recorded.push_back(&list);
        // Each region becomes one tour segment, from its first path's start to its last path's
        // end. Its index in `recorded` is the segment index that tour.order hands back.
        const std::vector<float>& first = list.front().points;
        const std::vector<float>& last = list.back().points;
        tour.add_segment(first[0], first[1], last[last.size() - 2], last[last.size() - 1]);
    }
    if (recorded.empty()) return;
    // The sweep direction is the seam angle turned by 180 degrees, plus the build rotation: a seam
    // angle of 90 gives 270 degrees, about 4.712 radians, before rotation.
    const float phi = (model.seam_angle_degrees + 180.0f) * kDegreesToRadians + model.build_rotation;
    tour.optimize_along(static_cast<float>(std::cos(static_cast<double>(phi))),
                        static_cast<float>(std::sin(static_cast<double>(phi))), 0.5f, 1);
    std::vector<int> order;
    tour.order(order);
    for (int index : order) {
        if (index < 0 || static_cast<size_t>(index) >= recorded.size()) continue;
        std::vector<ToolPath>& list = *recorded[static_cast<size_t>(index)];
        out.insert(out.end(), list.begin(), list.end());
    }
}

bool travel_crosses_edge(float x0, float y0, float x1, float y1, const std::vector<int>& region_ids,
                         int width, int height) {
    if (width < 1 || height < 1) return false;
    if (region_ids.size() / static_cast<size_t>(width) < static_cast<size_t>(height)) return false;
    const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(distance) || !std::isfinite(x0) || !std::isfinite(y0)) return false;
    // Two samples per cell of travel; a travel longer than the grid's diagonal is sampled as if it were
    // that long, which keeps the count bounded for points far off the grid.
    const double longest = 2.0 * (static_cast<double>(width) + height);
    // At least 3 samples, about two per cell: a 4-cell travel gives int(11.5) = 11 samples at t =
    // 1/11 … 11/11, so the start point itself is never sampled.
    const int samples = static_cast<int>(2.0 * std::min(distance, longest) + 3.5);
    const int last_x = std::max(0, width - 2), last_y = std::max(0, height - 2);
    bool air = false, part = false;
    for (int k = 1; k <= samples; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(samples);
        const float qx = x0 + t * (x1 - x0), qy = y0 + t * (y1 - y0);
        // The float clamp keeps far-off points within int range before conversion; the next clamp
        // keeps the 2 x 2 block inside the grid.
        const int cx = static_cast<int>(std::clamp(qx, -1.0f, static_cast<float>(width)));
        const int cy = static_cast<int>(std::clamp(qy, -1.0f, static_cast<float>(height)));
        const int x = std::clamp(cx, 0, last_x), y = std::clamp(cy, 0, last_y);
        // The cell and its three neighbours towards larger x and y (clipped on a grid one cell wide).
        for (int j = y; j <= std::min(y + 1, height - 1); ++j) {
            for (int i = x; i <= std::min(x + 1, width - 1); ++i) {
                const int id = region_ids[static_cast<size_t>(i) + static_cast<size_t>(j) * width];
                if (id == 0) {
                    air = true;
                } else {
                    part = true;
                }
            }
        }
        // air and part accumulate over the samples, so air at one sample and part at a later one
        // also count.
        if (air && part) return true;
    }
    return false;
}

void insert_destring_markers(const ModelGeometry& model, const RegionOrderInput& input, PathList& out) {
    const float w = model.extrusion_width;
    float threshold2 = kShortestDestring2;
    if (w > 0.0f) {
        const float cells = input.destring_min_mm / w;
        // The threshold is the larger of 0.5 and the squared minimum travel in cells: 2 mm at a
        // 0.4 mm width is 5 cells, so 25.
        if (cells * cells > threshold2) threshold2 = cells * cells;
    }
    const std::vector<int> no_regions;
    // With no region grid, travel_crosses_edge gets an empty grid and returns false, which leaves
    // only the region-id test.
    const std::vector<int>& regions = input.region_ids ? *input.region_ids : no_regions;
    PathList marked;
    marked.reserve(out.size() + out.size() / 4 + 1);
    for (size_t i = 0; i < out.size(); ++i) {
        marked.push_back(std::move(out[i]));
        const ToolPath& p = marked.back();
        if (p.type == PathType::DestringWipeJump || p.type == PathType::PausePoint) continue;
        if (p.point_count() == 0) continue;
        if (i + 1 == out.size()) {
            marked.push_back(destring_marker(p, input.owner_key));
            continue;
        }
        const ToolPath& q = out[i + 1];
        if (q.point_count() == 0) continue;
        const float ex = p.points[p.points.size() - 2], ey = p.points[p.points.size() - 1];
        const float sx = q.points[0], sy = q.points[1];
        const float d2 = (sx - ex) * (sx - ex) + (sy - ey) * (sy - ey);
        // A path already followed by a marker gets no second one: the marker starts at the path's
        // end, so d2 is 0, below every threshold. A NaN distance fails here too.
        if (!(d2 >= threshold2)) continue;
        if (q.region_id != p.region_id ||
            travel_crosses_edge(ex, ey, sx, sy, regions, model.grid_width, model.grid_height)) {
            marked.push_back(destring_marker(p, input.owner_key));
        }
    }
    out.swap(marked);
}

void finish_owner_key(const ModelGeometry& model, const RegionOrderInput& input, RegionPathMap& main_map,
                      PathList& out) {
    // The tour runs first so the markers see the final order; markers from earlier keys are kept,
    // and the loop skips them.
    append_regions_in_tour_order(model, main_map, out);
    insert_destring_markers(model, input, out);
}

void move_layer_paths_to_bed(const ModelGeometry& model, PathList& out) {
    const float w = model.extrusion_width;
    if (!(w > 0.0f)) return;
    // With w = 0.4 mm and oversampling 4, a fine cell is 0.1 mm, giving a tolerance of 0.02 mm and
    // a corner radius of 0.05 mm. Rounding comes after the transform, so the radius is in
    // millimetres like the points.
    const float fine_cell_mm = w / static_cast<float>(std::max(1, static_cast<int>(model.oversampling)));
    transform_paths_to_bed(out, model.grid_origin_x, model.grid_origin_y, w, kBedTolerance * fine_cell_mm,
                           0.0f, model.build_rotation);
    for (ToolPath& path : out) {
        if (path.type == PathType::Perimeter || path.type == PathType::Travel) {
            path.round_corners(kCornerRadius * fine_cell_mm, kCornerAngleDegrees);
        }
    }
}
