// Seeded distance transform: turns a fine signed distance grid that is exact only near the outline (as
// the per-layer cut samples it from the triangles) into a distance field valid everywhere in a rectangle
// and accurate to a fraction of a cell at the outline. Seeds are placed where the source crosses the
// level between two neighbouring cells, at sub-cell positions; a two-pass vector distance transform
// spreads them, and every cell then takes the sign of the source at its nearest near-surface cell.
//
// All grids are row-major floats of nx x ny cells; distances and vectors are in cells (X along a row,
// Y across rows). A seeded cell holds in (X, Y) the vector to its nearest known outline point and its
// length in P; an unseeded cell holds the caller's large value (standing for infinity) in X, Y and P.
// Ranges and rectangles are clipped to the grids (all of which must hold nx x ny cells; shorter grids clip
// the row count), so nothing outside them is read or written.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "geometry/rle_grid.h"

// Seeds P, X and Y where the source (minus `level`) changes sign between two row or column neighbours
// inside columns col_first..col_last and rows row_first..row_last: both samples within `band` of the
// level and differing by at most `slope_limit` (a fold or a thin wall sampled from both sides gets no
// seed). A seed only ever shortens a cell's |P|. Afterwards P is negative on every cell of the range whose
// source is at or below the level. Returns at once when the range holds no cell.
void seed_distance_at_crossings(std::span<const float> source, std::span<float> p, std::span<float> x,
                                std::span<float> y, int nx, int ny, float band, float level, int col_first,
                                int col_last, int row_first, int row_last, float slope_limit);

// The same seeds into X and Y alone, for a caller that takes the distances from the transform below: a
// cell's seed distance so far is the longer of |X| and |Y|, which holds while every cell is either
// unseeded (the same large value in X and Y) or seeded by these functions (one of them 0).
void seed_vectors_at_crossings(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                               int ny, float band, float level, int col_first, int col_last, int row_first,
                               int row_last, float slope_limit);

// Seeds X and Y tile by tile: over the square tiles of 2^halvings cells a side that hold any of columns
// col_first..col_last and rows row_first..row_last, row after row of tiles and left to right, every tile
// whose top left cell (c0, r0) `wanted` accepts seeds the window of columns c0 - 1 .. c0 + side + 1 and rows
// r0 - 1 .. r0 + side + 1, as seed_vectors_at_crossings would. The seeds are exactly those of one such call
// per accepted tile in that order; pairs of cells that an earlier window seeded (which a second visit would
// leave as they are) are passed over without being read.
void seed_vectors_over_tiles(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                             int ny, float band, float level, float slope_limit, int halvings, int col_first,
                             int col_last, int row_first, int row_last,
                             const std::function<bool(int, int)>& wanted);

// Spreads the seeds of X and Y over the rectangle x0..x1, y0..y1 (inclusive) and writes the signed
// distance to P: the length of the cell's vector when it is at most `cutoff`, else `far_value`; negative
// (and shifted by `offset`) when the source is at or below 0 at the cell's nearest near-surface cell (one
// with |source| < `band`); unsigned when no near-surface cell lies in the rectangle. `tile_mask_out` is
// sized for the grid (tile limit 100) and marks the tiles holding a finite distance. X and Y are used as
// work space and hold no meaning afterwards, unless `reset_vectors` asks for them to end at `far_value`
// over the rectangle (ready for the next seeding, each row put back while it is still in the cache).
// Seeded cells must hold a vector of at most a cell along each axis (as the seeding above gives). Rows at
// the bottom of the rectangle whose cells are all unseeded (`far_value` in X and Y) need less work; a
// caller that turns every outside distance beyond `kept_within` into the far value may let such cells
// hold the far value at once: the transform then passes over the bottom rows that lie farther than that
// from every seed, where it can prove them outside.
// `row_final` (when given) is called once for every row of the (clipped) rectangle as soon as its cells
// of P hold their final values, most rows while they are still in the cache (in no set order; nothing
// of the transform reads or writes the row afterwards, so the caller may change it).
void distance_transform_masked(std::span<const float> source, std::span<float> x, std::span<float> y, int nx,
                               int ny, int x0, int x1, int y0, int y1, std::span<float> p, float cutoff,
                               float far_value, float band, CoarseGrid& tile_mask_out, float offset,
                               bool reset_vectors = false,
                               float kept_within = std::numeric_limits<float>::infinity(),
                               const std::function<void(int)>& row_final = {});
