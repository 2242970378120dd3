// Shell distance sampling, the first step of the per-layer cut: the exact signed distance from the fine
// grid points at the layer height to one shell's triangles, sampled only where it can matter (every fine
// point within a short band of the surface, the coarse lattice points within the far distance), with the
// record of what the later steps need: the rectangle of changed cells, the tiles near the surface and,
// per row and column, the span between the outermost on-surface cells. Cells outside those spans are then
// declared outside.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/rle_grid.h"
#include "platform/workspace_memory.h"

class ModelGeometry;

// The slicing raster of a prepared model, read once per layer.
struct FineRaster {
    int32_t oversampling = 1;   // fine cells per coarse cell
    float cell_mm = 1.0f;       // fine cell size, mm
    float width_mm = 1.0f;      // w: coarse cell size (extrusion width), mm
    int32_t coarse_width = 0;   // W
    int32_t coarse_height = 0;  // H
    int32_t width = 0;          // W * oversampling fine columns
    int32_t height = 0;         // H * oversampling fine rows
    int32_t origin_column = 0;  // absolute fine column of grid column 0 (oversampling * grid_origin_x)
    int32_t origin_row = 0;
    float far_mm = 0.0f;
    float near_mm = 0.0f;

    FineRaster() = default;
    explicit FineRaster(const ModelGeometry& model);
    size_t cell_count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    // Value of a fine cell before any triangle is sampled: the far distance on lattice cells, else near.
    float base_value(int32_t column, int32_t row) const {
        return (column % oversampling == 0 && row % oversampling == 0) ? far_mm : near_mm;
    }
};

// An inclusive rectangle of cells; empty while x0 > x1.
struct CellBox {
    int32_t x0 = 1, x1 = 0, y0 = 1, y1 = 0;
    bool empty() const { return x0 > x1 || y0 > y1; }
    void take_in(const CellBox& other);
};

// One triangle prepared for sampling at one height: 12 bytes, the gap's bits kept as two halves so that
// no padding follows the index (every cut worker keeps room for the largest band).
struct SampledTriangle {
    SampledTriangle() = default;
    SampledTriangle(double gap_mm, uint32_t triangle_index)
        : gap_low(static_cast<uint32_t>(std::bit_cast<uint64_t>(gap_mm))),
          gap_high(static_cast<uint32_t>(std::bit_cast<uint64_t>(gap_mm) >> 32)),
          index(triangle_index) {}
    // Vertical distance from the sampling height to the triangle's Z range, mm (never negative).
    double gap() const { return std::bit_cast<double>(gap_bits()); }
    uint64_t gap_bits() const { return static_cast<uint64_t>(gap_high) << 32 | gap_low; }

    uint32_t gap_low = 0, gap_high = 0;
    uint32_t index = 0;
};
static_assert(sizeof(SampledTriangle) == 12);

// Orders `entries` by gap, equal gaps keeping their order (what a stable sort gives); `buffer` is scratch,
// taking half as many entries.
void order_by_gap(std::vector<SampledTriangle>& entries, std::vector<SampledTriangle>& buffer);

// The sampling's grid of signed distances. Sizing it writes nothing: every cell a shell's sampling reads
// holds its base value first (fill_base_grid, or the rows a cut worker's row grids hold), so the pages of
// rows that no shell comes near are never backed.
using SampledGrid = std::vector<float, UnwrittenAllocator<float>>;

// The state of one shell's sampling; kept between shells so storage is reused.
struct ShellSampling {
    SampledGrid grid;  // signed distances, mm; base values where nothing was sampled
    // When set, the grid holds its base values only on the rows this has been asked for (first and last,
    // within the grid): a shell's sampling asks for the rows within the near distance of its triangles'
    // parts near the layer's height before it scans them, and for its box's rows, and stores nothing on
    // any other row (no triangle comes that near a cell there). Unset: every row of the grid holds them.
    std::function<void(int32_t first, int32_t last)> take_rows;
    CellBox box;                 // changed cells grown by the margin (or the brim reach), clipped
    std::vector<float> lattice;  // the lattice cells while sampling, packed (one per coarse cell)
    CoarseGrid tiles;            // 1 = tile near the surface
    std::vector<int32_t> row_first, row_last;        // per fine row: on-surface column span
    std::vector<int32_t> column_first, column_last;  // per fine column: on-surface row span
    // Tiles of the tile mask's size over the whole grid: 1 where a cell ends within the near distance, the
    // only cells where the seeding can find a crossing.
    std::vector<uint8_t> near_cells;
    int32_t near_cells_width = 0;
    bool near_cell_in(int32_t c0, int32_t c1, int32_t r0, int32_t r1) const;
    // Tests every cell of the band on its box and plane distance (the reference), instead of passing over
    // the cells that tighter bounds rule out first, and settles the changed box's cells one by one; both
    // give the same state.
    bool plain = false;
    // Tests four cells at a time even on processors that could test eight (both give the same state).
    bool four_lanes = false;
    std::vector<SampledTriangle> order, order_buffer;  // the triangles in the order they are sampled
    // Of each of the last few shells sampled, the triangle each lattice cell took its distance from at
    // the layer last sampled (kNoTriangle where it held the far distance), from which the same shell's
    // lattice starts at the next layer sampled (none in the plain mode).
    struct CarriedLattice {
        const ModelGeometry* model = nullptr;
        uint32_t shell_key = 0;
        int32_t width = 0, height = 0;
        float far_mm = 0.0f;
        std::vector<uint32_t> nearest;  // one per coarse cell
    };
    static constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;
    static constexpr size_t kCarriedShells = 4;
    std::vector<CarriedLattice> carried;
    size_t next_carried = 0;  // the entry replaced next when all are in use
    // Per lattice cell while sampling a started lattice: 0 for a started cell until a record is stored
    // there.
    std::vector<uint8_t> confirmed;
    // Sets up the lattice scan of every triangle, instead of first glancing over the lattice cells within
    // its reach for one that could pass the scan's box test (both give the same state).
    bool scan_every_lattice = false;
    size_t resampled = 0;  // shells sampled again from the far distance (see seed_lattice)
    // Triangles beyond the near distance whose lattice scan ended with the box test (no cell's value
    // reached their box), and exact distances computed (the four- and eight-lane forms of the tests give
    // the same counts).
    size_t passed_over = 0, exact_distances = 0;
    // Of the triangles passed over, those left out with their whole group of near triangles
    // (TriangleClusters) before they were ordered.
    size_t grouped_out = 0;
    // Per group of near triangles: the round (of sample_shell calls with a started lattice) in which it was
    // last looked at, shifted up by one bit, and whether it was ruled out then (0) or not (1).
    std::vector<uint16_t> group_verdicts;
    uint32_t verdict_round = 0;
};

// Fills `grid` with the base values (sized to the raster).
void fill_base_grid(const FineRaster& raster, SampledGrid& grid);
// Puts the base values back inside `box` (clipped to the grid).
void restore_base_grid(const FineRaster& raster, SampledGrid& grid, const CellBox& box);

// Samples the triangles `triangles[0..count)` of one shell at layer centre `z_mm` into `state`, whose grid
// must hold the base values. `brim_loops` and `loop_count` (the cut's num_ISOs) choose how far the box
// grows. A shell whose triangles are all too far leaves the grid alone and the box empty.
void sample_shell(const ModelGeometry& model, const FineRaster& raster, const uint32_t* triangles,
                  size_t count, float z_mm, int32_t brim_loops, float loop_count, ShellSampling& state);
