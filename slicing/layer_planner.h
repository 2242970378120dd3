// Layer path planning: turns the grids that the cut stored for one layer of one model, and the layer's
// support states, into the complete print-ordered list of the layer's tool paths in bed millimetres:
// support first, then per owner key crowns, brim, perimeters and loops, solid and sparse infill, with
// zero-flow destring markers between them. The path workers of the slicing driver call it once per layer,
// many layers of one model at a time; each call owns its `LayerWorkspace` and only reads the model's
// per-layer maps, under model_mutex in short sections.
//
// Planning is in coarse cells (one extrusion width each); the fine grids are `oversampling` times finer.
// The bed transform at the end is the only place where cells become millimetres.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/half_float.h"
#include "geometry/rle_grid.h"
#include "slicing/contour_trace.h"
#include "slicing/infill_stage.h"
#include "slicing/shell_stage.h"
#include "slicing/tool_path.h"
#include "slicing/xsc32.h"

class ModelGeometry;

// The per-layer values the worker hands the planner.
struct LayerPlanArguments {
    float z_mm = 0.0f;          // centre height of the layer, the key of every per-layer map lookup
    float thickness_mm = 0.0f;  // layer thickness
    int loops = 0;   // shells (perimeter plus loops) of this layer; negative counts as 0, more than the
                     // grid's width plus height as that many
    int infill = 0;  // 1 solid, 0 none, v >= 2 sparse spacing v cells, -n: 1 below index n, else 0
    float destring_min_mm = 0.0f;  // shortest travel that gets a destring marker
    bool parity = false;           // flips every layer: alternate fill directions
    int support_style = 0;         // SupportLevel; negative marks interface paths
    float interface_angle_deg = 0.0f;
    float interface_stride_mm = 0.0f;
    uint32_t words[4] = {0, 0, 0, 0};  // random words seeding the seam jitter
    int index = 0;                     // running index of the layer in the worker's order (0 = first)
    bool solid_interface = false;      // print the support interface solid
};

// The working set of one planning call. Every W x H grid is row-major (cell (x, y) at x + W * y); fine
// grids are (W * os) x (H * os). Each call rewrites what it reads, so a workspace may serve one call after
// another (its storage is then reused), but never two threads at once.
struct LayerWorkspace {
    // Copies of the layer's packed grids, taken under the model lock and unpacked after it.
    struct PackedGrids {
        RLE_grid<int32_t, int32_t> regions;
        RLE_grid<uint8_t, int32_t> owners;
        RLE_grid<half, CoarseGrid> distance;
        RLE_grid<int16_t, float> states;
        RLE_grid<int8_t, int32_t> share;
        bool has_below = false, has_states = false;
    };
    PackedGrids packed;
    int width = 0, height = 0, oversampling = 1;  // W, H, os
    std::vector<int> region_ids;                  // 0 air, > 0 model, < 0 interior for sparse infill
    int highest_region_id = 0;                    // regions 0 to this id get a list
    std::vector<int> region_ids_abs;              // |region id|
    std::vector<uint8_t> owner_bytes;             // owner key of every fine cell, with several keys
    int key_mask = 0;                             // bit k set: owner key k occurs in the layer
    std::vector<int> owner_keys;                  // the keys of the mask in increasing order, without key 4
    int key_count = 0;                            // keys of the mask, key 4 counted
    int brim_key = 0;                             // the layer's brim key byte read as signed
    int brim_loops = 0;
    std::vector<float> fine_distance;  // fine cells, negative inside
    CoarseGrid fine_mask;              // tile mask of the fine distance
    // Tiles of the fine field holding a value other than the far value outside the part (0: every cell
    // of the tile has its four corners at that value); `fine_mask` leaves the others out.
    CoarseGrid near_tiles;
    std::vector<float> above_samples, below_samples;  // neighbour fields at (os x, os y), fine cells
    std::vector<float> coarse_distance;               // one fine sample per coarse cell, in coarse cells
    std::vector<float> saved_fine_distance;           // the layer's fields before any per-key change
    std::vector<float> saved_coarse_distance;
    // Far from the part a fine field holds one value, the same from layer to layer. While `known`, every
    // cell of `fine_distance` outside `written` holds `fill`, so the next layer writes only the cells of
    // this window and of its own other values. Callers that change `fine_distance` must widen `written`.
    struct KeptField {
        bool known = false;
        half fill;
        CellWindow written;
        int width = 0, height = 0;  // the fine field's sides
    };
    KeptField kept_field;
    // Once a layer is prepared, `below_samples` holds its own field at (os x, os y) instead: the samples
    // below of the layer above, when the same workspace prepares it next (while `kept`, for this W, H, os).
    struct OwnSamples {
        bool kept = false;
        int width = 0, height = 0, oversampling = 0;
    };
    OwnSamples own_samples;
    float minimum_sample = 1e20f;                    // smallest fine distance sampled (fine cells)
    std::vector<half> below, above;                  // neighbour samples divided by os (coarse cells)
    std::vector<float> below_values, above_values;   // the same as floats, for the unsupported-point check
    std::vector<int16_t> support_states;             // the layer's support states, 1 when it has none
    std::vector<int8_t> share_bytes;                 // the stacking group's share bytes, when it has any
    bool support_map_present = false;                // the model has support states for some layer
    std::vector<int> support_value;                  // support state plus share byte (2 without a map)
    bool group_top_layer = false;                    // top layer of a stacking group with share bytes
    int support_passes = 4;                          // 4, or 5 on a group's top layer
    int min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // region box; empty when min > max
    int64_t model_cells = 0;                         // coarse cells with a non-zero region id
    float cell_phase = 1.0f;                         // wave phase of the cellular infill
    Xsc32 random;                                    // seam jitter state of the whole call
    UnsupportedPointCheck unsupported_check;         // bound to `below` and `above`
    ContourScratch contour_scratch;                  // the contour tracer's storage
    InfillScratch infill_scratch;                    // the infill stage's grids
    float surface_inset_cells = 0.0f;                // a = surface inset / width
    int loops = 0;                                   // shells, at least 0
    int infill = 0;                                  // after the negative-value rule
    bool sheath_main = false, sheath_interface = false;
};

// Plans the layer at `arguments.z_mm`: empties `out`, then fills it with the layer's paths in print
// order, in bed millimetres. Returns the number of coarse cells of the layer with a non-zero region id.
// A layer above the model's top, or one for which the model's maps hold no grids at or above its height
// (or grids of the wrong size), returns 0 with `out` empty.
int64_t plan_layer_paths(const ModelGeometry& model, const LayerPlanArguments& arguments, PathList& out);

// The same with the caller's workspace: its storage is kept from call to call (one workspace per worker
// thread, never used by two threads at once), its contents are rewritten by every call. The paths are the
// same as with a fresh workspace.
int64_t plan_layer_paths(const ModelGeometry& model, const LayerPlanArguments& arguments, PathList& out,
                         LayerWorkspace& workspace);

// Steps before the stages: reads the layer's grids into `workspace` and derives the coarse grids, the
// region box, the support values and the owner keys. Returns false (workspace unusable) when the layer
// lies above the model or its maps hold no fitting grids.
bool prepare_layer_workspace(const ModelGeometry& model, const LayerPlanArguments& arguments,
                             LayerWorkspace& workspace);

// The shell stage's input for owner key `key`, wired from a prepared workspace (as the planner runs it).
ShellStageInput shell_stage_input(LayerWorkspace& workspace, int key, int layer_index);

// Frees the per-layer grids that planning the layer at `z_mm` (position `layer_index` from the bottom) and
// every layer above it never reads: the region, owner and support grids below the layer's own, the fine
// fields below the one under it and the share bytes of the stacking groups below its own. Their map
// entries stay (empty), so that every later lookup finds what it found before. Takes model_mutex.
// Call it once every layer below has been planned; the memory then serves the layers still to come.
void release_grids_planned_below(ModelGeometry& model, float z_mm, int layer_index);
