/*
 * Turns a layer's height into the slider's readout and label. With the G-code choice, the readout
 * adds the bed offset and roughness, and for raft styles above 1 also the raft stack.
 * ReadoutMemory holds the last value so that only a new one reports a change.
 */
#include "view/layer_readout.h"

#include <algorithm>
#include <cstdio>

int layer_slider_minimum(size_t layers) {
    // The count is capped at 2^30 so that 1 - n fits an int: 0 layers gives 1, and 10 layers give
    // -9.
    const long long n = static_cast<long long>(std::min<size_t>(layers, 1u << 30));
    return static_cast<int>(1 - n);
}

float layer_readout_value(float z_mm, const ReadoutOffsets& o) {
    if (!o.gcode) return z_mm;
    const float bed = o.bed_offset_z_mm + o.bed_roughness_mm;
    if (o.raft_style <= 1) return z_mm + bed;
    float raft = static_cast<float>(o.raft_extra_interface_layers) * o.interface_thickness_mm +
                 o.first_z_gap_mm + o.raft_hi_thick_mm + o.raft_lo_thick_mm + bed;
    if (o.raft_style == 3) raft += 0.25f;
    return z_mm + raft;
}

std::string layer_readout_label(float value, int layer) {
    if (value >= 1e9f) return "All Layers";
    char text[64];
    if (layer > 0) {
        std::snprintf(text, sizeof text, "Layer %d\n%1.3f", layer, static_cast<double>(value));
    } else {
        std::snprintf(text, sizeof text, "%1.3f", static_cast<double>(value));
    }
    return text;
}

bool ReadoutMemory::changed(float value) {
    if (value == last_) return false;
    last_ = value;
    return true;
}
