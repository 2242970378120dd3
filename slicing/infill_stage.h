// Infill stage of the layer planner: the solid and sparse fill of one owner key of one layer, planned
// after the shells and crowns. It fills the area inside the innermost loop: solid around the cells that
// the region grid marks for solid fill (region id not negative), with a band of overlap into the rest,
// and sparse wave lines elsewhere, at up to three spacings chosen per cell by the support map's interior
// codes: a dense pass (spacing 2) under surfaces, the normal pass at the style's spacing, and on the top
// layer of a stacking group the stacked pass that prints the stackable interior once for the group.
//
// Before filling, the key's coarse distance is shifted by the shell count plus the surface inset, so that
// the innermost loop's line lies at 0.5 and the field is negative inside its inner edge. All grids are
// row-major W x H coarse cells (W, H from the model); paths are in coarse cells.
#pragma once

#include <vector>

#include "slicing/contour_trace.h"  // RegionPathMap, UnsupportedPointCheck
#include "slicing/region_fill.h"

class ModelGeometry;

// Grids of the infill stage that a caller may keep from call to call (one per thread), so that each call
// neither allocates nor clears them.
struct InfillScratch {
    std::vector<float> shifted, solid, u, v;  // `solid` also holds the field of each sparse pass
    FillScratch fill;
};

// What the layer planner's working set hands the infill stage for one owner key.
struct InfillStageInput {
    int owner_key = 0;
    int shell_count = 0;           // perimeter plus loops of the layer (negative counts as 0)
    int infill = 0;                // v: 0 none, 1 solid everywhere, 2+ sparse spacing in cells
    bool parity = false;           // alternates fill directions from layer to layer
    int layer_index = 0;           // running index of the layer (0 = first)
    bool group_top_layer = false;  // top layer of a stacking group with share bytes
    float cell_phase = 1.0f;       // wave phase of the cellular pattern, -1..1
    const std::vector<float>* coarse_distance = nullptr;  // the key's coarse distance after the crown burn
    const std::vector<int>* region_ids = nullptr;         // the layer's region grid (< 0: sparse interior)
    const std::vector<int>* region_ids_abs = nullptr;     // the same with absolute values
    int highest_region_id = 0;                            // regions 0 to this id
    int min_x = 0, max_x = -1, min_y = 0, max_y = -1;     // region box, coarse cells
    std::vector<int>* support_value = nullptr;  // support state plus share byte; interior codes rewritten
    const UnsupportedPointCheck* unsupported_check = nullptr;  // may be null: solid lines carry no flags
    InfillScratch* scratch = nullptr;                          // may be null: the stage uses its own
};

// Plans the solid and sparse fills of one owner key and appends each region's ordered fill lists to the
// list of the same region in `main_map` (lists created when missing). Rewrites the interior codes of
// `support_value` as the sparse passes read them. Does nothing when a grid is missing or shorter than W x H,
// or when the model's grid is empty.
void plan_infill_paths(const ModelGeometry& model, const InfillStageInput& input, RegionPathMap& main_map);

// Level of the solid fill for an overlap fraction o (L = 1.25 - o): -0.625 for o <= 0 (or not a number),
// -0.5 L for L > 0, else -0; 0 on the first layer (index 0).
float solid_fill_level(float overlap_fraction, int layer_index);
// Level of the sparse fill: -0.525 for o <= 0 (or not a number), -0.42 L for L > 0, else -0.
float sparse_fill_level(float overlap_fraction);
