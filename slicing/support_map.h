// Support map: decides, layer by layer from the top of a model down, where support is printed and how the
// sparse infill of the model's interior thins out below a closing skin. It runs once per model on the
// slicing driver's thread, after every layer has been cut and before the path planner starts, and stores
// one grid of support states per layer (`support_layers`) and, per group of stacked layers, the cells
// where support or infill may be printed once for the whole group (`support_share_layers`).
//
// Support states, one signed 16-bit value per coarse cell:
//   0   no support (air under no overhang, and the model's solid band)
//   1   support top: the first layer below an overhang, and cells added around it by inflation
//   3   interface band: below a top cell down to the next layer whose index is a multiple of the period
//   4   support body: below the interface band, until the cell becomes model again
//   <0  interior of the model; the magnitude is the sparse infill spacing in cells for this layer
// Share bytes: 1 = support body in every layer of the group, -1 = fully grown interior in every layer of
// the group, 0 otherwise.
//
// The support map only marks where support stands; the horizontal gap to the part and the drop of the
// interface under the part are applied where the paths are planned and written.
#pragma once

#include <cstdint>
#include <vector>

class ModelGeometry;

// Support states of the table above.
enum SupportState : int16_t {
    support_none = 0,
    support_top = 1,
    support_interface = 3,
    support_body = 4,
};

// Settings of one pass, all from the model's settings snapshot.
struct SupportMapSettings {
    uint8_t skip_n_support_layers = 0;  // layers: support starts this many layers below an overhang
    int32_t interface_period = 1;       // layers, at least 1 (see support_interface_period)
    int32_t infill_style = 0;           // largest sparse infill spacing, cells (negative counts as 0)
    int32_t support_style = 0;          // support level; 0 detects no new support
    float support_z_max_mm = 1e10f;     // support only starts below this height
    bool use_lower_interface = false;   // never share support standing on the model across a group
};

// The interface band in layers: max(1, round(band / thickness)), raised to a multiple of
// `stacked_infill_layers` (a count below 1 counts as 1). A thickness not above 0 gives the stacking count.
int32_t support_interface_period(float interface_band_mm, float layer_thickness_mm,
                                 int32_t stacked_infill_layers);

// Next spacing of an interior cell one layer further below its skin: s + floor((s + 3) / 4) - 1, never
// below -max_spacing (state values, so both negative or 0). Gives 2, 3, 4, 6, 8, 11, 14, 18, ... cells.
int32_t grow_interior_spacing(int32_t state, int32_t max_spacing);

// Builds `support_layers` (emptied first; one grid per key of `region_layers`, companion = the key) and
// adds the group entries of `support_share_layers` (which slice preparation empties beforehand). Returns
// the footprint grid: grid_width x grid_height floats, +1e6 where the bottom layer holds model or support,
// -1e6 elsewhere (all -1e6 when the model has no layers). Reads and writes the per-layer maps without
// model_mutex: no worker of the model may run meanwhile. A layer without a coarse distance grid counts
// as far from the model everywhere; an empty grid size stores empty grids (the packer reports it).
// Up to `threads` threads (the calling one included) unpack and pack the grids and, when no layer may
// start new support, carry bands of rows down the layers; the results are the same for any count.
std::vector<float> build_support_map(ModelGeometry& model, const SupportMapSettings& settings,
                                     int threads = 1);

// The slicing driver's form: fills `footprint` with the grid above when `raft` is set, else leaves it
// empty (only a raft needs the footprint).
void build_support_map(std::vector<float>& footprint, ModelGeometry& model, uint8_t skip_n_support_layers,
                       int32_t interface_period, int32_t infill_style, int32_t support_style,
                       float support_z_max_mm, bool use_lower_interface, bool raft, int threads = 1);
