// Shell stage of the layer planner: brim, perimeters and loops of one owner key of one layer. It traces
// the closed shells of the key's regions as iso-contours of the fine distance field (the perimeter is
// shell 0, the inner loops shells 1 to `shell_count` - 1, and on the key that carries the layer's brim the
// brim loops, negative shells, around the outside of the part), marks which perimeters are outermost, aligns
// the seams of each region's shells, opens the brim gap, flags unsupported points, joins perimeters with
// their first loop when the model asks for it, and appends each region's shell list to the key's map.
//
// Shell h lies at the fine-distance level -oversampling * (h + inset + 0.5), inset being the surface
// inset in widths. Outputs are in coarse cells.
#pragma once

#include <vector>

#include "geometry/half_float.h"
#include "geometry/rle_grid.h"
#include "slicing/contour_trace.h"
#include "slicing/xsc32.h"

class ModelGeometry;

// What the layer planner's working set hands the shell stage for one owner key. Grids are row-major:
// fine grids (W * os) x (H * os) samples, coarse grids W x H cells, with W, H and os from the model.
struct ShellStageInput {
    int owner_key = 0;
    int brim_key = -1;    // the layer's brim key byte read as a signed value (so 128..255 match no key)
    int brim_loops = 0;   // brim loop count of the layer
    int shell_count = 0;  // perimeter plus loops; 0 or below skips the stage, brim included
    int layer_index = 0;  // running index of the layer (0 = first)
    const std::vector<float>* fine_distance = nullptr;        // the key's field, crowns burned in
    const CoarseGrid* fine_mask = nullptr;                    // tile mask of that field
    const std::vector<float>* saved_fine_distance = nullptr;  // the layer's field as stored
    const std::vector<float>* coarse_distance = nullptr;      // the key's coarse distance, cells
    const std::vector<int>* region_ids = nullptr;             // the layer's region grid
    int highest_region_id = 0;
    int min_x = 0, max_x = -1, min_y = 0, max_y = -1;          // region box, coarse cells
    float minimum_sample = 1e20f;                              // smallest sampled fine distance
    Xsc32* random = nullptr;                                   // seam jitter state, advanced per contour
    const UnsupportedPointCheck* unsupported_check = nullptr;  // may be null: no flags, no seam exclusion
    ContourScratch* contour_scratch = nullptr;  // tracer storage kept by the caller; null: the stage's own
};

// Traces and finishes the shells of one owner key and appends each region's list to `main_map` (lists
// are created when missing). Does nothing when `shell_count` is 0 or below, when a grid is missing or shorter
// than the model's raster, or when the model's extrusion width or oversampling is not positive.
void plan_shell_paths(const ModelGeometry& model, const ShellStageInput& input, RegionPathMap& main_map);

// True when the first point of `path` lies inside the closed polygon of `outline`'s points (non-zero
// winding number, computed in double); false when `outline` has fewer than 3 points or `path` none.
bool first_point_inside(const ToolPath& path, const ToolPath& outline);
