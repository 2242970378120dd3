#include "slicing/ridge_trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/processor_features.h"
#include "platform/simd_lanes.h"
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

// Adds the point numbered k (from 1) to the search for the point nearest to `from`: kept when its depth
// lies close to `from`'s and it is nearer than the best so far.
inline void consider_point(int32_t k, const std::vector<RidgePoint>& points, const RidgePoint& from,
                           double& best, int32_t& found) {
    const RidgePoint& p = points[static_cast<size_t>(k - 1)];
    if (!(std::fabs(p.depth - from.depth) < kLinkDepthLimit)) return;
    const double d2 = (p.x - from.x) * (p.x - from.x) + (p.y - from.y) * (p.y - from.y);
    if (d2 < best) {
        best = d2;
        found = k;
    }
}

// Point numbers (from 1) at the rounded positions of the ridge points: a flat grid over the points' box;
// every cell outside it reads 0. The plain form of RowPointIndex, kept as the tests' reference.
class GridPointIndex {
  public:
    explicit GridPointIndex(const std::vector<RidgePoint>& points) {
        if (points.empty()) return;
        int32_t x_min = rounded(points[0].x), x_max = x_min, y_min = rounded(points[0].y), y_max = y_min;
        for (const RidgePoint& p : points) {
            x_min = std::min(x_min, rounded(p.x));
            x_max = std::max(x_max, rounded(p.x));
            y_min = std::min(y_min, rounded(p.y));
            y_max = std::max(y_max, rounded(p.y));
        }
        x0_ = x_min;
        y0_ = y_min;
        width_ = static_cast<int64_t>(x_max) - x_min + 1;
        height_ = static_cast<int64_t>(y_max) - y_min + 1;
        cells_.assign(static_cast<size_t>(width_ * height_), 0);
        // A later point replaces an earlier one in its cell.
        for (size_t k = 0; k < points.size(); ++k)
            cell(rounded(points[k].x), rounded(points[k].y)) = static_cast<int32_t>(k + 1);
    }

    int32_t value(int32_t x, int32_t y) const {
        const int64_t dx = static_cast<int64_t>(x) - x0_, dy = static_cast<int64_t>(y) - y0_;
        if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) return 0;
        return cells_[static_cast<size_t>(dx + dy * width_)];
    }
    // Empties the cell of a point (a rounded point position).
    void clear(int32_t x, int32_t y) { cell(x, y) = 0; }

    // Number of the point nearest to `from` within 2.5 cells whose depth is close to its own; 0 when
    // none. The 5 x 5 cells around it are read row by row; on equal distances the first found stays.
    int32_t nearest_linkable(const std::vector<RidgePoint>& points, const RidgePoint& from) const {
        const int32_t cx = rounded(from.x), cy = rounded(from.y);
        double best = kLinkRadius2;
        int32_t found = 0;
        for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const int32_t k = value(cx + dx, cy + dy);
                if (k != 0) consider_point(k, points, from, best, found);
            }
        }
        return found;
    }

  private:
    int32_t& cell(int32_t x, int32_t y) {
        return cells_[static_cast<size_t>((static_cast<int64_t>(x) - x0_) +
                                          (static_cast<int64_t>(y) - y0_) * width_)];
    }

    int64_t x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
    std::vector<int32_t> cells_;
};

// The same look-ups as GridPointIndex from the occupied cells alone, row by row: a grid over the points'
// box would be mostly empty (a few hundred points in tens of thousands of cells) and its fresh memory
// costs more than the linking. Each row of the box lists its occupied cells by column, each with the
// number of the last point rounded to it (a later point replaces an earlier one, as in the grid); the
// cells of a 5 x 5 square are visited in the grid's order, row by row and left to right.
class RowPointIndex {
  public:
    explicit RowPointIndex(const std::vector<RidgePoint>& points) {
        if (points.empty()) return;
        int32_t y_min = rounded(points[0].y), y_max = y_min;
        for (const RidgePoint& p : points) {
            y_min = std::min(y_min, rounded(p.y));
            y_max = std::max(y_max, rounded(p.y));
        }
        y0_ = y_min;
        const size_t rows = static_cast<size_t>(static_cast<int64_t>(y_max) - y_min + 1);
        // The points by row (a counting sort), then each row by column and point number.
        begins_.assign(rows + 1, 0);
        for (const RidgePoint& p : points) ++begins_[row_of(rounded(p.y)) + 1];
        for (size_t r = 0; r < rows; ++r) begins_[r + 1] += begins_[r];
        ends_.assign(begins_.begin(), begins_.end() - 1);
        cells_.resize(points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            const size_t r = row_of(rounded(points[k].y));
            cells_[ends_[r]++] = Cell{rounded(points[k].x), static_cast<int32_t>(k + 1)};
        }
        for (size_t r = 0; r < rows; ++r) {
            Cell* const first = cells_.data() + begins_[r];
            Cell* const last = cells_.data() + ends_[r];
            std::sort(first, last, [](const Cell& a, const Cell& b) {
                return a.x != b.x ? a.x < b.x : a.number < b.number;
            });
            // Of the points of one cell the last one stays.
            Cell* kept = first;
            for (Cell* c = first; c != last; ++c) {
                if (c + 1 != last && (c + 1)->x == c->x) continue;
                *kept++ = *c;
            }
            ends_[r] = static_cast<size_t>(kept - cells_.data());
        }
    }

    int32_t value(int32_t x, int32_t y) const {
        const size_t c = find(x, y);
        return c != kNone ? cells_[c].number : 0;
    }
    void clear(int32_t x, int32_t y) {
        const size_t c = find(x, y);
        if (c != kNone) cells_[c].number = 0;
    }

    // As GridPointIndex::nearest_linkable.
    int32_t nearest_linkable(const std::vector<RidgePoint>& points, const RidgePoint& from) const {
        const int32_t cx = rounded(from.x), cy = rounded(from.y);
        double best = kLinkRadius2;
        int32_t found = 0;
        for (int32_t dy = -2; dy <= 2; ++dy) {
            const int64_t r = static_cast<int64_t>(cy) + dy - y0_;
            if (r < 0 || r >= static_cast<int64_t>(ends_.size())) continue;
            const Cell* c = first_at_or_after(static_cast<size_t>(r), static_cast<int64_t>(cx) - 2);
            const Cell* const last = cells_.data() + ends_[static_cast<size_t>(r)];
            for (; c != last && static_cast<int64_t>(c->x) <= static_cast<int64_t>(cx) + 2; ++c) {
                if (c->number != 0) consider_point(c->number, points, from, best, found);
            }
        }
        return found;
    }

  private:
    struct Cell {
        int32_t x;       // column
        int32_t number;  // the point's number from 1; 0 once taken
    };

    size_t row_of(int32_t y) const { return static_cast<size_t>(static_cast<int64_t>(y) - y0_); }
    // The first occupied cell of row r at or right of column x (the row's end when none).
    const Cell* first_at_or_after(size_t r, int64_t x) const {
        const Cell* const first = cells_.data() + begins_[r];
        const Cell* const last = cells_.data() + ends_[r];
        return std::lower_bound(
            first, last, x, [](const Cell& c, int64_t column) { return static_cast<int64_t>(c.x) < column; });
    }
    static constexpr size_t kNone = ~size_t{0};
    // The position in cells_ of the occupied cell (x, y), kNone when it is not occupied.
    size_t find(int32_t x, int32_t y) const {
        const int64_t r = static_cast<int64_t>(y) - y0_;
        if (r < 0 || r >= static_cast<int64_t>(ends_.size())) return kNone;
        const Cell* const c = first_at_or_after(static_cast<size_t>(r), x);
        if (c == cells_.data() + ends_[static_cast<size_t>(r)] || c->x != x) return kNone;
        return static_cast<size_t>(c - cells_.data());
    }

    int64_t y0_ = 0;
    std::vector<size_t> begins_, ends_;  // per row of the box: its cells in cells_
    std::vector<Cell> cells_;
};

// Links the ridge points into polylines (fine cells), growing each from both ends.
template <class PointIndex>
void link_points(int owner_key, const std::vector<RidgePoint>& points, PointIndex& index,
                 std::vector<ToolPath>& out) {
    std::vector<float> front;  // points put before the start, in the order they were reached
    std::vector<float> back;
    auto take = [&](int32_t k) -> const RidgePoint& {
        const RidgePoint& p = points[static_cast<size_t>(k - 1)];
        index.clear(rounded(p.x), rounded(p.y));
        return p;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const RidgePoint& start = points[i];
        if (index.value(rounded(start.x), rounded(start.y)) == 0) continue;
        index.clear(rounded(start.x), rounded(start.y));
        front.clear();
        back.assign({static_cast<float>(start.x), static_cast<float>(start.y)});
        double depth_sum = start.depth;
        RidgePoint a = start, b = start;
        for (;;) {
            const int32_t ka = index.nearest_linkable(points, a);
            const int32_t kb = index.nearest_linkable(points, b);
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

namespace {

// ridge_cell_candidates4 with its bounds as lanes, inlined into the scan's loop.
__attribute__((always_inline)) inline uint32_t candidates_of_four(const float* centre, ptrdiff_t stride,
                                                                  Float4 low, Float4 limit) {
    const Float4 d = load4(centre);
    const Mask4 cell = (d >= low) & (d < limit);
    // Most cells of a deep interior lie below the low bound.
    if (lane_bits(cell) == 0) return 0;
    const Float4 a = load4(centre - 1), b = load4(centre + 1);
    const Float4 c = load4(centre - stride), e_down = load4(centre + stride);
    const Float4 e = load4(centre - stride - 1), f = load4(centre + stride + 1);
    const Float4 g = load4(centre - stride + 1), h = load4(centre + stride - 1);
    const Float4 k = splat4(kHalfRoot2), two = splat4(2.0f);
    // A sample needs a minimum across the cell sharp enough in some direction; few cells have one, so the
    // flatness and exclusion tests are left for those that do.
    const Mask4 sharp_row = (a + b) - two * d > k, sharp_column = (c + e_down) - two * d > k;
    const Mask4 sharp_rising = k * ((e + f) - two * d) > k, sharp_falling = k * ((g + h) - two * d) > k;
    if (lane_bits(cell & (sharp_row | sharp_column | sharp_rising | sharp_falling)) == 0) return 0;
    auto range = [](Float4 p, Float4 q, Float4 r) { return max4(max4(p, q), r) - min4(min4(p, q), r); };
    const Mask4 straight = (a < limit) & (b < limit) & (c < limit) & (e_down < limit);
    const Mask4 along_row = (range(c, d, e_down) < k) & sharp_row;
    const Mask4 along_column = (range(a, d, b) < k) & sharp_column;
    const Mask4 diagonal = (e < limit) & (f < limit) & (g < limit) & (h < limit);
    const Mask4 rising = (k * range(g, d, h) < k) & sharp_rising;
    const Mask4 falling = (k * range(e, d, f) < k) & sharp_falling;
    return lane_bits(cell & ((straight & (along_row | along_column)) | (diagonal & (rising | falling))));
}

#if defined(PLYVANDER_SIMD_X86)
// max(max(p, q), r) - min(min(p, q), r), as candidates_of_four takes the ranges.
__attribute__((target("avx"), always_inline)) inline Float8 range_of_eight(Float8 p, Float8 q, Float8 r) {
    return max8(max8(p, q), r) - min8(min8(p, q), r);
}

// candidates_of_four for eight cells, for processors with 256-bit vectors: the same tests lane by lane in
// the same single-precision arithmetic (no fused multiply-adds), so the same cells. (No lambdas here: they
// would not share the function's processor target.)
__attribute__((target("avx"))) uint32_t candidates_of_eight(const float* centre, ptrdiff_t stride,
                                                            float low_value, float exclusion) {
    const Float8 d = load8(centre);
    const Float8 low = Float8{} + low_value, limit = Float8{} + exclusion;
    const Mask8 cell = (d >= low) & (d < limit);
    if (lane_bits8(cell) == 0) return 0;
    const Float8 a = load8(centre - 1), b = load8(centre + 1);
    const Float8 c = load8(centre - stride), e_down = load8(centre + stride);
    const Float8 e = load8(centre - stride - 1), f = load8(centre + stride + 1);
    const Float8 g = load8(centre - stride + 1), h = load8(centre + stride - 1);
    const Float8 k = Float8{} + kHalfRoot2, two = Float8{} + 2.0f;
    const Mask8 sharp_row = (a + b) - two * d > k, sharp_column = (c + e_down) - two * d > k;
    const Mask8 sharp_rising = k * ((e + f) - two * d) > k, sharp_falling = k * ((g + h) - two * d) > k;
    if (lane_bits8(cell & (sharp_row | sharp_column | sharp_rising | sharp_falling)) == 0) return 0;
    const Mask8 straight = (a < limit) & (b < limit) & (c < limit) & (e_down < limit);
    const Mask8 along_row = (range_of_eight(c, d, e_down) < k) & sharp_row;
    const Mask8 along_column = (range_of_eight(a, d, b) < k) & sharp_column;
    const Mask8 diagonal = (e < limit) & (f < limit) & (g < limit) & (h < limit);
    const Mask8 rising = (k * range_of_eight(g, d, h) < k) & sharp_rising;
    const Mask8 falling = (k * range_of_eight(e, d, f) < k) & sharp_falling;
    return lane_bits8(cell & ((straight & (along_row | along_column)) | (diagonal & (rising | falling))));
}

// From column x on, eight cells at a time while x + 8 <= end and the right neighbours lie in the row (x + 9
// <= width): the first eight with a candidate, their bits in `bits`; the column reached (bits 0) when none.
// One call scans a whole stretch of cells that give no candidate.
__attribute__((target("avx"))) int next_candidates_of_eight(const float* row, int x, int end, int width,
                                                            ptrdiff_t stride, float low, float exclusion,
                                                            uint32_t& bits) {
    for (; x + 8 <= end && x + 9 <= width; x += 8) {
        bits = candidates_of_eight(row + x, stride, low, exclusion);
        if (bits != 0) return x;
    }
    bits = 0;
    return x;
}
#endif

}  // namespace

uint32_t ridge_cell_candidates4(const float* centre, ptrdiff_t stride, float low, float exclusion) {
    return candidates_of_four(centre, stride, splat4(low), splat4(exclusion));
}

uint32_t ridge_cell_candidates8(const float* centre, ptrdiff_t stride, float low, float exclusion) {
#if defined(PLYVANDER_SIMD_X86)
    if (processor_has_avx2()) return candidates_of_eight(centre, stride, low, exclusion);
#endif
    return ridge_cell_candidates4(centre, stride, low, exclusion) |
           ridge_cell_candidates4(centre + 4, stride, low, exclusion) << 4;
}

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

bool ridge_point_of_cell(const float* cell, ptrdiff_t stride, int x, int y, float exclusion, int os,
                         float inset_widths, RidgePoint& point) {
    RidgeCellEstimate estimate;
    if (!estimate_ridge_cell(cell, stride, exclusion, estimate)) return false;
    const float depth = static_cast<float>(-estimate.value / std::max(os, 1)) - inset_widths;
    if (!wants_crown(depth)) return false;
    point = RidgePoint{x + estimate.dx, y + estimate.dy, depth};
    return true;
}

void find_ridge_points(const std::vector<float>& grid, int width, int x_begin, int x_end, int y_begin,
                       int y_end, const CoarseGrid& mask, float low, float exclusion, int os,
                       float inset_widths, std::vector<RidgePoint>& points) {
    points.clear();
    const int halvings = std::clamp(mask.halvings, 0, 30);
    const size_t w = static_cast<size_t>(width);
    const auto stride = static_cast<ptrdiff_t>(w);
    const Float4 low4 = splat4(low), limit4 = splat4(exclusion);
#if defined(PLYVANDER_SIMD_X86)
    const bool wide = processor_has_avx2();
#endif
    // The spans of cells in tiles with a non-zero byte, clipped to the window: the rows of one tile row
    // share them, so they are found once per tile row.
    std::vector<std::pair<int, int>> spans;
    int spans_row = 0;
    bool have_spans = false;
    for (int y = y_begin; y < y_end; ++y) {
        const int tile_row = y >> halvings;
        if (!have_spans || tile_row != spans_row) {
            spans.clear();
            for (int x = x_begin; x < x_end;) {
                const int tile_end = ((x >> halvings) + 1) << halvings;
                if (mask.at(x, y) == 0) {
                    x = tile_end;
                    continue;
                }
                // The following tiles with a non-zero byte join the span.
                int span_end = std::min(x_end, tile_end);
                while (span_end < x_end && mask.at(span_end, y) != 0)
                    span_end = std::min(x_end, span_end + (1 << halvings));
                spans.emplace_back(x, span_end);
                x = span_end;
            }
            spans_row = tile_row;
            have_spans = true;
        }
        if (spans.empty()) {
            // A row of empty tiles ends its tile row.
            y = ((tile_row + 1) << halvings) - 1;
            continue;
        }
        const float* const row = grid.data() + static_cast<size_t>(y) * w;
        // The cells of `bits` (bit k: cell x + k) that give a ridge point.
        auto take = [&](int x, uint32_t bits) {
            for (; bits != 0; bits &= bits - 1) {
                const int cell = x + std::countr_zero(bits);
                const float value = row[cell];
                RidgePoint point;
                if (value >= low && value < exclusion &&
                    ridge_point_of_cell(row + cell, stride, cell, y, exclusion, os, inset_widths, point))
                    points.push_back(point);
            }
        };
        for (const auto& [span_begin, span_end] : spans) {
            // Every cell is tested on its own, so the cells taken four at a time need not start at a tile.
            // Four whole cells at a time while their right neighbours lie in the row, then the rest.
            int x = span_begin;
#if defined(PLYVANDER_SIMD_X86)
            if (wide) {
                for (;;) {
                    uint32_t bits = 0;
                    x = next_candidates_of_eight(row, x, span_end, width, stride, low, exclusion, bits);
                    if (bits == 0) break;
                    take(x, bits);
                    x += 8;
                }
            }
#endif
            for (; x + 4 <= span_end && x + 5 <= width; x += 4)
                take(x, candidates_of_four(row + x, stride, low4, limit4));
            for (; x < span_end; x += 4) {
                const uint32_t all = (1u << std::min(4, span_end - x)) - 1u;
                take(x, x + 5 <= width ? candidates_of_four(row + x, stride, low4, limit4) & all : all);
            }
        }
    }
}

void link_ridge_points(int owner_key, const std::vector<RidgePoint>& points, std::vector<ToolPath>& out,
                       bool plain) {
    if (plain) {
        GridPointIndex index(points);
        link_points(owner_key, points, index, out);
    } else {
        RowPointIndex index(points);
        link_points(owner_key, points, index, out);
    }
}

void trace_ridges(int owner_key, const std::vector<float>& grid, int width, int height, int x0, int x1,
                  int y0, int y1, const CoarseGrid& mask, float low, int oversampling, float exclusion,
                  float inset_widths, std::vector<ToolPath>& out, float minimum_length_widths) {
    out.clear();
    if (width < 3 || height < 3) return;
    if (grid.size() / static_cast<size_t>(width) < static_cast<size_t>(height)) return;
    const int os = std::max(oversampling, 1);

    // Ridge points, numbered from 1 in the index grid at their rounded positions (a later point replaces
    // an earlier one in its cell).
    std::vector<RidgePoint> points;
    const int x_begin = std::max(x0 + 1, 1), y_begin = std::max(y0 + 1, 1);
    // Exclusive ends: a cell needs its right and upper neighbours inside both the window and the grid.
    const int x_end = std::min(x1, width) - 1, y_end = std::min(y1, height) - 1;
    find_ridge_points(grid, width, x_begin, x_end, y_begin, y_end, mask, low, exclusion, os, inset_widths,
                      points);
    link_ridge_points(owner_key, points, out);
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
