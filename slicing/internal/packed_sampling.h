// Reads a regular lattice of cells straight out of a packed fine distance grid, without unpacking the
// whole grid: the layer planner needs only one sample per oversampling x oversampling block of the
// neighbouring layers' fields, so unpacking them in full would touch oversampling^2 times the cells it
// reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/rle_grid.h"

// Fills `out` with columns x rows samples (row-major): sample (x, y) is the grid's cell at linear index
// step * x + step * y * row_cells, read as unpack_grid would give it (half converted exactly, cells past
// the last run 0). Returns false, with `out` unspecified, when unpack_grid would not give exactly
// `cell_count` cells (a damaged grid, or one of another size), or when a sample would lie beyond
// `cell_count` cells or `step` is below 1.
bool sample_packed_lattice(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells,
                           int step, int columns, int rows, std::vector<float>& out);

// The same samples divided by `divisor`, as halves (each half(sample / divisor)) with their exact float
// values; the same checks and results as sample_packed_lattice.
bool sample_packed_lattice_halves(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells,
                                  int step, int columns, int rows, float divisor, std::vector<half>& halves,
                                  std::vector<float>& values);

// Sets to 1 the byte of every tile of `tiles` (its sizes and halvings as the caller set them, for a grid of
// the packed grid's size) that holds a cell (x, y) with a corner (x or x + 1, y or y + 1, within the grid)
// whose value may differ from `fill`, bit for bit: every cell of a literal run or of a repeat run of another
// value counts as differing, and so do the cells past the last run (they unpack as zeros). Other bytes are
// left as they are. So a tile whose byte stays 0 holds only cells whose four corners unpack to `fill`.
// Returns false (bytes unspecified) when unpack_grid would refuse the grid.
bool mark_tiles_apart_from(const RLE_grid<half, CoarseGrid>& grid, half fill, CoarseGrid& tiles);

// True when unpack_grid would give `grid` as exactly `cell_count` cells: the grid has that many cells and
// its runs fit its values and its size (the checks of the unpacking, without writing any cell).
template <typename Cell, typename Companion>
bool unpacks_to(const RLE_grid<Cell, Companion>& grid, size_t cell_count) {
    const size_t cells =
        static_cast<size_t>(std::max(grid.width, 0)) * static_cast<size_t>(std::max(grid.height, 0));
    if (cells == 0 || cells != cell_count) return false;
    size_t covered = 0;
    return grid.for_each_run(covered, [](size_t, size_t, const Cell*, bool) {});
}
