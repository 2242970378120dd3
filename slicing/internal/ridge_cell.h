// The ridge points of a fine distance field: the estimate of one cell, the quick test that rules most
// cells out, and the scan that collects the points, shared by the ridge tracer and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/rle_grid.h"
#include "slicing/tool_path.h"

// Weighted sub-cell estimate of the field's ridge through one cell: position in cells relative to the
// cell, the field's value there and the total weight of the refinements that made it.
struct RidgeCellEstimate {
    double dx = 0.0;
    double dy = 0.0;
    double value = 0.0;
    double weight = 0.0;
};

// Estimates the ridge through the cell at `centre` (a pointer into a row-major grid whose rows are `stride`
// floats apart; all eight neighbours must exist) from the sub-cell minima across the cell along its row,
// its column and both diagonals. A direction counts only when the field is nearly flat across it (the
// ridge runs that way), the minimum is sharp enough and the refinement found a value within half a cell.
// Returns false (estimate untouched) when no direction qualifies. Neighbours at or above `exclusion`
// keep their pair out.
bool estimate_ridge_cell(const float* centre, ptrdiff_t stride, float exclusion, RidgeCellEstimate& estimate);

// Four cells from `centre` on (bit k for the cell k to the right): the ones whose estimate can succeed, a
// cell not below `low` nor at or above `exclusion`, with a row, column or diagonal pair whose minimum
// across the cell is sharp enough while the field runs nearly flat the other way. The tests are those of
// estimate_ridge_cell in the same single-precision arithmetic, so no cell left out would have had a
// sample. The cells and their neighbours up to one cell past the fourth must exist.
uint32_t ridge_cell_candidates4(const float* centre, ptrdiff_t stride, float low, float exclusion);
// The same for eight cells (bits 0 to 7), eight at a time where the processor has 256-bit vectors: the
// bits of two calls of ridge_cell_candidates4.
uint32_t ridge_cell_candidates8(const float* centre, ptrdiff_t stride, float low, float exclusion);

// A ridge point: where the ridge passes a cell (fine cells) and its depth below the inset surface (widths).
struct RidgePoint {
    double x = 0.0;
    double y = 0.0;
    float depth = 0.0f;
};

// The ridge point of cell (x, y) at `cell` (rows `stride` floats apart, all eight neighbours present): its
// estimate, kept when the depth calls for a crown (below half a width, or a strip the whole-width shells
// leave). `os` fine cells make a width; `inset_widths` is the surface inset.
bool ridge_point_of_cell(const float* cell, ptrdiff_t stride, int x, int y, float exclusion, int os,
                         float inset_widths, RidgePoint& point);

// Links ridge points (fine cells, numbered from 1 in their order) into crown polylines appended to `out`
// (fine cells, mean depth in widths as sort key): each point not yet taken starts a line that grows from
// both ends, at each step to the nearest free point within 2.5 cells whose depth differs by less than half
// a width (the first found in rows of the 5 x 5 cells around the end, on equal distances); of several
// points rounding to one cell only the last counts. Lines of fewer than two points are dropped. `plain`
// looks the points up in a grid over their box instead of row by row (the same lines; for tests).
void link_ridge_points(int owner_key, const std::vector<RidgePoint>& points, std::vector<ToolPath>& out,
                       bool plain = false);

// The ridge points of `grid` (width x height) in scan order: rows y_begin .. y_end - 1, columns x_begin ..
// x_end - 1 (every cell with its eight neighbours in the grid), tiles whose byte in `mask` is 0 passed over
// and a row of empty tiles ending its tile row, cells below `low` or at or above `exclusion` left out.
void find_ridge_points(const std::vector<float>& grid, int width, int x_begin, int x_end, int y_begin,
                       int y_end, const CoarseGrid& mask, float low, float exclusion, int os,
                       float inset_widths, std::vector<RidgePoint>& points);
