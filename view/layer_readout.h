// The layer slider's readout: the height of the shown layer as the user reads it, either in the model's
// frame or as the G-code will say it (with the printer's bed offsets and, on a raft, the raft below the
// model), and the label text. The window computes the shown layer and its height (raft codes mapped to
// heights) and hands them here.
#pragma once

#include <cstddef>
#include <string>

// The layer slider's minimum for a bed of `layers` layers: -(layers - 1), its maximum being 0 (so the top
// of the slider shows the highest layer). An empty bed gives 1.
int layer_slider_minimum(size_t layers);

struct ReadoutOffsets {
    bool gcode = true;                    // the "Z value" choice shows "G-code" (or nothing is chosen)
    float bed_offset_z_mm = 0;            // printer
    float bed_roughness_mm = 0;           // printer
    int raft_style = 0;                   // settings snapshot
    int raft_extra_interface_layers = 0;  // settings snapshot
    float interface_thickness_mm = 0;     // the larger of the layer and first-layer thickness
    float first_z_gap_mm = 0;             // support profile
    float raft_hi_thick_mm = 0;           // support profile
    float raft_lo_thick_mm = 0;           // support profile
};

// The readout value of a layer at `z_mm`.
float layer_readout_value(float z_mm, const ReadoutOffsets& offsets);

// The slider's label, which stands beside it: "Layer 38" over the height ("%1.3f"), the height alone
// when no layer is shown (`layer` 0: an empty bed), or "All Layers" for values of 1e9 and more.
std::string layer_readout_label(float value, int layer);

// Remembers the last readout value: a new one resets the "Path%" replay to the whole layer.
class ReadoutMemory {
  public:
    // True when `value` differs from the remembered one (which it then becomes).
    bool changed(float value);

  private:
    float last_ = -1e20f;
};
