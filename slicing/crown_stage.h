// Crown stage of the layer planner: the ridge lines of one owner key's distance field, single lines along
// the middle of walls and gaps too thin for another shell. The stage traces the crowns first, then burns
// them into the key's distance grids, so that the shells and fills planned afterwards leave the crowns'
// band clear, and after the shell stage appends the crowns to the regions' path lists.
//
// Burning raises the fine field along each crown to the level of the crown's own depth: every contour at
// a deeper level detours around it, so only the shells shallower than the crown reach it. The coarse cells
// under it are raised to at least 1.0, which the solid and sparse fills read as outside.
#pragma once

#include <vector>

#include "geometry/rle_grid.h"
#include "slicing/contour_trace.h"
#include "slicing/tool_path.h"

class ModelGeometry;

// What the layer planner's working set hands the crown stage for one owner key. Fine grids are
// (W * os) x (H * os) samples, coarse grids W x H cells, with W, H and os from the model.
struct CrownStageInput {
    int owner_key = 0;
    int shell_count = 0;                               // perimeter plus loops of the layer
    std::vector<float>* fine_distance = nullptr;       // the key's field, fine cells, negative inside; burned
    const CoarseGrid* fine_mask = nullptr;             // tile mask of that field
    std::vector<float>* coarse_distance = nullptr;     // the key's coarse distance, coarse cells; burned
    int min_x = 0, max_x = -1, min_y = 0, max_y = -1;  // region box, coarse cells
    const UnsupportedPointCheck* unsupported_check = nullptr;  // may be null: crowns carry no flags
    CellWindow* burned = nullptr;  // when set, widened by every fine cell the burns write
};

// Traces the crowns of one owner key (coarse cells, mean depth in widths as sort key), flags their
// unsupported points and burns them into the key's grids. Returns the crown list; it is empty, and the
// grids are untouched, when the model's `crowning_threshold_mm` is negative (or not a number), when the
// extrusion width or oversampling is not positive, or when a grid is missing or shorter than the raster.
PathList plan_crowns(const ModelGeometry& model, const CrownStageInput& input);

// Raises the fine field (fine_width x fine_height) to at least `level` within `radius` fine cells (a
// square) of every point of `crown` (coarse cells, `oversampling` fine cells each), and the coarse cells
// (coarse_width wide) under those fine cells to at least 1.0. Points that fall on the fine cell of the
// point before are skipped; the square is clipped to the grids. Grids shorter than their sizes: no change.
// `written`, when set, is widened by every fine cell written.
void burn_crown(const ToolPath& crown, float level, int radius, int oversampling, std::vector<float>& fine,
                int fine_width, int fine_height, std::vector<float>& coarse, int coarse_width,
                CellWindow* written = nullptr);

// Gives every crown the region id nearest to its first point in `region_ids` (W x H, window 3) and
// moves it, in list order, to the end of that region's list of `main_map` (created when missing).
// `crowns` is left empty.
void add_crowns_to_regions(PathList& crowns, const std::vector<int>& region_ids, int width, int height,
                           RegionPathMap& main_map);
