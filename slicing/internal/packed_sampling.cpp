#include "slicing/internal/packed_sampling.h"

#include <algorithm>
#include <cstdint>

#include "slicing/internal/half_sampling.h"

namespace {

// The lattice positions in increasing order, walked once alongside the runs a row piece at a time: the
// samples of the current row that lie before a run's end are handled together.
class Lattice {
  public:
    Lattice(size_t step, size_t row_step, int columns, int rows, float* out)
        : step_(step),
          row_step_(row_step),
          columns_(static_cast<size_t>(columns)),
          rows_(static_cast<size_t>(rows)),
          out_(out),
          left_(columns > 0 && rows > 0) {}

    bool left() const { return left_; }

    // Calls take(first_position, first_sample, count) for every piece of a row whose positions lie in
    // [.., end): positions first_position + k * step go to out[first_sample + k], k < count.
    template <typename Take>
    void walk_to(size_t end, Take&& take) {
        while (left_) {
            const size_t position = row_start_ + x_ * step_;
            if (position >= end) return;
            // Columns x_ .. stop - 1 of this row lie before `end`.
            const size_t stop = std::min(columns_, (end - row_start_ + step_ - 1) / step_);
            take(position, out_ + y_ * columns_ + x_, stop - x_);
            if (stop < columns_) {
                x_ = stop;
                return;
            }
            x_ = 0;
            row_start_ += row_step_;
            left_ = ++y_ < rows_;
        }
    }

  private:
    size_t step_, row_step_, columns_, rows_;
    float* out_;
    size_t x_ = 0, y_ = 0, row_start_ = 0;
    bool left_;
};

}  // namespace

bool sample_packed_lattice(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells,
                           int step, int columns, int rows, std::vector<float>& out) {
    if (grid.width <= 0 || grid.height <= 0 || step < 1 || columns < 0 || rows < 0) return false;
    if (static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height) != cell_count) return false;
    const size_t s = static_cast<size_t>(step);
    if (columns > 0 && rows > 0) {
        // The last sample must lie within the grid (all products in 64 bits; sizes are far below 2^32).
        const size_t last =
            s * static_cast<size_t>(columns - 1) + s * static_cast<size_t>(rows - 1) * row_cells;
        if (last >= cell_count || s * static_cast<size_t>(columns - 1) >= row_cells) return false;
    }
    out.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    Lattice lattice(s, s * row_cells, columns, rows, out.data());
    size_t covered = 0;
    // The same checks, in the same order, as the unpacking: a grid it refuses is refused here.
    const bool fits =
        grid.for_each_run(covered, [&](size_t position, size_t n, const half* first, bool literal) {
            const size_t end = position + n;
            if (literal) {
                // first[i]: the value of cell position + i
                lattice.walk_to(end, [&](size_t from, float* sample, size_t samples) {
                    const half* cell = first + (from - position);
                    for (size_t k = 0; k < samples; ++k) sample[k] = half_value(cell[k * s]);
                });
            } else {
                const float value = static_cast<float>(*first);
                lattice.walk_to(
                    end, [&](size_t, float* sample, size_t samples) { std::fill_n(sample, samples, value); });
            }
        });
    if (!fits) return false;
    // Cells past the last run.
    lattice.walk_to(cell_count,
                    [](size_t, float* sample, size_t samples) { std::fill_n(sample, samples, 0.0f); });
    return true;
}

bool mark_tiles_apart_from(const RLE_grid<half, CoarseGrid>& grid, half fill, CoarseGrid& tiles) {
    if (grid.width <= 0 || grid.height <= 0 || tiles.width <= 0 || tiles.height <= 0) return false;
    if (tiles.cells.size() != static_cast<size_t>(tiles.width) * static_cast<size_t>(tiles.height))
        return false;
    const int halvings = std::clamp(tiles.halvings, 0, 30);
    const size_t w = static_cast<size_t>(grid.width);
    const size_t cells = w * static_cast<size_t>(grid.height);
    const int last_tile_x = tiles.width - 1, last_tile_y = tiles.height - 1;
    // A differing value at (c, r) is a corner of the cells c - 1 .. c in the rows r - 1 .. r: their tiles
    // are marked for the columns a .. b - 1 of row r.
    auto mark_row_piece = [&](size_t r, size_t a, size_t b) {
        const int first = static_cast<int>((a > 0 ? a - 1 : 0) >> halvings);
        if (first > last_tile_x) return;
        const int last = std::min(static_cast<int>((b - 1) >> halvings), last_tile_x);
        const int row_last = static_cast<int>(r >> halvings);
        const int row_first = static_cast<int>((r > 0 ? r - 1 : 0) >> halvings);
        for (int ty = row_first; ty <= std::min(row_last, last_tile_y); ++ty)
            std::fill_n(
                tiles.cells.data() + static_cast<size_t>(ty) * static_cast<size_t>(tiles.width) + first,
                last - first + 1, uint8_t{1});
    };
    auto mark = [&](size_t position, size_t end) {
        for (size_t r = position / w; r * w < end; ++r)
            mark_row_piece(r, std::max(position, r * w) - r * w, std::min(end, (r + 1) * w) - r * w);
    };
    size_t covered = 0;
    const uint16_t fill_bits = fill.bits();
    const bool fits =
        grid.for_each_run(covered, [&](size_t position, size_t n, const half* first, bool literal) {
            if (literal || first->bits() != fill_bits) mark(position, position + n);
        });
    if (!fits) return false;
    if (covered < cells && fill_bits != half().bits()) mark(covered, cells);
    return true;
}
