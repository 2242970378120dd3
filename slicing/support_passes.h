// Support passes: the first stage of the layer planner. It turns the layer's support values (support state
// plus share byte per coarse cell) into support and support-interface paths. A fixed sequence of passes,
// one per kind of cell (2: top layer under an overhang, 3: interface band, 4: body printed every layer,
// 5: body printed once per stacking group), grows each pass's cells into a signed field kept the support
// gap away from the part and out of the areas of earlier passes, optionally traces a sheath contour
// around it, fills it with hatch lines or wave lines, and appends the ordered paths to the layer's list.
//
// All grids are W x H coarse cells, row-major, W and H from the model; distances are in coarse cells.
// Every support path has owner key -1 and region id 0.
#pragma once

#include <vector>

#include "slicing/tool_path.h"

class ModelGeometry;

// What the layer planner's working set hands the support stage.
struct SupportPassInput {
    // Support value per cell: the support state plus the share byte. Cells holding 4 inside the support
    // window are changed to 1 (the body printed every layer is laid as top-layer hatch).
    std::vector<int>* support_value = nullptr;
    const std::vector<float>* coarse_distance = nullptr;    // signed, cells, negative inside the part
    const std::vector<int>* region_ids_absolute = nullptr;  // |region id| per cell, 0 = outside the part
    // False when the model has no support map at all (support never computed): the stage then adds nothing,
    // whatever the support values hold.
    bool support_map_present = false;
    int brim_loops = 0;  // the layer's brim loop count; above 0 the passes also keep out of the part's cells
    int pass_count = 4;  // 4, or 5 on the top layer of a stacking group that has share bytes
    bool sheath_main = false;       // contour around the body passes (4, 5)
    bool sheath_interface = false;  // contour around the top and interface passes (2, 3)
    int layer_index = 0;            // running index of the layer; 0 or below = first layer
    float cell_phase = 1.0f;        // wave phase of the cellular infill; not 0 stacks the interface waves
    float z_mm = 0.0f;              // centre height of the layer
    float thickness_mm = 0.0f;      // layer thickness
    int support_style = 0;          // SupportLevel; negative marks interface paths with negative sort keys
    float interface_angle_deg = 0.0f;
    float interface_stride_mm = 0.0f;  // hatch spacing of the hatched passes
    bool solid_interface = false;      // the interface band (pass 3) is filled solid after the first layer
};

// Runs the support passes 2 .. pass_count and appends their ordered paths (types SupportInterface and
// Support, in cells) to `out`, leaving the paths already in it untouched. Adds nothing when no support map
// is present, when no cell holds a positive support value, when a grid is missing or shorter than the
// model's raster, or when the model's extrusion width is not positive.
void plan_support_paths(const ModelGeometry& model, SupportPassInput& input, PathList& out);
