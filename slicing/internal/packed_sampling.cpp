#include "slicing/internal/packed_sampling.h"

#include <cstdint>

namespace {

// The lattice positions in increasing order, walked once alongside the runs.
class Lattice {
  public:
    Lattice(size_t step, size_t row_step, int columns, int rows)
        : step_(step), row_step_(row_step), columns_(columns), rows_(rows), left_(columns > 0 && rows > 0) {}

    bool left() const { return left_; }
    size_t position() const { return position_; }

    void advance() {
        if (++x_ < columns_) {
            position_ += step_;
            return;
        }
        x_ = 0;
        row_start_ += row_step_;
        position_ = row_start_;
        left_ = ++y_ < rows_;
    }

  private:
    size_t step_, row_step_;
    int columns_, rows_;
    int x_ = 0, y_ = 0;
    size_t row_start_ = 0, position_ = 0;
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
    float* sample = out.data();
    Lattice lattice(s, s * row_cells, columns, rows);
    const size_t value_count = grid.values.size();
    size_t position = 0, cursor = 0;
    // The same checks, in the same order, as the unpacking: a grid it refuses is refused here.
    for (const int32_t count : grid.runs) {
        if (count > 0) {
            const size_t n = static_cast<size_t>(count);
            if (n > cell_count - position || n > value_count - cursor) return false;
            const size_t end = position + n;
            for (; lattice.left() && lattice.position() < end; lattice.advance())
                *sample++ = static_cast<float>(grid.values[cursor + (lattice.position() - position)]);
            cursor += n;
            position = end;
        } else if (count < 0) {
            const size_t n = static_cast<size_t>(-static_cast<int64_t>(count));
            if (n > cell_count - position || cursor >= value_count) return false;
            const size_t end = position + n;
            const float value = static_cast<float>(grid.values[cursor]);
            for (; lattice.left() && lattice.position() < end; lattice.advance()) *sample++ = value;
            ++cursor;
            position = end;
        }
    }
    for (; lattice.left(); lattice.advance()) *sample++ = 0.0f;  // cells past the last run
    return true;
}
