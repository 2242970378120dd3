#include "slicing/ridge_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "geometry/tiled_grid.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/ridge_cell.h"
#include "slicing/path_ordering.h"

namespace {

// sqrt(1/2): a triple flatter than this across a cell counts as running along the ridge, and a minimum
// must be curved more than this to count. Diagonal curvatures are scaled by it (the diagonal step is
// sqrt(2) cells).
constexpr float kHalfRoot2 = 0.7071f;
// Depths (widths) at or above half a width are only crowned when the shells leave a strip: the fraction
// of the depth must lie in [kLowFraction, kHighFraction].
constexpr float kLowFraction = 0.025f;
constexpr float kHighFraction = 0.75f;
// Ridge points whose depths differ by this much (widths) are never linked.
constexpr float kLinkDepthLimit = 0.5f;
// Squared search radius of the linking step (fine cells): 2.5 cells.
constexpr double kLinkRadius2 = 6.25;
// The index grid's tiles are 32 x 32 cells.
constexpr int32_t kIndexTileShift = 5;

float range_of(float a, float b, float c) {
    return std::max({a, b, c}) - std::min({a, b, c});
}

// Refines the minimum of (s0, s1, s2). Returns the curvature, with `found` telling whether the refinement
// produced a value (it does not when the curvature is not positive or the vertex lies over half a cell
// away, and such a refinement must not add a sample).
float refine(float s0, float s1, float s2, float& offset, float& value, bool& found) {
    offset = 0.0f;
    value = std::numeric_limits<float>::quiet_NaN();
    const float curvature = refine_parabolic_peak(s0, s1, s2, offset, value);
    found = !std::isnan(value);
    return curvature;
}

struct RidgePoint {
    double x = 0.0;  // fine cells
    double y = 0.0;
    float depth = 0.0f;  // widths below the inset surface
};

int32_t rounded(double v) {
    return static_cast<int32_t>(v + 0.5);
}

// True when a depth (widths) calls for a crown: thinner than half a width, or a strip the whole-width
// shells leave unfilled.
bool wants_crown(float depth) {
    if (!(depth > 0.0f)) return false;
    if (depth < 0.5f) return true;
    const float fraction = depth - std::trunc(depth);
    return fraction >= kLowFraction && fraction <= kHighFraction;
}

// Reads cells of the index grid, remembering the tile last found so that the 5 x 5 neighbourhoods of the
// linking step (at most four tiles) do not search the tile map for every cell.
class IndexReader {
  public:
    explicit IndexReader(const TiledGrid2D<int32_t>& grid) : grid_(grid) {}

    int32_t at(int32_t x, int32_t y) {
        const TiledGrid2D<int32_t>::TileKey key{x >> grid_.shift, y >> grid_.shift};
        if (!known_ || key != key_) {
            const auto it = grid_.tiles.find(key);
            cells_ = it == grid_.tiles.end() ? nullptr : it->second.data();
            key_ = key;
            known_ = true;
        }
        return cells_ ? cells_[(x & grid_.mask) + ((y & grid_.mask) << grid_.shift)] : grid_.default_value;
    }

  private:
    const TiledGrid2D<int32_t>& grid_;
    TiledGrid2D<int32_t>::TileKey key_{};
    const int32_t* cells_ = nullptr;
    bool known_ = false;
};

// Number of the point nearest to `from` within 2.5 cells whose depth is close to its own; 0 when none.
int32_t nearest_linkable(const TiledGrid2D<int32_t>& index, const std::vector<RidgePoint>& points,
                         const RidgePoint& from) {
    IndexReader reader(index);
    const int32_t cx = rounded(from.x), cy = rounded(from.y);
    double best = kLinkRadius2;
    int32_t found = 0;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const int32_t k = reader.at(cx + dx, cy + dy);
            if (k == 0) continue;
            const RidgePoint& p = points[static_cast<size_t>(k - 1)];
            if (!(std::fabs(p.depth - from.depth) < kLinkDepthLimit)) continue;
            const double d2 = (p.x - from.x) * (p.x - from.x) + (p.y - from.y) * (p.y - from.y);
            if (d2 < best) {
                best = d2;
                found = k;
            }
        }
    }
    return found;
}

// Links the ridge points into polylines (fine cells), growing each from both ends.
void link_points(int owner_key, std::vector<RidgePoint>& points, TiledGrid2D<int32_t>& index,
                 std::vector<ToolPath>& out) {
    std::vector<float> front;  // points put before the start, in the order they were reached
    std::vector<float> back;
    auto take = [&](int32_t k) -> const RidgePoint& {
        const RidgePoint& p = points[static_cast<size_t>(k - 1)];
        index.cell(rounded(p.x), rounded(p.y)) = 0;
        return p;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const RidgePoint& start = points[i];
        if (index.value(rounded(start.x), rounded(start.y)) == 0) continue;
        index.cell(rounded(start.x), rounded(start.y)) = 0;
        front.clear();
        back.assign({static_cast<float>(start.x), static_cast<float>(start.y)});
        double depth_sum = start.depth;
        RidgePoint a = start, b = start;
        for (;;) {
            const int32_t ka = nearest_linkable(index, points, a);
            const int32_t kb = nearest_linkable(index, points, b);
            if (ka == 0 && kb == 0) break;
            if (ka != 0 && ka != kb) {
                a = take(ka);
                front.push_back(static_cast<float>(a.x));
                front.push_back(static_cast<float>(a.y));
                depth_sum += a.depth;
            }
            if (kb != 0) {
                b = take(kb);
                back.push_back(static_cast<float>(b.x));
                back.push_back(static_cast<float>(b.y));
                depth_sum += b.depth;
            }
        }
        const size_t count = (front.size() + back.size()) / 2;
        if (count < 2) continue;
        ToolPath path;
        path.owner_key = owner_key;
        path.type = PathType::Crown;
        path.region_id = 0;
        path.points.reserve(front.size() + back.size());
        for (size_t k = front.size(); k >= 2; k -= 2) {
            path.points.push_back(front[k - 2]);
            path.points.push_back(front[k - 1]);
        }
        path.points.insert(path.points.end(), back.begin(), back.end());
        path.sort_key = static_cast<float>(depth_sum / static_cast<double>(count));
        out.push_back(std::move(path));
    }
}

// True when the crown (coarse cells) is longer than `minimum` and so is its bounding box's diagonal.
bool long_enough(const ToolPath& path, float minimum) {
    if (path.point_count() < 2) return false;
    if (!(path.length() > minimum)) return false;
    float x_min = path.points[0], x_max = x_min, y_min = path.points[1], y_max = y_min;
    for (size_t k = 1; k < path.point_count(); ++k) {
        x_min = std::min(x_min, path.points[2 * k]);
        x_max = std::max(x_max, path.points[2 * k]);
        y_min = std::min(y_min, path.points[2 * k + 1]);
        y_max = std::max(y_max, path.points[2 * k + 1]);
    }
    const float diagonal2 = (x_max - x_min) * (x_max - x_min) + (y_max - y_min) * (y_max - y_min);
    return diagonal2 > minimum * minimum;
}

}  // namespace

bool estimate_ridge_cell(const float* centre, ptrdiff_t stride, float exclusion,
                         RidgeCellEstimate& estimate) {
    const float d = centre[0];
    double sx = 0.0, sy = 0.0, sp = 0.0, weight = 0.0;
    auto add = [&](double x, double y, float value, float w) {
        sx += w * x;
        sy += w * y;
        sp += w * static_cast<double>(value);
        weight += w;
    };
    float offset = 0.0f, value = 0.0f;
    bool found = false;

    const float a = centre[-1], b = centre[1], c = centre[-stride], e_down = centre[stride];
    if (a < exclusion && b < exclusion && c < exclusion && e_down < exclusion) {
        const float range_h = range_of(a, d, b), range_v = range_of(c, d, e_down);
        if (range_v < kHalfRoot2) {
            const float k = refine(a, d, b, offset, value, found);
            if (found && k > kHalfRoot2) add(offset, 0.0, value, k * k);
        }
        if (range_h < kHalfRoot2) {
            const float k = refine(c, d, e_down, offset, value, found);
            if (found && k > kHalfRoot2) add(0.0, offset, value, k * k);
        }
    }

    const float e = centre[-stride - 1], f = centre[stride + 1], g = centre[-stride + 1],
                h = centre[stride - 1];
    if (e < exclusion && f < exclusion && g < exclusion && h < exclusion) {
        const float range_1 = range_of(e, d, f), range_2 = range_of(g, d, h);
        if (kHalfRoot2 * range_2 < kHalfRoot2) {
            const float v = kHalfRoot2 * refine(e, d, f, offset, value, found);
            if (found && v > kHalfRoot2) add(offset, offset, value, v * v);
        }
        if (kHalfRoot2 * range_1 < kHalfRoot2) {
            const float v = kHalfRoot2 * refine(g, d, h, offset, value, found);
            if (found && v > kHalfRoot2) add(-offset, offset, value, v * v);
        }
    }
    if (!(weight > 0.0)) return false;
    estimate = {sx / weight, sy / weight, sp / weight, weight};
    return true;
}

void trace_ridges(int owner_key, const std::vector<float>& grid, int width, int height, int x0, int x1,
                  int y0, int y1, const CoarseGrid& mask, float low, int oversampling, float exclusion,
                  float inset_widths, std::vector<ToolPath>& out, float minimum_length_widths) {
    out.clear();
    if (width < 3 || height < 3) return;
    if (grid.size() / static_cast<size_t>(width) < static_cast<size_t>(height)) return;
    const int os = std::max(oversampling, 1);
    const int halvings = std::clamp(mask.halvings, 0, 30);
    const size_t w = static_cast<size_t>(width);

    // Ridge points, numbered from 1 in the index grid at their rounded positions.
    std::vector<RidgePoint> points;
    TiledGrid2D<int32_t> index(0, kIndexTileShift);
    const int x_begin = std::max(x0 + 1, 1), y_begin = std::max(y0 + 1, 1);
    // Exclusive ends: a cell needs its right and upper neighbours inside both the window and the grid.
    const int x_end = std::min(x1, width) - 1, y_end = std::min(y1, height) - 1;
    for (int y = y_begin; y < y_end; ++y) {
        const float* const row = grid.data() + static_cast<size_t>(y) * w;
        bool row_empty = true;
        for (int x = x_begin; x < x_end;) {
            if (mask.at(x, y) == 0) {
                x = ((x >> halvings) + 1) << halvings;
                continue;
            }
            row_empty = false;
            const float value = row[x];
            if (value >= low && value < exclusion) {
                RidgeCellEstimate estimate;
                if (estimate_ridge_cell(row + x, static_cast<ptrdiff_t>(w), exclusion, estimate)) {
                    const float depth = static_cast<float>(-estimate.value / os) - inset_widths;
                    if (wants_crown(depth)) {
                        const RidgePoint point{x + estimate.dx, y + estimate.dy, depth};
                        points.push_back(point);
                        index.cell(rounded(point.x), rounded(point.y)) = static_cast<int32_t>(points.size());
                    }
                }
            }
            ++x;
        }
        if (row_empty) y = (((y >> halvings) + 1) << halvings) - 1;
    }

    link_points(owner_key, points, index, out);
    if (out.size() >= 2) {
        PathOrderOptions options;
        options.start_x = static_cast<float>(width);
        options.start_y = static_cast<float>(-height);
        options.join_distance = 1.5f;
        options.swap_axes = false;
        options.keep_join_points = false;
        options.check_level = true;
        options.value_limit = 1.0f;
        order_paths(out, options, grid, width, height);
    }

    const float to_coarse = 1.0f / static_cast<float>(os);
    for (ToolPath& path : out) {
        for (float& v : path.points) v *= to_coarse;
    }
    std::erase_if(out, [&](const ToolPath& path) { return !long_enough(path, minimum_length_widths); });
}
