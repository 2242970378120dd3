// The cut's row-backed grids: the fine grids of a cut worker that are read and written only around the
// shells of the layers it cuts (the X and Y seed vectors, the key distance, the owner bytes and, when
// attached, the sampling's grid of signed distances), kept from layer to layer. They hold their starting
// values ("infinity", and 255 for no owner) only on one range of rows. Rows join the range as a layer's boxes
// need them; rows far from the layers a worker cuts now leave it, and their pages go back to the system.
// Making the grids writes nothing, so the pages of rows no box reaches are never backed. Readers take every
// row outside the range as holding the starting values (see RLE_grid::pack_rows).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/workspace_memory.h"
#include "slicing/internal/shell_sampling.h"
#include "slicing/layer_cut.h"

class CutRowGrids {
  public:
    template <class T>
    using Grid = std::vector<T, UnwrittenAllocator<T>>;

    // What the rows outside the range hold with CutRowBacking::kMarked: far from "infinity" and "no owner"
    // (a distance inside, and the first key).
    static constexpr float kMarkedCell = -0.25f;
    static constexpr uint8_t kMarkedOwner = 0;

    // Fine cells, row by row; only the rows first_row()..last_row() are meaningful.
    Grid<float> x, y;          // seed vectors
    Grid<float> key_distance;  // the distance of the owner key being cut
    Grid<uint8_t> owner;       // owner key per cell, 255 for none

    // Makes the sampling's `grid` (whose starting values are the base values of `raster`: see
    // fill_base_grid) one of the grids, from the next prepare() on; its rows then hold those values on the
    // range of rows alone.
    void attach_sampling_grid(SampledGrid& grid, const FineRaster& raster) {
        sampled_ = &grid;
        sampled_raster_ = raster;
    }

    // Sizes the grids for a `width` x `height` raster whose starting distance is `infinity`, with no row in
    // the range (kMarked: every row marked), or every row (kFull). With the speed trick rows_on_demand off
    // (workspace_memory.h), kOnDemand works as kFull.
    void prepare(int32_t width, int32_t height, float infinity, CutRowBacking backing);

    // Makes rows first..last (clipped to the grid) hold their starting values, besides the rows that hold
    // them already (the rows between them too, so that the range stays one range).
    void take_rows(int32_t first, int32_t last);

    // Lets the rows farther than kept_rows() from rows first..last (all rows when first > last) leave the
    // range, once that frees at least released_rows() rows: their pages go back to the system (kMarked:
    // they are marked instead; kFull: every row stays).
    void keep_rows(int32_t first, int32_t last);

    // The range of rows holding their starting values; none while first_row() > last_row().
    int32_t first_row() const { return rows_first_; }
    int32_t last_row() const { return rows_last_; }
    CutRowBacking backing() const { return backing_; }

    // Rows beyond the rows in use that are kept from layer to layer, so that boxes changing a little from
    // one layer to the next need no new pages; and the least number of rows given back at once.
    static int32_t kept_rows(int32_t height) { return std::max(8, height / 64); }
    static int32_t released_rows(int32_t height) { return std::max(16, height / 20); }

  private:
    // Gives rows a..b their starting values, backing them first.
    void fill_rows(int32_t a, int32_t b);
    // Lets rows a..b leave the range (see keep_rows).
    void release_rows(int32_t a, int32_t b);

    SampledGrid* sampled_ = nullptr;  // the sampling's grid, when attached
    FineRaster sampled_raster_;
    int32_t width_ = 0, height_ = 0;
    float infinity_ = 0.0f;
    int32_t rows_first_ = 0, rows_last_ = -1;
    CutRowBacking backing_ = CutRowBacking::kOnDemand;
};
