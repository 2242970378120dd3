// The ridge estimate of one fine cell of a distance field, shared by the ridge tracer and its tests.
#pragma once

#include <cstddef>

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
