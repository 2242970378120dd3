// Contour tracing: every perimeter, loop, brim loop, support sheath and prime-wall outline is an
// iso-contour of a signed distance grid (offsetting a region inward by k widths is tracing its distance
// field at the level -k widths). The tracer walks a fine float grid cell by cell (the square-cell iso-line
// walk), follows each contour of one level into a `ToolPath`, turns every closed contour counter-clockwise
// (holes included), chooses its seam (preferred direction, corners, random jitter, away from unsupported
// points), starts it there and, for the outermost perimeter, closes it, opens a small gap at the seam and
// adds the seam tuck (a short move into the part at each end). Paths are stored by the id of the region
// they belong to.
//
// Grid samples are the corners of the cells: cell (x, y) has the corners (x, y), (x+1, y), (x+1, y+1),
// (x, y+1). Coordinates are fine cells until the final scale (1 / oversampling gives coarse cells).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "geometry/half_float.h"
#include "geometry/rle_grid.h"
#include "slicing/tool_path.h"
#include "slicing/xsc32.h"

class ModelGeometry;

// Paths of one layer collected per region id of the layer's region grid.
using RegionPathMap = std::map<int, std::vector<ToolPath>>;

// The unsupported-point check with its bound arguments, run on a copy of each closed contour to keep its
// seam off overhangs. Called as function(path, lo, hi, *below, *above, width, height, hold); it returns the
// number of flagged points and leaves the flags in the path's `unsupported` bits. A caller that keeps float
// copies of the two grids (equal values, so equal results) may add them with the function for float grids,
// which samples without converting halves; `run` then uses them.
struct UnsupportedPointCheck {
    using Function = int (*)(ToolPath& path, float lo, float hi, const std::vector<half>& below,
                             const std::vector<half>& above, int width, int height, int hold);
    using FloatFunction = int (*)(ToolPath& path, float lo, float hi, const std::vector<float>& below,
                                  const std::vector<float>& above, int width, int height, int hold);
    Function function = nullptr;
    float lo = 0.0f;
    float hi = 0.0f;
    const std::vector<half>* below = nullptr;  // coarse grids, width x height
    const std::vector<half>* above = nullptr;
    int width = 0;
    int height = 0;
    int hold = 1;  // points
    FloatFunction float_function = nullptr;
    const std::vector<float>* below_values = nullptr;  // float copies of `below` and `above`, or null
    const std::vector<float>* above_values = nullptr;

    // True when the check can run: its function and both grids are set.
    bool usable() const { return function && below && above; }
    // Runs the check on `path` with `hold_points`; needs usable().
    int run(ToolPath& path, int hold_points) const {
        if (float_function && below_values && above_values)
            return float_function(path, lo, hi, *below_values, *above_values, width, height, hold_points);
        return function(path, lo, hi, *below, *above, width, height, hold_points);
    }
};

// The range of the corner values of every block of 16 cells of one grid's rows, for a caller that traces
// one grid at several levels: a block whose range lies wholly on one side of a level holds no cell of its
// contours, so each level's scan passes over it without reading the grid. Built once per grid; valid only
// while that grid is unchanged. (NaN corners count as above every finite level, as the tracer sees them.)
class ContourLevelIndex {
  public:
    // Summarises the cells x0 <= x < x1, y0 <= y < y1 of `grid` (W x H samples; clipped to the cells whose
    // four corners exist). Storage is kept from build to build.
    void build(const std::vector<float>& grid, int width, int height, int x0, int x1, int y0, int y1);
    // Forgets the grid: every later call scans plainly. (A hint given by assume_uniform stays.)
    void clear() { grid_ = nullptr; }
    // A hint for later builds of `grid`: every cell of a tile whose byte in `tiles` is 0 has all four
    // corners equal to `value` (the caller keeps this true, or drops the hint, while it is set). A build
    // of that grid takes such blocks' ranges from the hint instead of reading their corners; the ranges
    // are the same. The grid and the mask must outlive the hint.
    void assume_uniform(const std::vector<float>& grid, const CoarseGrid& tiles, float value);
    void drop_hint() { hint_grid_ = nullptr; }

    // True when the index summarises `grid` (W x H) over the cells x0..x1-1, y0..y1-1.
    bool covers(const std::vector<float>& grid, int width, int height, int x0, int x1, int y0, int y1) const;
    // Bit k (k < 4) set unless the block of 16 cells from x0 + 16 * (block + k) of cell row y has every
    // corner at or below `level` or every corner above it (then no cell of it holds a contour); bits of
    // blocks past the row's last are unspecified. Needs covers(...) for the row and a finite level.
    uint32_t mixed_blocks4(int y, int block, float level) const;
    // First column of the summarised cells (blocks start there).
    int first_column() const { return x0_; }

    static constexpr int kBlock = 16;

  private:
    const float* grid_ = nullptr;
    int width_ = 0, height_ = 0;
    int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    int blocks_ = 0;                         // blocks per cell row
    std::vector<float> low_, high_;          // per cell row and block: least and largest corner value
    std::vector<float> row_low_, row_high_;  // per grid row and block, while building
    const float* hint_grid_ = nullptr;       // the grid the hint is about, or null
    const CoarseGrid* hint_tiles_ = nullptr;
    float hint_value_ = 0.0f;
    std::vector<uint8_t> uniform_blocks_;  // while building: the hint's uniform blocks of a tile row
    std::vector<int> tile_counts_;         // while building: tiles not 0 of a tile row, counted
    // Sets uniform_blocks_[b] when the hint says that every cell of block b in row y (with its corners)
    // holds the hint's value.
    void find_uniform_blocks(int y);
};

// Working storage of the tracer that a caller may keep from call to call (one per thread): the visited-edge
// marks of every grid cell, all 0 between calls, and the points of the contour being traced. `levels` is
// used by the calls whose grid and window it covers; a caller that builds it clears it before the grid
// changes.
struct ContourScratch {
    std::vector<uint8_t> visited;
    std::vector<float> xy;
    std::vector<uint64_t> mixed;  // the row being scanned: a bit per cell with corners on both sides
    ContourLevelIndex levels;
    bool plain = false;  // reference mode for tests: every cell scanned and walked without the shortcuts
};

// The contour tracer. Traces the contours of `grid` (W x H fine samples, negative
// inside) at `level` through the cells x0 <= x < x1, y0 <= y < y1, skipping tiles whose byte in `mask` is 0,
// and appends each path of length at least 0.25 (after scaling) to the list of its region id in `out`
// (created when missing). Returns the number of paths stored.
//   owner_key: written to every path; depth: 0 gives Loops, otherwise Perimeters, above 0 also the seam
//   tuck depth in widths; shell: 0 outermost, 1, 2, ... inner, negative = brim loops (stored as sort_key;
//   brim contours outside every region are dropped); regions: coarse ids, (W / os) x (H / os);
//   scale: applied to the coordinates at the end; exclusion: an edge with a corner value (less the level)
//   at or above it is never crossed; direction: preferred seam direction; random: advanced by one draw per
//   closed contour when the model's seam uses corners or `jitter` (fraction of a turn) is above 0;
//   gap: opens the seam gap on shell 0; check: may be null.
// The model supplies `seam_use_corners`, `seam_gap_scaler`, `surface_inset_mm`, `extrusion_width` and
// `oversampling`. A contour that reaches the grid's outermost samples or an excluded edge ends there and is
// kept as an open path. Arguments outside the grid are clipped to it.
int trace_contours(const ModelGeometry& model, int owner_key, const std::vector<float>& grid, int width,
                   int height, float level, int x0, int x1, int y0, int y1, const std::vector<int>& regions,
                   RegionPathMap& out, float depth, const CoarseGrid& mask, int shell, float scale,
                   float exclusion, float direction_x, float direction_y, Xsc32& random, float jitter,
                   bool gap, const UnsupportedPointCheck* check);

// The same, with the caller's scratch storage instead of storage of its own.
int trace_contours(const ModelGeometry& model, int owner_key, const std::vector<float>& grid, int width,
                   int height, float level, int x0, int x1, int y0, int y1, const std::vector<int>& regions,
                   RegionPathMap& out, float depth, const CoarseGrid& mask, int shell, float scale,
                   float exclusion, float direction_x, float direction_y, Xsc32& random, float jitter,
                   bool gap, const UnsupportedPointCheck* check, ContourScratch& scratch);
