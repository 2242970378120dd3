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

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "geometry/half_float.h"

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
void distance_transform(std::span<float> u, std::span<float> v, int width, int height, int x0, int x1, int y0,
                        int y1);

// The same transform, calling `row_done(y, length_sq)` once for every row y of the (clipped) rectangle as
// soon as its vectors are final: rows y1, y1 - 1, ..., y0. A caller can so use each row while it is still in
// the cache. length_sq[x] (x0 <= x <= x1) holds u * u + v * v of the row's vector at x, computed just so.
//
// A caller that knows that rows y0 .. seeded_from - 1 hold no seed, only its large value for unseeded cells
// (far longer than any vector to a seed in the rectangle), can pass seeded_from: the forward pass, which
// below that row only passes large values between unseeded cells, then starts there. A caller that needs
// only rows kept_from .. y1 (kept_from below seeded_from) can pass kept_from: the backward pass, the last
// to visit a row, then stops there and leaves the rows below as they are (no `row_done` for them). Every
// cell of the kept rows that a seed reaches ends with the same vector either way; only the large values of
// cells no seed reaches can differ.
void distance_transform_rows(std::span<float> u, std::span<float> v, int width, int height, int x0, int x1,
                             int y0, int y1, const std::function<void(int, const float*)>& row_done,
                             int seeded_from = std::numeric_limits<int>::min(),
                             int kept_from = std::numeric_limits<int>::min());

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

// A quick test that cell_edge_crossings(0, s0, s1, s2, s3) finds no crossing, whatever s3 (finite samples):
// s1 and s2 lie on one side of 0 and so does every point of the model between them. The model bends at most
// back to s1 + (s1 - s0) (its kink lies within the side), and all three keep a magnitude of at least 2^-60 so
// that the products of the crossing tests stay clear of underflow. False says nothing.
inline bool cell_side_surely_uncrossed(float s0, float s1, float s2) {
    constexpr float kClear = 0x1p-60f;
    const float step = s1 - s0;
    if (s1 >= kClear && s2 >= kClear) return step >= 0.0f || s1 + step >= kClear;
    if (s1 <= -kClear && s2 <= -kClear) return step <= 0.0f || s1 + step <= -kClear;
    return false;
}

// Gives back all storage of a map, vector or bit vector by exchanging it with an empty one.
template <class Container>
void release_container(Container& container) {
    Container empty;
    container.swap(empty);
}
