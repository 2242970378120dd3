// Run-length grids: how slicing keeps its many full-resolution per-layer grids (fine and coarse distance
// fields, owner keys, region ids, support states and shares) small in memory. A grid is packed once when a
// layer is cut and unpacked into a full row-major array (cell (x, y) at x + y * width) whenever a stage
// needs it. Each grid carries one companion value; the fine distance grids carry a CoarseGrid, a byte per
// square tile of the full grid that lets later stages skip tiles holding nothing of interest (kept packed,
// a bit per tile, as the grids of all layers stay in memory together).
//
// The pairs in use (cell type, companion):
//   half, CoarseGrid    fine signed distance field with its tile mask (built from floats, unpacks to float)
//   half, float         coarse distance field, companion = layer Z (built from floats, unpacks to float)
//   int8_t, int32_t     support shares
//   uint8_t, int32_t    owner keys, companion = bit mask of the keys present
//   int32_t, int32_t    region ids, companion = number of regions
//   int16_t, float      support states, companion = layer Z (unpacks to int16 or, sign-extended, to int32)
//
// Run format: `runs` is read in order with a cursor into `values`. A count c > 0 is a literal run (the next
// c stored values are the next c cells), c < 0 a repeat run (the next single stored value fills -c cells),
// c == 0 covers nothing. No count exceeds kRleMaxRunCells in magnitude. Neither class locks: the per-layer
// maps holding grids are guarded by their owner.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "geometry/half_float.h"

// A byte mask with one cell per square tile of 2^halvings x 2^halvings cells of a full grid.
struct CoarseGrid {
    std::vector<uint8_t> cells;  // width * height bytes, row-major
    int32_t width = 0;           // tiles per row
    int32_t height = 0;          // tile rows
    int32_t halvings = 0;        // a tile covers 2^halvings x 2^halvings full-grid cells
    uint8_t fill = 0;            // value of every tile after resize, and the value read outside the mask

    // Sizes the mask for a full grid of width_cells x height_cells: halves both sides (counting halvings)
    // while either is at least 2 * limit (a limit below 1 counts as 1), raises each side to at least 1 and
    // fills every tile with `fill_value`.
    void resize(int32_t width_cells, int32_t height_cells, int32_t limit, uint8_t fill_value);

    // Byte of the tile holding full-grid cell (x, y); `fill` when that tile lies outside the mask.
    uint8_t at(int32_t x, int32_t y) const {
        const int32_t tx = x >> halvings;
        const int32_t ty = y >> halvings;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) return fill;
        return cells[static_cast<size_t>(tx) + static_cast<size_t>(ty) * static_cast<size_t>(width)];
    }

    // Sets the byte of the tile holding full-grid cell (x, y); does nothing outside the mask.
    void mark(int32_t x, int32_t y, uint8_t value = 1) {
        const int32_t tx = x >> halvings;
        const int32_t ty = y >> halvings;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) return;
        cells[static_cast<size_t>(tx) + static_cast<size_t>(ty) * static_cast<size_t>(width)] = value;
    }

    bool operator==(const CoarseGrid&) const = default;
};

// A tile mask as a fine distance grid keeps it for the rest of the slicing: a bit per tile while every byte
// is 0 or 1 (the masks the cut makes), else the bytes themselves. unpack() gives back the very mask it was
// made from, cells, sizes and fill; equal masks make equal packed masks.
class PackedTileMask {
  public:
    PackedTileMask() = default;
    explicit PackedTileMask(const CoarseGrid& mask);
    CoarseGrid unpack() const;
    bool operator==(const PackedTileMask&) const = default;

  private:
    std::vector<uint64_t> bits_;  // tile i in bit i % 64 of word i / 64 (when bytes_ is empty)
    std::vector<uint8_t> bytes_;  // every tile's byte, when one of them is neither 0 nor 1
    size_t tiles_ = 0;            // bytes of the mask
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t halvings_ = 0;
    uint8_t fill_ = 0;
};

// The cells x0 <= x <= x1, y0 <= y <= y1 of a full grid; empty when x0 > x1 or y0 > y1.
struct CellWindow {
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;

    bool empty() const { return x0 > x1 || y0 > y1; }
    // The smallest window holding both (an empty one adds nothing).
    CellWindow hull(const CellWindow& other) const;
    bool operator==(const CellWindow&) const = default;
};

// Largest magnitude of one run count (2^30 - 1): longer runs are split.
inline constexpr int32_t kRleMaxRunCells = 1073741823;

template <typename Cell, typename Companion>
struct RLE_grid {
    // Element type of the full grid: float for half cells, else the cell type itself.
    using Source = std::conditional_t<std::is_same_v<Cell, half>, float, Cell>;
    static constexpr bool kHalfWithMask = std::is_same_v<Cell, half> && std::is_same_v<Companion, CoarseGrid>;
    static constexpr bool kInt16Cells = std::is_same_v<Cell, int16_t>;

    // How the companion is kept: a fine grid's tile mask packed, any other companion as it is.
    using StoredCompanion = std::conditional_t<kHalfWithMask, PackedTileMask, Companion>;

    std::vector<Cell> values;     // stored cell values, in run order
    std::vector<int32_t> runs;    // run counts, in grid order (see the top of this file)
    int32_t width = 0;            // cells per row
    int32_t height = 0;           // rows
    StoredCompanion companion{};  // value kept with the grid (read it through companion_value)

    RLE_grid() = default;

    // Fine distance grid from a float grid and its tile mask: pack_grid.
    // (A member template, so that an explicit instantiation of another grid type leaves it out.)
    template <class Mask = Companion>
    requires(kHalfWithMask&& std::is_same_v<Mask, CoarseGrid>)
        RLE_grid(const std::vector<float>& grid, int32_t grid_width, int32_t grid_height, const Mask& mask) {
        pack_grid(grid, grid_width, grid_height, mask);
    }

    // The value kept with the grid, as unpack_grid returns it.
    Companion companion_value() const {
        if constexpr (kHalfWithMask) {
            return companion.unpack();
        } else {
            return companion;
        }
    }

    // Packs `source` (grid_width x grid_height cells, row-major; half cells are truncated from floats) and
    // stores `new_companion`. On an empty source or a size that differs from grid_width * grid_height it
    // prints "RLE_grid::pack_grid error\n\n" to standard output, leaves an empty 0 x 0 grid (companion still
    // stored) and returns false. `max_run_cells` is the split limit of long runs; only tests change it.
    bool pack_grid(const std::vector<Source>& source, int32_t grid_width, int32_t grid_height,
                   const Companion& new_companion, int32_t max_run_cells = kRleMaxRunCells);

    // pack_grid for a source of which only the rows first_row..last_row are read: every cell of the other
    // rows counts as `fill` (their storage may have gone back to the system). The same grid as pack_grid of
    // a source holding `fill` on those rows.
    bool pack_rows(std::span<const Source> source, int32_t grid_width, int32_t grid_height,
                   const Companion& new_companion, int32_t first_row, int32_t last_row, Source fill,
                   int32_t max_run_cells = kRleMaxRunCells);

    // Replaces `output` by the width * height full grid (half cells converted exactly) and returns the
    // companion. Storage of a fitting size is reused, other storage released. An empty or failed grid, or
    // one whose runs do not fit its size and values, gives an empty vector.
    Companion unpack_grid(std::vector<Source>& output) const;
    // A window holding every cell that unpack_grid gives other than `fill` (bit for bit): the cells of
    // literal runs, of repeat runs of another value and those past the last run. Repeat runs of `fill`
    // may cover most of a grid, so a caller that keeps a full grid holding `fill` outside some window
    // need only write the cells of that window and of this one. False, with `window` empty, when
    // unpack_grid would give an empty vector.
    bool window_apart_from(Cell fill, CellWindow& window) const;
    // Writes the cells of `window` (clipped to the grid) into `output`, which holds width * height cells,
    // as unpack_grid gives them, and leaves every other cell as it is. False, with nothing promised about
    // the window's cells, when `output` has another size or the runs do not fit the grid and its values.
    bool unpack_window(std::vector<Source>& output, const CellWindow& window) const;

    // Walks the runs in grid order: visit(position, count, first, literal) for each, where a literal
    // run's `count` values start at `first` and a repeat run's one value is *first. Sets `covered` to the
    // cells the runs cover (the cells after them unpack as zeros). False, having visited the runs before
    // it, at the first run that would read past the values or reach past width * height cells: the grids
    // the unpacking refuses.
    template <class Visit>
    bool for_each_run(size_t& covered, Visit&& visit) const {
        const size_t cells =
            static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
        const size_t value_count = values.size();
        const Cell* in = values.data();
        size_t position = 0, cursor = 0;
        for (const int32_t count : runs) {
            if (count > 0) {
                const size_t n = static_cast<size_t>(count);
                if (n > cells - position || n > value_count - cursor) return false;
                visit(position, n, in + cursor, true);
                cursor += n;
                position += n;
            } else if (count < 0) {
                const size_t n = static_cast<size_t>(-static_cast<int64_t>(count));
                if (n > cells - position || cursor >= value_count) return false;
                visit(position, n, in + cursor, false);
                ++cursor;
                position += n;
            }
        }
        covered = position;
        return true;
    }

    // Support states unpacked sign-extended into int32 cells.
    template <class Cells = Cell>
    requires(std::is_same_v<Cells, int16_t>) Companion unpack_grid(std::vector<int32_t>& output)
    const;
};

extern template struct RLE_grid<half, CoarseGrid>;
extern template struct RLE_grid<half, float>;
extern template struct RLE_grid<int8_t, int32_t>;
extern template struct RLE_grid<uint8_t, int32_t>;
extern template struct RLE_grid<int32_t, int32_t>;
extern template struct RLE_grid<int16_t, float>;
