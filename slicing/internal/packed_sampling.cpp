#include "slicing/internal/packed_sampling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "slicing/internal/half_sampling.h"

namespace {

// The lattice positions in increasing order, walked once alongside the runs a row piece at a time: the
// samples of the current row that lie before a run's end are handled together.
class Lattice {
  public:
    Lattice(size_t step, size_t row_step, int columns, int rows)
        : step_(step),
          row_step_(row_step),
          columns_(static_cast<size_t>(columns)),
          rows_(static_cast<size_t>(rows)),
          left_(columns > 0 && rows > 0) {}

    bool left() const { return left_; }

    // Calls take(first_position, first_sample, count) for every piece of a row whose positions lie in
    // [.., end): positions first_position + k * step are samples first_sample + k, k < count.
    template <typename Take>
    void walk_to(size_t end, Take&& take) {
        while (left_) {
            const size_t position = row_start_ + x_ * step_;
            if (position >= end) return;
            // Columns x_ .. stop - 1 of this row lie before `end`.
            const size_t stop = std::min(columns_, (end - row_start_ + step_ - 1) / step_);
            take(position, y_ * columns_ + x_, stop - x_);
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
    size_t x_ = 0, y_ = 0, row_start_ = 0;
    bool left_;
};

// The checks of sample_packed_lattice before any sample is read.
bool lattice_fits(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells, int step,
                  int columns, int rows) {
    if (grid.width <= 0 || grid.height <= 0 || step < 1 || columns < 0 || rows < 0) return false;
    if (static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height) != cell_count) return false;
    const size_t s = static_cast<size_t>(step);
    if (columns > 0 && rows > 0) {
        // The last sample must lie within the grid (all products in 64 bits; sizes are far below 2^32).
        const size_t last =
            s * static_cast<size_t>(columns - 1) + s * static_cast<size_t>(rows - 1) * row_cells;
        if (last >= cell_count || s * static_cast<size_t>(columns - 1) >= row_cells) return false;
    }
    return true;
}

// Walks the lattice along the runs: literal(position, sample, count) for the samples in a literal run's
// piece (the cell of sample sample + k is first_value[position - run position + k * step]), repeat(value,
// sample, count) for those of a repeat run or past the last run (value 0). False when the unpacking would
// refuse the grid.
template <typename Literal, typename Repeat>
bool walk_lattice(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells, size_t step,
                  int columns, int rows, Literal&& literal, Repeat&& repeat) {
    Lattice lattice(step, step * row_cells, columns, rows);
    size_t covered = 0;
    // The same checks, in the same order, as the unpacking: a grid it refuses is refused here.
    const bool fits =
        grid.for_each_run(covered, [&](size_t position, size_t n, const half* first, bool is_literal) {
            const size_t end = position + n;
            if (is_literal) {
                lattice.walk_to(end, [&](size_t from, size_t sample, size_t samples) {
                    literal(first + (from - position), sample, samples);
                });
            } else {
                lattice.walk_to(
                    end, [&](size_t, size_t sample, size_t samples) { repeat(*first, sample, samples); });
            }
        });
    if (!fits) return false;
    // Cells past the last run.
    lattice.walk_to(cell_count,
                    [&](size_t, size_t sample, size_t samples) { repeat(half(), sample, samples); });
    return true;
}

// Sets `count` halves and values to one half and its value, many at a time.
void fill_samples(half* __restrict halves, float* __restrict values, size_t count, half h, float value) {
    half eight[8];
    std::fill_n(eight, 8, h);
    const float four[4] = {value, value, value, value};
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::memcpy(static_cast<void*>(halves + k), eight, sizeof eight);
        std::memcpy(values + k, four, sizeof four);
        std::memcpy(values + k + 4, four, sizeof four);
    }
    for (; k < count; ++k) {
        halves[k] = h;
        values[k] = value;
    }
}

}  // namespace

bool sample_packed_lattice(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells,
                           int step, int columns, int rows, std::vector<float>& out) {
    if (!lattice_fits(grid, cell_count, row_cells, step, columns, rows)) return false;
    const size_t s = static_cast<size_t>(step);
    out.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    float* const samples = out.data();
    return walk_lattice(
        grid, cell_count, row_cells, s, columns, rows,
        [&](const half* cell, size_t sample, size_t count) {
            for (size_t k = 0; k < count; ++k) samples[sample + k] = half_value(cell[k * s]);
        },
        [&](half value, size_t sample, size_t count) {
            std::fill_n(samples + sample, count, static_cast<float>(value));
        });
}

bool sample_packed_lattice_halves(const RLE_grid<half, CoarseGrid>& grid, size_t cell_count, size_t row_cells,
                                  int step, int columns, int rows, float divisor, std::vector<half>& halves,
                                  std::vector<float>& values) {
    if (!lattice_fits(grid, cell_count, row_cells, step, columns, rows)) return false;
    const size_t s = static_cast<size_t>(step);
    const size_t samples = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    halves.resize(samples);
    values.resize(samples);
    half* const out_halves = halves.data();
    float* const out_values = values.data();
    // Neighbouring samples often hold the same stored value: its conversion is kept for the next.
    uint16_t last_bits = 0;
    half last_half(0.0f / divisor);
    float last_value = static_cast<float>(last_half);
    auto convert = [&](half stored) {
        if (stored.bits() != last_bits) {
            last_bits = stored.bits();
            last_half = half(half_value(stored) / divisor);
            last_value = half_value(last_half);
        }
    };
    return walk_lattice(
        grid, cell_count, row_cells, s, columns, rows,
        [&](const half* cell, size_t sample, size_t count) {
            // Four samples at a time, then one by one.
            size_t k = 0;
            for (; k + 4 <= count; k += 4) {
                const half* const c = cell + k * s;
                const Float4 in = {half_value(c[0]), half_value(c[s]), half_value(c[2 * s]),
                                   half_value(c[3 * s])};
                Float4 wide;
                store_halves4(floats_to_halves4(in / splat4(divisor), wide), out_halves + sample + k);
                store4(out_values + sample + k, wide);
            }
            for (; k < count; ++k) {
                convert(cell[k * s]);
                out_halves[sample + k] = last_half;
                out_values[sample + k] = last_value;
            }
        },
        [&](half value, size_t sample, size_t count) {
            convert(value);
            fill_samples(out_halves + sample, out_values + sample, count, last_half, last_value);
        });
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
