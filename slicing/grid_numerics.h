// Grid numerics: the small numeric tools that the per-layer cut, the support map, the fills, the contour
// and ridge tracers and the path planner share on the row-major grids of one layer (cell (x, y) at index
// x + y * width): bilinear sampling of float and half grids, sub-cell refinement of a minimum, the nearest
// labelled cell, the two-pass vector distance transform, the scan-line flood fill that relabels one region,
// the iso-level crossings along a cell side, and the helper that gives back a container's storage.
//
// All functions are stateless and re-entrant; they read and write only the grids passed to them. Every
// coordinate and distance here is in cells of the grid passed in. Arguments that would reach outside a
// grid (a rectangle or window larger than the grid, a grid shorter than width x height) are clipped to the
// cells that exist, so no function reads or writes past a vector's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/half_float.h"
#include "slicing/internal/grid_clip.h"

// One horizontal run of cells filled by `flood_fill_relabel`: row `y`, columns `x_first`..`x_last`
// (inclusive).
struct RowSpan {
    int32_t y = 0;
    int32_t x_first = 0;
    int32_t x_last = 0;

    bool operator==(const RowSpan&) const = default;
};

// Bilinear sample of a W x H float grid at (x, y) in cells. With ix, iy = x, y truncated toward zero, the
// four cells (ix..ix+1, iy..iy+1) are interpolated when they all exist (so coordinates in (-1, 0) extrapolate
// from the first column or row); otherwise the result is the value of cell 0 (0 for an empty grid).
float sample_bilinear(const std::vector<float>& grid, int width, int height, float x, float y);

// The same rule on a grid of half floats, each corner converted to float first.
float sample_bilinear_half(const std::vector<half>& grid, int width, int height, float x, float y);

// The value of a half as a float, bit for bit its own conversion. A normal half (almost every cell of a
// distance grid) only needs its exponent rebiased, which one integer addition does; zeros, subnormals,
// infinities and NaNs take the general conversion. Written for the inner loops that convert a few corners
// per point, where the general conversion's branches cost more than the arithmetic.
inline float half_value(half value) {
    const uint32_t bits = value.bits();
    const uint32_t exponent = bits & 0x7c00u;
    if (exponent == 0 || exponent == 0x7c00u) return static_cast<float>(value);
    const uint32_t rebiased = ((bits & 0x7fffu) << 13) + ((127u - 15u) << 23);
    return std::bit_cast<float>(rebiased | ((bits & 0x8000u) << 16));
}

// `sample_bilinear_half` on two half grids of the same size at once, with the grids' rows counted once:
// `sample(x, y, a, b)` gives a = sample_bilinear_half(first, ...) and b = sample_bilinear_half(second,
// ...), bit for bit. For the loops that sample one pair of grids at every point of a path.
class HalfGridPairSampler {
  public:
    HalfGridPairSampler(const std::vector<half>& first, const std::vector<half>& second, int width,
                        int height)
        : first_(first), second_(second), width_(width) {
        first_rows_ = existing_rows(first.size(), width, height);
        second_rows_ = existing_rows(second.size(), width, height);
    }

    void sample(float x, float y, float& a, float& b) const {
        a = sample_one(first_, first_rows_, x, y);
        b = sample_one(second_, second_rows_, x, y);
    }

  private:
    float sample_one(const std::vector<half>& grid, int rows, float x, float y) const {
        if (grid.empty()) return 0.0f;
        const bool inside =
            x > -1.0f && x < static_cast<float>(width_ - 1) && y > -1.0f && y < static_cast<float>(rows - 1);
        if (!inside) return half_value(grid[0]);
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(width_) * static_cast<size_t>(iy);
        const float g00 = half_value(grid[i]);
        const float g10 = half_value(grid[i + 1]);
        const float g01 = half_value(grid[i + width_]);
        const float g11 = half_value(grid[i + width_ + 1]);
        return (fx * g11 + (1.0f - fx) * g01) * fy + (fx * g10 + (1.0f - fx) * g00) * (1.0f - fy);
    }

    const std::vector<half>& first_;
    const std::vector<half>& second_;
    int width_ = 0;
    int first_rows_ = 0, second_rows_ = 0;
};

// Sub-cell refinement of a minimum from three samples at positions -1, 0, 1. Returns the curvature
// k = s0 + s2 - 2 s1; when k <= 0 nothing is written. Otherwise writes the offset of the parabola's vertex
// and, when that offset lies within half a cell, the refined value and a corrected offset.
float refine_parabolic_peak(float s0, float s1, float s2, float& offset, float& value);

// Absolute value of the non-zero cell of a W x H int grid nearest to (x, y) inside the window of
// `window_cells` around it (rows trunc(y - w) .. trunc(y + 1 + w), columns likewise, clipped to the grid);
// the first of equally near cells in row-major order wins. 0 when the window holds no non-zero cell.
int nearest_nonzero_cell(float x, float y, const std::vector<int>& grid, int width, int height,
                         float window_cells);

// Two-pass eight-neighbour vector distance transform over the rectangle x0..x1, y0..y1 (inclusive) of
// the W x H grids U and V, which hold per cell the vector (in cells) to its nearest known seed. Each cell
// ends with the shortest of its candidates (the first of equal ones). The forward pass updates rows
// y0+1..y1, the backward pass rows y1-1..y0; so the corner cells (x0, y0) and (x1, y1) are never changed.
// A rectangle reaching outside the grids is clipped to them.
void distance_transform(std::vector<float>& u, std::vector<float>& v, int width, int height, int x0, int x1,
                        int y0, int y1);

// Relabels the 4-connected area of cells equal to the label of seed cell (x, y) inside the window
// xmin..xmax, ymin..ymax with `new_label`, appending one RowSpan per filled run to `spans`. Returns the
// share (0..1) of the area's boundary contacts that are not positive (a contact with the window edge counts
// as positive). Returns 0 and changes nothing when the seed lies outside the window or grid, or when
// `new_label` equals the seed's label (there is nothing to relabel).
float flood_fill_relabel(int x, int y, std::vector<int>& grid, int new_label, int width, int height, int xmin,
                         int xmax, int ymin, int ymax, std::vector<RowSpan>& spans);

// Positions (0..1) along a cell side where a piecewise-linear model of the side reaches `level`. The four
// samples lie on one grid line at positions -1, 0, 1 and 2; the side runs from s1 to s2. Returns the
// number of crossings (0, 1 or 2), written in increasing order to positions[0..count-1].
int cell_edge_crossings(float level, float s0, float s1, float s2, float s3, float positions[2]);

// Gives back all storage of a map, vector or bit vector by exchanging it with an empty one.
template <class Container>
void release_container(Container& container) {
    Container empty;
    container.swap(empty);
}
