#include "slicing/contour_trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "geometry/model_geometry.h"
#include "platform/simd_lanes.h"
#include "slicing/grid_numerics.h"
#include "slicing/internal/grid_clip.h"

namespace {

// The model's seam settings and the fixed arguments of one call, shared by every contour it traces.
struct TraceCall {
    const std::vector<float>& grid;
    int width;
    int height;
    float level;
    float exclusion;
    int oversampling;
};

struct SeamSettings {
    bool use_corners;
    float gap_scaler;
    float surface_inset_mm;
    float extrusion_width_mm;
};

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

Vec2 unit(double x, double y) {
    const double length = std::sqrt(x * x + y * y);
    if (!(length > 0.0)) return {x, y};
    return {x / length, y / length};
}

// Corner offsets of a cell, counter-clockwise from its lower left: 0 = (x, y), 1 = (x+1, y),
// 2 = (x+1, y+1), 3 = (x, y+1). Edge k runs from corner k to corner k+1.
constexpr int kCornerDx[4] = {0, 1, 1, 0};
constexpr int kCornerDy[4] = {0, 0, 1, 1};
// Neighbour across edge k.
constexpr int kStepDx[4] = {0, 1, 0, -1};
constexpr int kStepDy[4] = {-1, 0, 1, 0};

// Inclusive box of the cells whose visited marks a call may have set.
struct TouchedBox {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    void add(int x, int y) {
        if (x1 < x0) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// Appends where edge `exit` of cell (x, y) crosses the level: between its corners' values a and b (less the
// level), refined by the samples one step beyond both ends of the edge (less the level) where they exist
// (`inner`) and neither is excluded.
__attribute__((always_inline)) inline void add_crossing(int x, int y, int exit, float a, float b, bool inner,
                                                        float before, float after, float exclusion,
                                                        std::vector<float>& xy) {
    float phi = a / (a - b);
    if (inner && before < exclusion && after < exclusion) {
        float at[2];
        const int found = cell_edge_crossings(0.0f, before, a, b, after, at);
        if (found == 1) phi = at[0];
        if (found == 2) phi = std::fabs(before - a) > std::fabs(after - b) ? at[0] : at[1];
    }
    const float cx = static_cast<float>(x + kCornerDx[exit]);
    const float cy = static_cast<float>(y + kCornerDy[exit]);
    xy.push_back(cx + phi * static_cast<float>(kCornerDx[(exit + 1) & 3] - kCornerDx[exit]));
    xy.push_back(cy + phi * static_cast<float>(kCornerDy[(exit + 1) & 3] - kCornerDy[exit]));
}

// Follows one contour from cell (x, y), appending its points to `xy` and marking used edges (every cell
// whose mark may change widens `touched`). Returns the number of points produced. The trace ends where no
// unused crossing is left, at an excluded edge, or at the grid's outermost samples (the walk never leaves
// the cells whose four corners exist).
size_t follow_contour(const TraceCall& call, std::vector<uint8_t>& visited, int x, int y,
                      std::vector<float>& xy, TouchedBox& touched) {
    const size_t w = static_cast<size_t>(call.width);
    const float* const g = call.grid.data();
    size_t produced = 0;
    int entry = -1;  // edge by which the walk entered the current cell
    while (x >= 0 && y >= 0 && x + 1 < call.width && y + 1 < call.height) {
        touched.add(x, y);  // the start cell, or the neighbour marked on entry
        const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(y) * w;
        float v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = g[cell + kCornerDx[k] + kCornerDy[k] * w] - call.level;
            // No corner lies exactly on the level: at or below it counts as inside.
            if (v[k] <= 0.0f) v[k] = std::min(v[k], -0.001f);
        }
        int exit = -1;
        const int first = entry < 0 ? 1 : entry + 1;
        for (int i = 0; i < (entry < 0 ? 4 : 3); ++i) {
            const int k = (first + i) & 3;
            const float a = v[k], b = v[(k + 1) & 3];
            // Inside corners are negative and outside ones positive, so an edge with one of each is a
            // crossing (NaN corners fail the exclusion test).
            const bool crosses = (a < 0.0f) != (b < 0.0f);
            if (crosses && a < call.exclusion && b < call.exclusion && !(visited[cell] & (1u << k))) {
                exit = k;
                break;
            }
        }
        if (exit < 0) break;

        // The samples one step beyond both ends of the edge refine the crossing.
        const bool inner = x > 0 && x + 2 < call.width && y > 0 && y + 2 < call.height;
        float before = 0.0f, after = 0.0f;
        if (inner) {
            const int ax = x + kCornerDx[exit], ay = y + kCornerDy[exit];
            const int bx = x + kCornerDx[(exit + 1) & 3], by = y + kCornerDy[(exit + 1) & 3];
            const int sx = bx - ax, sy = by - ay;
            before = g[(ax - sx) + (ay - sy) * w] - call.level;
            after = g[(bx + sx) + (by + sy) * w] - call.level;
        }
        add_crossing(x, y, exit, v[exit], v[(exit + 1) & 3], inner, before, after, call.exclusion, xy);
        ++produced;

        visited[cell] |= static_cast<uint8_t>(1u << exit);
        x += kStepDx[exit];
        y += kStepDy[exit];
        entry = (exit + 2) & 3;
        if (x >= 0 && y >= 0 && x + 1 < call.width && y + 1 < call.height) {
            visited[static_cast<size_t>(x) + static_cast<size_t>(y) * w] |= static_cast<uint8_t>(1u << entry);
        }
    }
    return produced;
}

// follow_contour's walk with the crossing edge found from bit masks of the corners' sides: the same edges
// in the same order, the same crossings and marks, fewer instructions per step. (follow_contour stays the
// reference of the test mode.)
size_t follow_contour_fast(const TraceCall& call, std::vector<uint8_t>& visited, int x, int y,
                           std::vector<float>& xy, TouchedBox& touched) {
    const int width = call.width, height = call.height;
    const ptrdiff_t w = width;
    const float* const g = call.grid.data();
    uint8_t* const marks = visited.data();
    const float level = call.level, exclusion = call.exclusion;
    // Offsets from a cell's first corner of the samples one step beyond the two ends of edge k.
    const ptrdiff_t before_offset[4] = {-1, 1 - w, 2 + w, 2 * w};
    const ptrdiff_t after_offset[4] = {2, 1 + 2 * w, w - 1, -w};
    size_t produced = 0;
    int entry = -1;  // edge by which the walk entered the current cell
    if (x >= 0 && y >= 0 && x + 1 < width && y + 1 < height) touched.add(x, y);
    while (x >= 0 && y >= 0 && x + 1 < width && y + 1 < height) {
        const ptrdiff_t cell = static_cast<ptrdiff_t>(x) + static_cast<ptrdiff_t>(y) * w;
        const float* const corner = g + cell;
        // The four corners at once, each lane with the scalar walk's arithmetic. No corner lies exactly on
        // the level: at or below it counts as inside.
        Float4 corners = Float4{corner[0], corner[1], corner[w + 1], corner[w]} - splat4(level);
        corners = select4(corners <= splat4(0.0f), min4(splat4(-0.001f), corners), corners);
        const unsigned inside = lane_bits(corners < splat4(0.0f));
        const unsigned usable = lane_bits(corners < splat4(exclusion));  // NaN corners fail it
        float v[4];
        store4(v, corners);
        // Edge k runs from corner k to corner k + 1: it crosses where their sides differ.
        const unsigned next_inside = (inside >> 1) | ((inside & 1u) << 3);
        const unsigned next_usable = (usable >> 1) | ((usable & 1u) << 3);
        unsigned open =
            (inside ^ next_inside) & usable & next_usable & ~static_cast<unsigned>(marks[cell]) & 0xfu;
        if (entry >= 0) open &= ~(1u << entry);
        // Edges are tried from the one after the entry edge on (from edge 1 in the start cell).
        const unsigned first = entry < 0 ? 1u : static_cast<unsigned>(entry + 1) & 3u;
        const unsigned turned = ((open >> first) | (open << (4u - first))) & 0xfu;
        if (turned == 0) break;
        const int exit = static_cast<int>((first + static_cast<unsigned>(std::countr_zero(turned))) & 3u);

        const bool inner = x > 0 && x + 2 < width && y > 0 && y + 2 < height;
        const float before = inner ? corner[before_offset[exit]] - level : 0.0f;
        const float after = inner ? corner[after_offset[exit]] - level : 0.0f;
        add_crossing(x, y, exit, v[exit], v[(exit + 1) & 3], inner, before, after, exclusion, xy);
        ++produced;

        marks[cell] |= static_cast<uint8_t>(1u << exit);
        x += kStepDx[exit];
        y += kStepDy[exit];
        entry = (exit + 2) & 3;
        if (x >= 0 && y >= 0 && x + 1 < width && y + 1 < height) {
            marks[static_cast<ptrdiff_t>(x) + static_cast<ptrdiff_t>(y) * w] |=
                static_cast<uint8_t>(1u << entry);
            touched.add(x, y);
        }
    }
    return produced;
}

// First cell from x on (before `end`) whose four corners do not all lie on one side of the level: only
// such a cell can hold a contour. Blocks of sixteen cells are tested four at a time.
int next_mixed_cell(const float* row, const float* above, int x, int end, float level) {
    constexpr int kBlock = 16;
    const Float4 at = splat4(level);
    while (x + kBlock <= end) {
        Mask4 mixed = Mask4{0, 0, 0, 0};
        for (int k = 0; k < kBlock; k += 4) {
            const Mask4 a = load4(row + x + k) <= at, b = load4(row + x + k + 1) <= at;
            const Mask4 c = load4(above + x + k) <= at, d = load4(above + x + k + 1) <= at;
            mixed |= (a ^ b) | (a ^ c) | (a ^ d);
        }
        if (lane_bits(mixed) != 0) break;
        x += kBlock;
    }
    for (; x < end; ++x) {
        const bool a = row[x] <= level, b = row[x + 1] <= level;
        const bool c = above[x] <= level, d = above[x + 1] <= level;
        if (a != b || a != c || a != d) return x;
    }
    return end;
}

// The first column after x (x itself lying in a tile whose byte in `mask` is 0) whose tile's byte is not 0,
// in row y; `end` when none comes before it. Tiles outside the mask read its fill byte.
int next_marked_column(const CoarseGrid& mask, int halvings, int x, int end, int y) {
    const int ty = y >> halvings;
    int tx = (x >> halvings) + 1;
    if (ty >= 0 && ty < mask.height && mask.width > 0 &&
        mask.cells.size() / static_cast<size_t>(mask.width) >= static_cast<size_t>(mask.height)) {
        const uint8_t* const row =
            mask.cells.data() + static_cast<size_t>(ty) * static_cast<size_t>(mask.width);
        while (tx < mask.width && row[tx] == 0) ++tx;
        if (tx < mask.width) return std::min(end, tx << halvings);
    }
    if (mask.fill == 0) return end;
    return std::min(end, tx << halvings);
}

// True when every edge of cell `cell` that crosses the level already carries its visited mark: the tracer
// could not start a contour there (a cell is entered again only to try for a second contour).
bool crossings_visited(const float* g, size_t cell, size_t w, float level, uint8_t marks) {
    const bool c0 = g[cell] <= level, c1 = g[cell + 1] <= level;
    const bool c2 = g[cell + w + 1] <= level, c3 = g[cell + w] <= level;
    const unsigned crossing =
        (c0 != c1 ? 1u : 0u) | (c1 != c2 ? 2u : 0u) | (c2 != c3 ? 4u : 0u) | (c3 != c0 ? 8u : 0u);
    return (crossing & ~static_cast<unsigned>(marks)) == 0;
}

// Bit k set for every cell first + k (k < count <= 32) of the row whose four corners do not all lie on one
// side of the level: the cells next_mixed_cell stops at, four at a time.
uint32_t mixed_block_bits(const float* row, const float* above, int first, int count, float level) {
    const Float4 at = splat4(level);
    uint32_t bits = 0;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const int x = first + k;
        const Mask4 a = load4(row + x) <= at, b = load4(row + x + 1) <= at;
        const Mask4 c = load4(above + x) <= at, d = load4(above + x + 1) <= at;
        bits |= lane_bits((a ^ b) | (a ^ c) | (a ^ d)) << k;
    }
    for (; k < count; ++k) {
        const int x = first + k;
        const bool a = row[x] <= level, b = row[x + 1] <= level;
        const bool c = above[x] <= level, d = above[x + 1] <= level;
        if (a != b || a != c || a != d) bits |= 1u << k;
    }
    return bits;
}

// The mixed cells of one cell row (from some column to the end of the scan), found once as bits so that
// the scan steps from one to the next without testing cells again after each walk. With a level index,
// blocks wholly on one side of the level are passed over unread.
class MixedCellRow {
  public:
    MixedCellRow(std::vector<uint64_t>& bits, const ContourLevelIndex* index, int x0, int end)
        : bits_(bits), index_(index), origin_(index ? index->first_column() : x0), end_(end) {
        bits_.resize(static_cast<size_t>(std::max(end - origin_, 0)) / 64 + 1);
    }

    // Finds the mixed cells of cell row y from the block holding column `from` (at least the scan's first
    // column) to the end.
    void find(const float* row, const float* above, int y, int from, float level) {
        constexpr int kBlock = ContourLevelIndex::kBlock;
        std::fill(bits_.begin(), bits_.end(), uint64_t{0});
        const int blocks = (end_ - origin_ + kBlock - 1) / kBlock;
        // Four blocks at a time: those the index cannot rule out are tested.
        for (int block = (from - origin_) / kBlock; block < blocks; block += 4) {
            uint32_t candidates = index_ ? index_->mixed_blocks4(y, block, level) : 0xfu;
            if (blocks - block < 4) candidates &= (1u << (blocks - block)) - 1u;
            for (; candidates != 0; candidates &= candidates - 1) {
                const int first = origin_ + (block + std::countr_zero(candidates)) * kBlock;
                const uint32_t found =
                    mixed_block_bits(row, above, first, std::min(kBlock, end_ - first), level);
                const size_t bit = static_cast<size_t>(first - origin_);
                bits_[bit / 64] |= uint64_t{found} << (bit % 64);
            }
        }
    }

    // First mixed cell at or after column x (not before the column `find` started from); the end when none.
    int next(int x) const {
        size_t bit = static_cast<size_t>(x - origin_);
        size_t word = bit / 64;
        if (word >= bits_.size()) return end_;
        const uint64_t rest = bits_[word] >> (bit % 64);
        if (rest != 0) return std::min(end_, x + std::countr_zero(rest));
        for (++word; word < bits_.size(); ++word) {
            if (bits_[word] != 0)
                return std::min(end_, origin_ + static_cast<int>(word * 64) + std::countr_zero(bits_[word]));
        }
        return end_;
    }

  private:
    std::vector<uint64_t>& bits_;
    const ContourLevelIndex* index_;
    int origin_;  // column of bit 0, at the start of a block
    int end_;
};

// Twice the signed area of the closed polygon (positive counter-clockwise).
double twice_signed_area(const std::vector<float>& xy) {
    const size_t n = xy.size() / 2;
    double area = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const size_t next = (k + 1) % n;
        area += double(xy[2 * k]) * xy[2 * next + 1] - double(xy[2 * next]) * xy[2 * k + 1];
    }
    return area;
}

void reverse_points(std::vector<float>& xy) {
    const size_t n = xy.size() / 2;
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        std::swap(xy[2 * i], xy[2 * j]);
        std::swap(xy[2 * i + 1], xy[2 * j + 1]);
    }
}

// Flags from the unsupported-point check that keep the seam away; empty when none apply.
std::vector<bool> seam_exclusion(const std::vector<float>& xy, int owner_key, float scale,
                                 const UnsupportedPointCheck& check) {
    ToolPath copy;
    copy.owner_key = owner_key;
    copy.type = PathType::Perimeter;
    copy.points = xy;
    if (scale != 1.0f) {
        for (float& c : copy.points) c *= scale;
    }
    const int n = static_cast<int>(copy.point_count());
    int flagged = check.run(copy, check.hold);
    if (flagged >= n) {
        // Everything counts as unsupported with the hold: try the bare flags.
        flagged = check.run(copy, 0);
        if (flagged >= n) return {};
    }
    if (flagged <= 0 || copy.unsupported.size() < static_cast<size_t>(n)) return {};
    return std::move(copy.unsupported);
}

// Index of the seam point: the extreme point in direction d (with corners) or the point seen from the
// centroid in direction d, skipping excluded points; the first of equal scores wins.
size_t choose_seam(const std::vector<float>& xy, const Vec2& d, bool use_corners,
                   const std::vector<bool>& excluded) {
    const size_t n = xy.size() / 2;
    Vec2 centroid;
    for (size_t k = 0; k < n; ++k) {
        centroid.x += xy[2 * k];
        centroid.y += xy[2 * k + 1];
    }
    centroid.x /= static_cast<double>(n);
    centroid.y /= static_cast<double>(n);
    size_t seam = 0;
    double best = -1e20;
    for (size_t k = 0; k < n; ++k) {
        if (!excluded.empty() && excluded[k]) continue;
        const double px = xy[2 * k], py = xy[2 * k + 1];
        const Vec2 p = use_corners ? Vec2{px, py} : unit(px - centroid.x, py - centroid.y);
        const double score = p.x * d.x + p.y * d.y;
        if (score > best) {
            best = score;
            seam = k;
        }
    }
    return seam;
}

// Removes `length` from the end of the polyline: whole segments while they fit, then the last point
// moves back along its segment by the rest.
void trim_end(std::vector<float>& xy, float length) {
    float rest = length;
    while (xy.size() >= 4 && rest > 0.0f) {
        const size_t n = xy.size();
        const float dx = xy[n - 4] - xy[n - 2], dy = xy[n - 3] - xy[n - 1];
        const float segment = std::sqrt(dx * dx + dy * dy);
        if (segment <= rest) {
            rest -= segment;
            xy.resize(n - 2);
            continue;
        }
        xy[n - 2] += dx * rest / segment;
        xy[n - 1] += dy * rest / segment;
        return;
    }
}

void trim_start(std::vector<float>& xy, float length) {
    reverse_points(xy);
    trim_end(xy, length);
    reverse_points(xy);
}

// The inward move at each end of the outermost perimeter; returns the tuck vector (fine cells).
Vec2 add_seam_tuck(const TraceCall& call, const SeamSettings& seam, float depth, std::vector<float>& xy) {
    const size_t n = xy.size() / 2;
    if (n < 2 || !(seam.extrusion_width_mm > 0.0f)) return {};
    const float mx = (xy[2 * n - 2] + xy[0]) / 2.0f;
    const float my = (xy[2 * n - 1] + xy[1]) / 2.0f;
    // Inward direction: the negated gradient of the cell containing M (none when M is off the grid).
    Vec2 inward;
    if (mx >= 0.0f && my >= 0.0f && mx < static_cast<float>(call.width - 1) &&
        my < static_cast<float>(call.height - 1)) {
        const size_t w = static_cast<size_t>(call.width);
        const size_t i = static_cast<size_t>(mx) + static_cast<size_t>(my) * w;
        const double a = call.grid[i], b = call.grid[i + 1], c = call.grid[i + w], d = call.grid[i + w + 1];
        inward = unit((a + c) - (b + d), (a + b) - (c + d));
    }
    const double os = call.oversampling;
    const double q = 0.25 * os * depth;
    const Vec2 fwd_dir = unit(double(xy[2]) - xy[0], double(xy[3]) - xy[1]);
    const Vec2 back_dir = unit(double(xy[2 * n - 4]) - xy[2 * n - 2], double(xy[2 * n - 3]) - xy[2 * n - 1]);
    const Vec2 fwd = {fwd_dir.x * q, fwd_dir.y * q};
    const Vec2 back = {back_dir.x * q, back_dir.y * q};
    Vec2 tuck = {fwd.y - back.y, back.x - fwd.x};
    if (tuck.x * inward.x + tuck.y * inward.y < 0.0) tuck = {-tuck.x, -tuck.y};
    const double tuck_length = std::sqrt(tuck.x * tuck.x + tuck.y * tuck.y);
    if (!(tuck_length > 0.0)) return {};
    const double target = 0.5 * os * depth;
    tuck = {tuck.x * target / tuck_length, tuck.y * target / tuck_length};
    const float deep =
        seam.surface_inset_mm / seam.extrusion_width_mm + static_cast<float>(1.25 * 0.5 * os * depth);
    const auto sample = [&](double x, double y) {
        return sample_bilinear(call.grid, call.width, call.height, static_cast<float>(x),
                               static_cast<float>(y));
    };
    const double tx = mx + tuck.x, ty = my + tuck.y;
    if (sample(tx + 2 * fwd.x, ty + 2 * fwd.y) <= -deep) {
        xy.push_back(static_cast<float>(tx + fwd.x));
        xy.push_back(static_cast<float>(ty + fwd.y));
    }
    if (sample(tx + 2 * back.x, ty + 2 * back.y) <= -deep) {
        xy.insert(xy.begin(), {static_cast<float>(tx + back.x), static_cast<float>(ty + back.y)});
    }
    return tuck;
}

// Least and largest of `count` values, a NaN counted as +infinity.
void value_range(const float* p, int count, float& low, float& high) {
    const float infinity = std::numeric_limits<float>::infinity();
    int k = 0;
    Float4 lo4 = splat4(infinity), hi4 = splat4(-infinity);
    for (; k + 4 <= count; k += 4) {
        Float4 v = load4(p + k);
        v = select4(v == v, v, splat4(infinity));
        lo4 = min4(lo4, v);
        hi4 = max4(hi4, v);
    }
    low = std::min(std::min(lo4[0], lo4[1]), std::min(lo4[2], lo4[3]));
    high = std::max(std::max(hi4[0], hi4[1]), std::max(hi4[2], hi4[3]));
    for (; k < count; ++k) {
        const float v = p[k] == p[k] ? p[k] : infinity;
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

// value_range of the 17 values p[0..16] (a block's corners in one row), sixteen of them four at a time.
// (Zeros of either sign may come out with the other sign than value_range gives; they compare equal.)
void block_range(const float* p, float& low, float& high) {
#if defined(PLYVANDER_SIMD_X86)
    // min4(v, m) and max4(v, m) give m where v is a NaN: NaNs leave both as they are and make the largest
    // value infinite below.
    const Float4 v0 = load4(p), v1 = load4(p + 4), v2 = load4(p + 8), v3 = load4(p + 12);
    const Float4 infinity = splat4(std::numeric_limits<float>::infinity());
    Float4 lo = min4(v3, min4(v2, min4(v1, min4(v0, infinity))));
    Float4 hi = max4(v3, max4(v2, max4(v1, max4(v0, splat4(0.0f) - infinity))));
    const Mask4 nan = (v0 != v0) | (v1 != v1) | (v2 != v2) | (v3 != v3);
    // The seventeenth value joins the lanes (a NaN there counts as above like the others).
    const Float4 last = splat4(p[16]);
    lo = min4(last, lo);
    hi = max4(last, hi);
    // The lanes folded: lane 0 takes the least (the greatest) of the four.
    lo = min4(lo, __builtin_shufflevector(lo, lo, 2, 3, 2, 3));
    lo = min4(lo, __builtin_shufflevector(lo, lo, 1, 1, 1, 1));
    hi = max4(hi, __builtin_shufflevector(hi, hi, 2, 3, 2, 3));
    hi = max4(hi, __builtin_shufflevector(hi, hi, 1, 1, 1, 1));
    low = lo[0];
    high = lane_bits(nan | (last != last)) != 0 ? std::numeric_limits<float>::infinity() : hi[0];
#else
    value_range(p, 17, low, high);
#endif
}

}  // namespace

uint32_t ContourLevelIndex::mixed_blocks4(int y, int block, float level) const {
    const size_t i = static_cast<size_t>(y - y0_) * static_cast<size_t>(blocks_) + static_cast<size_t>(block);
    const Float4 at = splat4(level);
    const Mask4 uniform = (load4(high_.data() + i) <= at) | (load4(low_.data() + i) > at);
    return ~lane_bits(uniform) & 0xfu;
}

void ContourLevelIndex::build(const std::vector<float>& grid, int width, int height, int x0, int x1, int y0,
                              int y1) {
    grid_ = nullptr;
    if (width < 2 || height < 2 || grid.size() / static_cast<size_t>(width) < static_cast<size_t>(height))
        return;
    // The cells whose four corners exist, as the tracer clips its window.
    clip_to_grid(x0, x1, y0, y1, width, height);
    x1 = std::max(x1, x0);
    y1 = std::max(y1, y0);
    width_ = width;
    height_ = height;
    x0_ = x0;
    x1_ = x1;
    y0_ = y0;
    y1_ = y1;
    blocks_ = (x1 - x0 + kBlock - 1) / kBlock;
    const size_t rows = static_cast<size_t>(y1 - y0);
    const size_t w = static_cast<size_t>(width);
    // Blocks of the hint's uniform tiles take its value as their range (NaN counted as +infinity, as
    // value_range counts it).
    const bool hinted = hint_grid_ == grid.data() && hint_tiles_ != nullptr;
    const float hinted_value =
        hint_value_ == hint_value_ ? hint_value_ : std::numeric_limits<float>::infinity();
    const int hint_halvings = hinted ? std::clamp(hint_tiles_->halvings, 0, 30) : 0;
    int hint_tile_row = -1;
    row_low_.reserve((rows + 1) * blocks_);
    row_high_.reserve((rows + 1) * blocks_);
    row_low_.resize((rows + 1) * blocks_);
    row_high_.resize((rows + 1) * blocks_);
    // Each block's corners: its cells' columns and the one after its last cell.
    for (size_t r = 0; r <= rows; ++r) {
        const int y = y0 + static_cast<int>(r);
        const float* row = grid.data() + static_cast<size_t>(y) * w;
        // The rows of one tile row share their uniform blocks.
        if (hinted && (y >> hint_halvings) != hint_tile_row) {
            hint_tile_row = y >> hint_halvings;
            find_uniform_blocks(y);
        }
        for (int b = 0; b < blocks_; ++b) {
            const int first = x0 + b * kBlock;
            const int last = std::min(first + kBlock, x1);
            float& low = row_low_[r * blocks_ + b];
            float& high = row_high_[r * blocks_ + b];
            if (hinted && uniform_blocks_[b]) {
                low = high = hinted_value;
            } else if (last - first == kBlock) {
                block_range(row + first, low, high);
            } else {
                value_range(row + first, last - first + 1, low, high);
            }
        }
    }
    // Three more entries, of no block, so that four blocks can be read from any block on.
    const float infinity = std::numeric_limits<float>::infinity();
    low_.reserve(rows * blocks_ + 3);
    high_.reserve(rows * blocks_ + 3);
    low_.assign(rows * blocks_ + 3, infinity);
    high_.assign(rows * blocks_ + 3, -infinity);
    for (size_t i = 0; i < rows * blocks_; ++i) {
        low_[i] = std::min(row_low_[i], row_low_[i + blocks_]);
        high_[i] = std::max(row_high_[i], row_high_[i + blocks_]);
    }
    grid_ = grid.data();
}

void ContourLevelIndex::assume_uniform(const std::vector<float>& grid, const CoarseGrid& tiles, float value) {
    hint_grid_ = grid.data();
    hint_tiles_ = &tiles;
    hint_value_ = value;
}

void ContourLevelIndex::find_uniform_blocks(int y) {
    const CoarseGrid& tiles = *hint_tiles_;
    const int halvings = std::clamp(tiles.halvings, 0, 30);
    // Tiles outside the mask read its fill byte.
    const bool fill_uniform = tiles.fill == 0;
    const int ty = y >> halvings;
    if (ty >= tiles.height || tiles.width <= 0 ||
        tiles.cells.size() / static_cast<size_t>(tiles.width) < static_cast<size_t>(tiles.height)) {
        uniform_blocks_.assign(static_cast<size_t>(blocks_), fill_uniform && ty >= tiles.height ? 1 : 0);
        return;
    }
    uniform_blocks_.assign(static_cast<size_t>(blocks_), 0);
    const uint8_t* const row =
        tiles.cells.data() + static_cast<size_t>(ty) * static_cast<size_t>(tiles.width);
    // The tiles of the index's columns (within the mask) that are not 0, counted up to each tile.
    const int first_tile = std::min(x0_ >> halvings, tiles.width);
    const int end_tile = std::clamp(((std::max(x1_, x0_ + 1) - 1) >> halvings) + 1, first_tile, tiles.width);
    tile_counts_.resize(static_cast<size_t>(end_tile - first_tile) + 1);
    int* const counts = tile_counts_.data();  // counts[t - first_tile]: tiles first_tile .. t - 1
    counts[0] = 0;
    for (int t = first_tile; t < end_tile; ++t)
        counts[t + 1 - first_tile] = counts[t - first_tile] + (row[t] != 0 ? 1 : 0);
    for (int b = 0; b < blocks_; ++b) {
        const int first = x0_ + b * kBlock, last = std::min(first + kBlock, x1_);
        int t0 = first >> halvings, t1 = (last - 1) >> halvings;  // tiles of the block's cells
        if (t0 < 0 || t1 >= tiles.width) {
            if (!fill_uniform) continue;
            t0 = std::max(t0, 0);
            t1 = std::min(t1, tiles.width - 1);
            if (t0 > t1) {
                uniform_blocks_[b] = 1;
                continue;
            }
        }
        uniform_blocks_[b] = counts[t1 + 1 - first_tile] == counts[t0 - first_tile];
    }
}

bool ContourLevelIndex::covers(const std::vector<float>& grid, int width, int height, int x0, int x1, int y0,
                               int y1) const {
    return grid_ != nullptr && grid_ == grid.data() && width == width_ && height == height_ && x0 >= x0_ &&
           x1 <= x1_ && y0 >= y0_ && y1 <= y1_;
}

int trace_contours(const ModelGeometry& model, int owner_key, const std::vector<float>& grid, int width,
                   int height, float level, int x0, int x1, int y0, int y1, const std::vector<int>& regions,
                   RegionPathMap& out, float depth, const CoarseGrid& mask, int shell, float scale,
                   float exclusion, float direction_x, float direction_y, Xsc32& random, float jitter,
                   bool gap, const UnsupportedPointCheck* check) {
    ContourScratch scratch;
    return trace_contours(model, owner_key, grid, width, height, level, x0, x1, y0, y1, regions, out, depth,
                          mask, shell, scale, exclusion, direction_x, direction_y, random, jitter, gap, check,
                          scratch);
}

namespace {

// What becomes of the contours one trace_contours call traces: the paths they turn into and where those go.
struct ContourPaths {
    const TraceCall& call;
    const SeamSettings& seam;
    int owner_key;
    const std::vector<int>& regions;
    RegionPathMap& out;
    float depth;
    int shell;
    float scale;
    Vec2 preferred;  // the seam's preferred direction
    Xsc32& random;
    float jitter;
    bool gap;
    const UnsupportedPointCheck* check;  // null when it is not usable
};

// Orients a closed contour counter-clockwise, starts it at its seam (the preferred direction turned or
// the seam moved by the jitter), closes and gaps an outer perimeter and adds the seam's tuck; returns the
// tuck's point.
Vec2 place_seam(const ContourPaths& paths, std::vector<float>& xy) {
    const SeamSettings& seam = paths.seam;
    const size_t n = xy.size() / 2;
    Vec2 tuck;
    if (twice_signed_area(xy) < 0.0) reverse_points(xy);
    Vec2 d = paths.preferred;
    if (seam.use_corners) {
        const double turn = static_cast<double>(paths.random.next_centered() * 6.2831855f * paths.jitter);
        d = {std::cos(turn) * paths.preferred.x + std::sin(turn) * paths.preferred.y,
             -std::sin(turn) * paths.preferred.x + std::cos(turn) * paths.preferred.y};
    }
    const std::vector<bool> excluded =
        paths.check ? seam_exclusion(xy, paths.owner_key, paths.scale, *paths.check) : std::vector<bool>();
    size_t seam_index = choose_seam(xy, d, seam.use_corners, excluded);
    if (!seam.use_corners && paths.jitter > 0.0f) {
        const int64_t coords = static_cast<int64_t>(2 * n);
        float shift = paths.random.next_centered() * paths.jitter * static_cast<float>(coords);
        if (!std::isfinite(shift)) shift = 0.0f;
        const int64_t moved =
            static_cast<int64_t>(2 * seam_index) + static_cast<int64_t>(std::clamp(shift, -1e9f, 1e9f));
        seam_index = static_cast<size_t>((((moved % coords) + coords) % coords) / 2);
    }
    std::rotate(xy.begin(), xy.begin() + 2 * seam_index, xy.end());
    if (paths.shell == 0) {
        xy.push_back(xy[0]);
        xy.push_back(xy[1]);
        if (paths.gap) {
            const float gap_length =
                0.39269909f * seam.gap_scaler * static_cast<float>(paths.call.oversampling);
            trim_end(xy, gap_length);
            if (xy.size() >= 4) trim_start(xy, gap_length);
        }
    }
    if (paths.depth > 0.0f) tuck = add_seam_tuck(paths.call, seam, paths.depth, xy);
    return tuck;
}

// Turns the traced points into a path and stores it in its region's list; false when it is not stored
// (too short, or outside every region when that matters).
bool store_contour(const ContourPaths& paths, std::vector<float>& xy) {
    const size_t n = xy.size() / 2;
    const float gx = xy[2 * n - 2] - xy[0], gy = xy[2 * n - 1] - xy[1];
    const bool closed = gx * gx + gy * gy < 2.01f;
    Vec2 tuck;
    if (closed) tuck = place_seam(paths, xy);
    if (xy.size() < 4) return false;
    const int os = paths.call.oversampling;
    const float inv_os = 1.0f / static_cast<float>(os);
    const float region_window = paths.shell >= 0 ? 3.0f : 0.0f;
    const int region_id = nearest_nonzero_cell(xy[0] * inv_os, xy[1] * inv_os, paths.regions,
                                               paths.call.width / os, paths.call.height / os, region_window);
    if (paths.shell < 0 && region_id == 0) return false;
    if (paths.scale != 1.0f) {
        for (float& c : xy) c *= paths.scale;
    }
    ToolPath path;
    path.owner_key = paths.owner_key;
    path.type = paths.depth != 0.0f ? PathType::Perimeter : PathType::Loop;
    path.region_id = region_id;
    path.points = xy;
    path.sort_key = static_cast<float>(paths.shell);
    path.anchor_x = static_cast<float>(tuck.x);
    path.anchor_y = static_cast<float>(tuck.y);
    if (!path.length_at_least(0.25f)) return false;
    paths.out[region_id].push_back(std::move(path));
    return true;
}

}  // namespace

namespace {

// The scan of one trace_contours call for the cells where contours start, row by row: it steps over tiles
// the mask leaves out and cells no contour crosses, follows each contour it finds and stores its path.
struct ContourScan {
    const TraceCall& call;
    const CoarseGrid& mask;
    int halvings;
    // The shortcuts compare corners with the level as the walk classifies them, which holds for a finite
    // level.
    bool finite_level;
    ContourScratch& scratch;
    MixedCellRow& mixed_row;
    TouchedBox& touched;
    const ContourPaths& paths;
    int x0, x1;

    // The contours that start in row y; returns the number of paths stored. `row_empty`: no tile of the
    // row is marked in the mask.
    int trace_row(int y, bool& row_empty) {
        const std::vector<float>& grid = call.grid;
        const float level = call.level;
        const size_t w = static_cast<size_t>(call.width);
        std::vector<uint8_t>& visited = scratch.visited;
        std::vector<float>& xy = scratch.xy;
        const float* const row = grid.data() + static_cast<size_t>(y) * w;
        const float* const above = row + w;
        int stored = 0;
        row_empty = true;
        int x = x0;
        while (x < x1) {
            if (finite_level && !row_empty) {
                // The row's mixed cells are known: the next one is found first, then its tile is tested (the
                // same cells in the same order, without a step for every tile the mask leaves out).
                const int mixed = mixed_row.next(x);
                if (mixed != x) {
                    x = mixed;
                    continue;
                }
                if (mask.at(x, y) == 0) {
                    x = ((x >> halvings) + 1) << halvings;
                    continue;
                }
            } else {
                if (mask.at(x, y) == 0) {
                    // (The reference mode steps tile by tile.)
                    x = scratch.plain ? ((x >> halvings) + 1) << halvings
                                      : next_marked_column(mask, halvings, x, x1, y);
                    continue;
                }
                if (finite_level) mixed_row.find(row, above, y, x, level);
                row_empty = false;
                const int mixed =
                    finite_level ? mixed_row.next(x) : next_mixed_cell(row, above, x, x1, level);
                if (mixed != x) {
                    x = mixed;
                    continue;
                }
            }
            const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(y) * w;
            if (finite_level && visited[cell] != 0 &&
                crossings_visited(grid.data(), cell, w, level, visited[cell])) {
                ++x;
                continue;
            }
            xy.clear();
            const size_t produced = scratch.plain ? follow_contour(call, visited, x, y, xy, touched)
                                                  : follow_contour_fast(call, visited, x, y, xy, touched);
            if (produced == 0) {
                ++x;
                continue;
            }
            // The same cell may hold a second contour: it is tried again.
            if (xy.size() >= 4 && store_contour(paths, xy)) ++stored;
        }
        return stored;
    }
};

}  // namespace

int trace_contours(const ModelGeometry& model, int owner_key, const std::vector<float>& grid, int width,
                   int height, float level, int x0, int x1, int y0, int y1, const std::vector<int>& regions,
                   RegionPathMap& out, float depth, const CoarseGrid& mask, int shell, float scale,
                   float exclusion, float direction_x, float direction_y, Xsc32& random, float jitter,
                   bool gap, const UnsupportedPointCheck* check, ContourScratch& scratch) {
    if (width < 2 || height < 2 || grid.size() / static_cast<size_t>(width) < static_cast<size_t>(height))
        return 0;
    const int os = std::max(model.oversampling, 1);
    const TraceCall call{grid, width, height, level, exclusion, os};
    const SeamSettings seam{model.seam_use_corners != 0, model.seam_gap_scaler, model.surface_inset_mm,
                            model.extrusion_width};
    const ContourPaths paths{call,
                             seam,
                             owner_key,
                             regions,
                             out,
                             depth,
                             shell,
                             scale,
                             unit(direction_x, direction_y),
                             random,
                             jitter,
                             gap,
                             check && check->usable() ? check : nullptr};
    // Scan only cells whose four corners exist (x < x1 <= width - 1, likewise y).
    clip_to_grid(x0, x1, y0, y1, width, height);
    const int halvings = std::clamp(mask.halvings, 0, 30);
    // The marks are 0 between calls: storage of the right size is taken as it is, and only the cells this
    // call marks are cleared at its end.
    std::vector<uint8_t>& visited = scratch.visited;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (visited.size() != cells) {
        visited.clear();
        visited.reserve(cells);
        visited.assign(cells, 0);
    }
    TouchedBox touched;
    const bool finite_level = std::isfinite(level) && !scratch.plain;
    const ContourLevelIndex* index =
        finite_level && scratch.levels.covers(grid, width, height, x0, x1, y0, y1) ? &scratch.levels
                                                                                   : nullptr;
    // With a finite level each row's mixed cells are found once, when the scan first reaches a tile with a
    // non-zero byte.
    MixedCellRow mixed_row(scratch.mixed, index, x0, x1);
    ContourScan scan{call, mask, halvings, finite_level, scratch, mixed_row, touched, paths, x0, x1};
    int stored = 0;
    for (int y = y0; y < y1; ++y) {
        bool row_empty = true;
        stored += scan.trace_row(y, row_empty);
        if (row_empty) y = (((y >> halvings) + 1) << halvings) - 1;
    }
    const size_t w = static_cast<size_t>(width);
    for (int y = touched.y0; y <= touched.y1; ++y) {
        uint8_t* const row = visited.data() + static_cast<size_t>(y) * w;
        std::fill(row + touched.x0, row + touched.x1 + 1, uint8_t{0});
    }
    return stored;
}
