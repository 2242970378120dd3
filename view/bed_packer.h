// Packing engine: places one footprint raster per copy of a model inside a rectangular or elliptic field
// of square cells so that no two footprints overlap. Pure raster work in single-precision distance fields:
// each footprint becomes a raster of depths (how far each cell lies inside the footprint grown by its
// margin), the field holds every free cell's clearance (distance to anything placed or to the border), and
// a footprint fits where the clearance is at least its depth at every cell it covers. Footprints are
// placed one by one, largest (or highest priority) first, at the best-scoring place, optionally turned by
// a half or a quarter turn; when nothing fits the field may grow. The bed arrangement is its user: it
// passes cell counts and reads back each copy's origin cell and quarter turns.
//
// Also here: the pack direction code, an int that picks one of eight compass pulls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Pack direction bits: which sides of the field the packer pulls the parts toward.
inline constexpr int kPackPullPlusY = 1;
inline constexpr int kPackPullMinusY = 2;
inline constexpr int kPackPullPlusX = 4;
inline constexpr int kPackPullMinusX = 8;

// Pack direction code to bits: (code + 20) mod 8 picks +Y, +X+Y, +X, +X-Y, -Y, -X-Y, -X, -X+Y
// (codes -4 to 3 in that order); a code below -999 keeps `current_bits`. Every int is accepted.
int pack_direction_bits(int code, int current_bits);

// Largest raster (margin included) a footprint may have, and largest field a run may build, in cells.
inline constexpr uint64_t kMaxPackFootprintCells = uint64_t{1} << 24;
inline constexpr uint64_t kMaxPackFieldCells = uint64_t{1} << 25;

// One copy of a model to place. Filled by BedPacker::add_footprint; x, y and turns by each run.
struct PackFootprint {
    uint32_t width = 0;      // raster columns: the model's footprint plus 2 x (margin + 1)
    uint32_t height = 0;     // raster rows, likewise
    float size_key = 0;      // -(model raster cells + sum of depths): larger footprints have smaller keys
    float priority_key = 0;  // the priority given when not 0, else size_key
    float max_depth = 0;     // largest depth, in cells
    int origin_x = 0;        // raster cell of the model's origin
    int origin_y = 0;
    int x = 0;  // field cell of the raster's first column and row once placed
    int y = 0;
    int turns = 0;             // placed orientation in counter-clockwise quarter turns, 0 to 3
    float weight_x = 0;        // pull toward +X (+1) or -X (-1) in the placement score, 0 for none
    float weight_y = 0;        // pull toward +Y (+1) or -Y (-1)
    std::vector<float> depth;  // width x height, row-major: distance (cells) to the nearest outside cell
};

// Where one copy went: the field cell of its model origin and its counter-clockwise quarter turns.
struct PackPlacement {
    int x = 0;
    int y = 0;
    int turns = 0;
    bool operator==(const PackPlacement&) const = default;
};

struct PackWorkspace;

class BedPacker {
  public:
    BedPacker();
    ~BedPacker();
    BedPacker(BedPacker&&) noexcept;
    BedPacker& operator=(BedPacker&&) noexcept;

    // Releases every footprint and the memory runs kept.
    void clear();

    // Appends one footprint: a w x h raster, one bit per cell (bit row x w + column, least significant bit
    // of each byte first), grown by `margin_cells`; (origin_column, origin_row) is the model origin's cell
    // in the raster (may lie outside it); priority 0 means "by size"; direction bits as kPackPull*.
    // Returns false, adding nothing, when w x h is 0, `bits` holds fewer than w x h bits, or the grown
    // raster would exceed kMaxPackFootprintCells. A NaN priority counts as 0.
    bool add_footprint(uint32_t w, uint32_t h, std::span<const uint8_t> bits, uint32_t margin_cells,
                       int origin_column, int origin_row, float priority, int direction_bits);

    // Places every footprint in a field of width x height cells (an inscribed ellipse when `round`),
    // in order of size_key (`size_keys`) or priority_key, ties in the order added. `growth` above 0 lets
    // the field grow until every footprint is placed; `rotate` allows half and quarter turns;
    // `clearance_cells` is extra free space around placed footprints (negative, NaN or infinite counts as 0).
    // `diagonal` lays the footprints corner to corner instead, using no field. On success the layout is
    // cropped to its occupied box, width and height become its size and the result is width x height
    // (footprints that occupy no cell at all leave the field uncropped).
    // Returns 0 when the list is empty, when a footprint finds no place without growth, or when the field
    // would exceed kMaxPackFieldCells; footprints placed before keep their cells, the rest keep theirs.
    float arrange_footprints(bool round, uint32_t& width, uint32_t& height, float growth, bool rotate,
                             float clearance_cells, bool diagonal, bool size_keys);

    // Appends a copy of footprint `index` (another copy of the same model, same margin, origin, priority
    // and pull) without building its depth raster again. False, adding nothing, beyond the list.
    bool add_copy(size_t index);

    // Field cell of footprint `index`'s model origin and its quarter turns; (0, 0, 0) beyond the list.
    PackPlacement placement(size_t index) const;

    // The field cell that the last successful field run moved to (0, 0) when it cropped its layout;
    // (0, 0) after a diagonal run or a failed run.
    int crop_x() const { return crop_x_; }
    int crop_y() const { return crop_y_; }

    size_t size() const { return footprints_.size(); }
    const std::vector<PackFootprint>& footprints() const { return footprints_; }

  private:
    std::vector<PackFootprint> footprints_;
    std::unique_ptr<PackWorkspace> workspace_;  // field and search buffers, reused by every run
    int crop_x_ = 0;
    int crop_y_ = 0;
};
