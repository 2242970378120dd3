// Layers of paths: the data types through which sliced paths travel from the slicing driver to the layer
// merge, the 3D view and the G-code writer.
//
// Layer keys are floats. A model layer's key is the top of the layer: its centre height plus half its
// thickness (mm). Raft layers under a model use negative codes instead of heights: -3, -2 and -1 for the
// raft's own layers (pillars, lower base, upper base) and -0.80 - 0.01 k for raft interface layer k
// (-0.80, -0.81, ...), so that every raft layer sorts below every model layer and the interface layers
// sort upwards in the order they are printed. `raft_interface_key` and `is_raft_key` say which is which;
// `raft_layer_z` (printjob/layer_merge.h) turns a raft code into a height.
//
// - `SlicedLayers`: one model's sliced paths, one print-ordered list per layer key, all extruders mixed
//   (a path's extruder follows from its type and owner key). The slicing driver fills it per model.
// - `LayerPaths`: one layer after the merge: four lists, one per extruder slot 0 to 3, each in print order.
// - `LayerStack`: the merged layers of the bed (or of one model, without copies) by layer key.
// - `ExtruderOrderMap`: per layer key of a `LayerStack`, the order in which its extruders print, packed
//   into one code (see `ExtruderOrder`). Only layers with at least one non-empty list have a code.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "slicing/tool_path.h"

// Keys of the raft's own layers.
inline constexpr float kRaftPillarLayerKey = -3.0f;
inline constexpr float kRaftLowerLayerKey = -2.0f;
inline constexpr float kRaftUpperLayerKey = -1.0f;

// Key of raft interface layer k: -0.80 - 0.01 k. Layer 0 lies right under the model, higher k lower down.
inline float raft_interface_key(int k) {
    return -0.80f - 0.01f * static_cast<float>(k);
}

// True for every raft code (all keys below -0.5); model layers have positive keys.
inline bool is_raft_key(float key) {
    return key < -0.5f;
}

// One model's sliced paths by layer key, each list in print order.
using SlicedLayers = std::map<float, PathList>;

// The four extruder slots' path lists of one merged layer.
using LayerPaths = std::array<PathList, 4>;

// Merged layers by layer key.
using LayerStack = std::map<float, LayerPaths>;

// An extruder order code: bits 0..5 hold n, the number of extruders printing in the layer (1 to 4); bits
// 6k..6k+5 for k = 1..n hold the k-th extruder slot to print (0 to 3). The last extruder of a layer is
// the field at bit 6n.
struct ExtruderOrder {
    // The number of extruders n of a code.
    static int count(uint32_t code) { return static_cast<int>(code & 63u); }
    // The k-th extruder (k from 1 to count) of a code.
    static int extruder(uint32_t code, int k) { return static_cast<int>((code >> (6 * k)) & 63u); }
    // The code of a list of extruder slots in print order (at most four; more are ignored).
    static uint32_t pack(const int* slots, int n) {
        n = n < 0 ? 0 : (n > 4 ? 4 : n);
        uint32_t code = static_cast<uint32_t>(n);
        for (int k = 1; k <= n; ++k) code |= static_cast<uint32_t>(slots[k - 1] & 63) << (6 * k);
        return code;
    }
};

// Extruder order code by layer key.
using ExtruderOrderMap = std::map<float, uint32_t>;
