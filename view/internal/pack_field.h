// The packing engine's field: a float grid of clearances in which footprints are searched, stamped and
// which can grow. Values: -1 occupied (a placed footprint with its margin), -0.25 outside the ellipse of a
// round field, 0 or more free with the value as clearance in cells. A cell is occupied below -0.5.
// Private to the packing engine (view/bed_packer.cpp); exposed for its tests.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "view/bed_packer.h"

// A 64-bit cell coordinate as an int, saturating at the int range.
inline int saturate_to_int(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

inline constexpr float kPackOccupied = -1.0f;
inline constexpr float kPackOutsideEllipse = -0.25f;

struct PackField {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> cells;  // width x height, row-major (row = Y, column = X)

    float at(uint32_t column, uint32_t row) const { return cells[size_t(row) * width + column]; }

    // Lowers every cell to max(distance to the nearest seed - clearance, 0) where that is smaller; seeds
    // are occupied cells, and for a clearance of 0 also the cells outside the ellipse. Negative cells stay.
    void apply_clearance(float clearance_cells) { apply_clearance(clearance_cells, 0, 0, width, height); }
    // The same within columns [x0, x1) and rows [y0, y1) only, seeding from the cells in that box: exact
    // when the box holds every cell closer to a new seed than the field's largest clearance allows.
    void apply_clearance(float clearance_cells, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // The largest value of any cell.
    float max_clearance() const;

  private:
    std::vector<float> offset_x_;  // distance-transform scratch, kept between calls
    std::vector<float> offset_y_;
};

// Two-pass vector distance transform in place: every cell of the two w x h grids holds the offset to its
// nearest seed; seeds start at (0, 0), other cells at a large value. Cells at the edges use the
// neighbours that exist.
void pack_distance_transform(float* offset_x, float* offset_y, uint32_t width, uint32_t height);

// A rectangular field: each cell's distance to the border, the border cell counting as 1.
void rect_bed_field(PackField& field, uint32_t width, uint32_t height);
// An elliptic field: cells on or outside the inscribed ellipse are kPackOutsideEllipse, the others hold
// their distance to the outside.
void round_bed_field(PackField& field, uint32_t width, uint32_t height);

// Depth of footprint cell (column, row) read as stored or half-turned (rows and columns reversed).
inline float oriented_depth(const PackFootprint& fp, bool half_turn, uint32_t column, uint32_t row) {
    const size_t i = size_t(row) * fp.width + column;
    return fp.depth[half_turn ? fp.depth.size() - 1 - i : i];
}

// Marks every cell with depth above 0 of the footprint, placed at (fp.x, fp.y) in its orientation, as
// occupied, raises used_width / used_height to cover them and re-applies the clearance around them (unless
// `spread_clearance` is false: after the last footprint of a run only the occupied cells are read, and the
// clearance of the free ones would be work for nothing).
void stamp_footprint(PackField& field, const PackFootprint& fp, float clearance_cells, uint32_t& used_width,
                     uint32_t& used_height, bool spread_clearance = true);

// Replaces the field by one of new_width x new_height keeping its occupied cells; a round field's content
// moves by the centring shift grow_shift() gives. The new field is built in `spare`, which receives the
// old one's buffers.
void grow_field(bool round, PackField& field, uint32_t new_width, uint32_t new_height, float clearance_cells,
                PackField& spare);
// The centring shift of a round field growing from `old_size` to `new_size` cells along one axis.
inline uint32_t grow_shift(uint32_t old_size, uint32_t new_size) {
    return new_size > old_size ? (new_size - old_size) / 2 : 0;
}

// The same footprint turned a quarter turn counter-clockwise (width and height exchanged).
PackFootprint quarter_turned(const PackFootprint& fp);

// Scratch buffers of find_placement, kept by the caller between searches.
struct PlacementSearch {
    struct Candidate {
        double score;
        uint32_t position;  // row x (field width - footprint width + 1) + column
    };
    std::vector<double> area_sums;  // summed-area table of the field clamped at 0, (W + 1) x (H + 1)
    std::vector<Candidate> candidates;
    std::vector<double> row_sums;
    std::vector<double> column_sums;
    // Whether the last search placed its footprint at the first candidate it tried: the next one then
    // looks for that candidate before storing and ordering them all (a search mostly needs no other).
    bool first_fitted = true;
};

// Searches the best-scoring place where the footprint fits as stored and, with `rotate`, half-turned.
// On success stores fp.x, fp.y and fp.turns (0 or 2) and returns a goodness above 0 (larger for a tighter
// place); returns 0, leaving fp alone, when it fits nowhere. Ties in score go to the lower row, then
// the lower column.
double find_placement(const PackField& field, bool rotate, PackFootprint& fp, bool round,
                      PlacementSearch& search);

// Lays the footprints, in `order`, corner to corner along a diagonal (no field): each starts beyond the
// previous one in X and Y by the clearance (at least 0), quarter-turned when `rotate` and that keeps the
// running extent nearer the width:height ratio asked for. Sets every footprint's x, y and turns; width and
// height become the extent (saturating at 2^32 - 1) and the result is their product.
float diagonal_layout(std::vector<PackFootprint>& footprints, const std::vector<size_t>& order,
                      uint32_t& width, uint32_t& height, bool rotate, float clearance_cells);

// The buffers of a packing run, kept by the packer so that repeated runs reuse their memory.
struct PackWorkspace {
    PackField field;
    PackField spare;
    PlacementSearch search;
};
