/*
 * Builds the prime walls by rastering the model's footprint with the model turned to angle 0 and
 * padding it by a margin. It then computes each cell's Euclidean distance to the footprint and
 * traces four contours of that distance field at increasing levels. The loops go to bed
 * millimetres, are tagged as prime pillars and are rotated to start at the seam. Once the angle
 * has been set to 0, every exit restores the computed bed angle; only the early return for a
 * non-positive extrusion width comes before that.
 */
#include "slicing/prime_walls.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/model_geometry.h"
#include "slicing/contour_trace.h"
#include "slicing/grid_numerics.h"
#include "slicing/path_simplify.h"
#include "slicing/tool_path.h"

namespace {

constexpr int kWallCount = 4;

// Starts a closed loop at the point whose direction from the origin is nearest the seam direction.
void start_at_seam(ToolPath& wall, float seam_angle_degrees) {
    const size_t count = wall.point_count();
    if (count == 0) return;
    // Degrees to radians.
    const float s = seam_angle_degrees * 0.017453294f;
    const double sx = std::cos(s), sy = std::sin(s);
    size_t best = 0;
    // Starts below any cosine so the first point is always taken. A point at the origin scores 0.
    double best_dot = -2.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = wall.points[2 * i], y = wall.points[2 * i + 1];
        const double length = std::sqrt(x * x + y * y);
        const double dot = length > 0.0 ? (x * sx + y * sy) / length : 0.0;
        if (dot > best_dot) {
            best_dot = dot;
            best = i;
        }
    }
    // Rotates by 2 * best floats so the x, y pairs stay aligned. The flags turn by `best` only
    // when there is one per point.
    std::rotate(wall.points.begin(), wall.points.begin() + static_cast<std::ptrdiff_t>(2 * best),
                wall.points.end());
    if (wall.unsupported.size() == count)
        std::rotate(wall.unsupported.begin(), wall.unsupported.begin() + static_cast<std::ptrdiff_t>(best),
                    wall.unsupported.end());
}

}  // namespace

void build_prime_walls(ModelGeometry& model, float distance_mm, float spacing_mm, int threads) {
    if (!model.prime_walls) model.prime_walls = std::make_shared<std::vector<ToolPath>>();
    std::vector<ToolPath>& walls = *model.prime_walls;
    walls.clear();
    const float w = model.extrusion_width;
    if (!(w > 0.0f)) return;

    // The negated rotation difference in whole degrees; +360 and % 360 keep it in 0..359 while the
    // truncated value is above -360. Example: a difference of 0.5 rad gives -28.65 + 0.5,
    // truncated to -28, then 332.
    const int32_t bed_angle =
        (static_cast<int32_t>((model.rotation - model.build_rotation) * -57.2957764f + 0.5f) + 360) % 360;
    model.set_angle(0);

    int32_t footprint_width = 0, footprint_height = 0;
    std::vector<uint8_t> bits;
    model.footprint_bitmap(w, footprint_width, footprint_height, bits, true, threads);
    // A margin below 0 or beyond a million cells (a grid no slice could hold) builds no walls.
    const float margin_cells = (4.0f * spacing_mm + distance_mm) / w + 1.0f;
    if (footprint_width <= 0 || footprint_height <= 0 || !(margin_cells >= 0.0f && margin_cells < 1e6f)) {
        model.set_angle(bed_angle);
        return;
    }
    const int32_t margin = static_cast<int32_t>(margin_cells);
    const int32_t gw = footprint_width + 2 * margin, gh = footprint_height + 2 * margin;

    // Distance in cells to the nearest footprint cell.
    const size_t cells = static_cast<size_t>(gw) * static_cast<size_t>(gh);
    // Larger than any distance inside the grid, so cells away from the footprint start as far
    // away.
    const float unknown = 2.0f * static_cast<float>(gw + gh);
    std::vector<float> u(cells, unknown), v(cells, unknown);
    for (int32_t y = 0; y < footprint_height; ++y) {
        for (int32_t x = 0; x < footprint_width; ++x) {
            const size_t bit =
                static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(footprint_width);
            // The bitmap holds 8 cells per byte, low bit first, row-major over the footprint
            // width.
            if ((bits[bit >> 3] >> (bit & 7) & 1) == 0) continue;
            const size_t cell =
                static_cast<size_t>(x + margin) + static_cast<size_t>(y + margin) * static_cast<size_t>(gw);
            u[cell] = v[cell] = 0.0f;
        }
    }
    distance_transform(u, v, gw, gh, 0, gw - 1, 0, gh - 1);
    std::vector<float> distance(cells);
    // Length of the (u, v) offset to the nearest footprint cell.
    for (size_t i = 0; i < cells; ++i) distance[i] = std::sqrt(u[i] * u[i] + v[i] * v[i]);
    release_container(u);
    release_container(v);

    // Half the bed box extent in cells plus the margin. It is passed negated and truncated as the
    // origin, so grid column half_x maps to bed x 0.
    const float half_x =
        static_cast<float>(std::fabs(model.bed_box_max.x - model.bed_box_min.x) * 0.5 / w + margin);
    const float half_y =
        static_cast<float>(std::fabs(model.bed_box_max.y - model.bed_box_min.y) * 0.5 / w + margin);
    // A single region 0 covering the whole grid, so the tracer sees one area.
    const std::vector<int> regions(cells, 0);
    CoarseGrid every_tile;
    every_tile.resize(gw, gh, 100, 1);
    Xsc32 random;
    for (int i = 0; i < kWallCount; ++i) {
        RegionPathMap traced;
        // Contour level in cells. Example: i = 0, spacing 1, distance 2, w 0.4 gives (0.5 + 2) /
        // 0.4 = 6.25.
        const float level = ((static_cast<float>(i) + 0.5f) * spacing_mm + distance_mm) / w;
        trace_contours(model, -1, distance, gw, gh, level, 0, gw, 0, gh, regions, traced, 0.0f, every_tile, 1,
                       1.0f, 1e10f, -model.seam_corner_x, -model.seam_corner_y, random, 0.0f, false, nullptr);
        PathList loops;
        for (auto& entry : traced)
            for (ToolPath& path : entry.second) loops.push_back(std::move(path));
        // A tolerance of 0 skips simplification, so the traced points are kept as they are.
        transform_paths_to_bed(loops, -static_cast<int>(half_x), -static_cast<int>(half_y), w, 0.0f,
                               model.rotation, model.build_rotation);
        for (ToolPath& loop : loops) walls.push_back(std::move(loop));
    }
    for (ToolPath& wall : walls) {
        wall.type = PathType::PrimePillar;
        wall.owner_key = -1;
        wall.anchor_x = half_x;
        wall.anchor_y = half_y;
        start_at_seam(wall, model.seam_angle_degrees);
    }
    // Restores the bed angle computed before the footprint was rastered.
    model.set_angle(bed_angle);
}
