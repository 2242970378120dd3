// The layer merge: the sliced paths of every model list entry become one layer stack for the whole bed.
//
// `build_bed_layers` turns and moves each copy of each entry to its place on the bed, sorts every path
// into its extruder's list, adds destring points after paths and wipes along the path just printed,
// visits the copies of each layer in a chosen order (sorted along the pillar's corner, shortest entry
// first for sequential printing, or list order), adds the prime walls or the prime pillar and plans each
// layer's extruder order. The same pass gives each entry its own stack (its paths in model coordinates,
// one untransformed set without copies) for drawing a single model. The 3D view calls it under its own
// lock whenever the bed is rebuilt; the view draws the result and the G-code writer prints it.
//
// Layer keys are layer tops or raft codes (printjob/layer_stack.h); `raft_layer_z` turns a key into a
// height. "No paths" as a last height is `kNoPathsZ`, which lies below every key, raft codes included.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/vector3d.h"
#include "printjob/layer_stack.h"
#include "profiles/material_profile.h"
#include "profiles/support_profile.h"

class ModelEntry;

// Last height of an extruder that has no paths at all.
inline constexpr float kNoPathsZ = -1e20f;

// Type code of the transient copy markers inside the merge (outside the sixteen path types); none is
// left in a stack when the merge returns.
inline constexpr int32_t kCopyMarkerType = 16;

// What turns raft codes into heights: the raft interface layer thickness b (the larger of the layer and
// first-layer thicknesses), the raft's gap and its two base thicknesses from the support profile, and the
// number n of raft interface layers.
struct RaftHeights {
    float interface_thickness_mm = 0.0f;  // b
    float first_z_gap_mm = 0.0f;          // support `first_Z_gap_mm`
    float upper_thick_mm = 0.0f;          // support `raft_hi_thick_mm`
    float lower_thick_mm = 0.0f;          // support `raft_lo_thick_mm`
    int32_t interface_layers = 0;         // n

    RaftHeights() = default;
    RaftHeights(float interface_thickness_mm, const SupportProfile& support, int32_t interface_layers);
};

// Height (mm) of layer key `key`: a key of -0.5 or more is itself; raft interface layer k (key -0.80 -
// 0.01 k) lies at -gap - k b; the upper base (-1) at -gap - n b, the lower base (-2) below it by the upper
// base's thickness and the pillar layer (-3) below that by the lower base's.
float raft_layer_z(float key, const RaftHeights& raft);
// The same with the support profile's gap and thicknesses.
float raft_layer_z(float key, float interface_thickness_mm, const SupportProfile& support,
                   int32_t interface_layers);

// Per extruder, the highest key whose list for it is not empty; kNoPathsZ when none.
std::array<float, 4> last_z_per_extruder(const LayerStack& stack);

// Drops the final Destring/Wipe/Jump path of a layer's last extruder e when the next layer starts with e
// as well, thresholds[e] is not 0 and the move from that jump's last point to the next layer's first
// point, layer heights (raft codes through `raft`) included, is shorter than thresholds[e] mm.
void drop_short_end_jumps(LayerStack& stack, const ExtruderOrderMap& order,
                          const std::array<float, 4>& thresholds, const RaftHeights& raft);

// With `remove_all`, removes every Destring/Wipe/Jump path of the stack; otherwise drop_short_end_jumps.
void remove_jump_paths(LayerStack& stack, const ExtruderOrderMap& order,
                       const std::array<float, 4>& thresholds, bool remove_all, const RaftHeights& raft);

// The three values the merge reads from each extruder's material.
struct MergeMaterial {
    float destring_trigger_mm = 0.0f;  // a gap at least this long between paths gets a destring point
    float destring_min_mm = 0.0f;      // a layer's final jump shorter than this to the next start is dropped
    float wipe_mm = 0.0f;              // length a wipe retraces of the path just printed
};
MergeMaterial merge_material(const MaterialProfile& material);

// The prime limit c of a `prime_pillar_mode`: 1 pillar -10, 2 short pillar -20, 3 first layer t, 4 short
// wall -100, 5 wall 1e10, anything else -1. Walls go on layers at or below c; c below -50 means a short
// wall, up to the last extruder change.
float prime_limit_for_mode(int32_t prime_pillar_mode, float layer_thickness_mm);

// Everything the merge needs besides the entries.
struct LayerMergeOptions {
    SupportProfile support;                             // a copy of the current support profile
    std::array<int32_t, 4> extruder_slots{0, 0, 0, 0};  // model, support body, support interface, raft (0..3)
    float layer_thickness_mm = 0.2f;                    // t, the nominal layer thickness
    float base_layer_thickness_mm = 0.2f;               // tf = max(layer, first-layer thickness)
    float prime_limit = -1.0f;                          // c, see prime_limit_for_mode
    // The nominal pillar size D the view keeps; the pillar raises it for its bands (prime_pillar_size).
    float pillar_radius_mm = 15.25f;
    std::array<MergeMaterial, 4> materials{};  // the four extruders' current materials
    bool wipe = true;                          // wipe along the path just printed
    bool sequential = false;                   // one object at a time, shortest first
    bool sorted = true;                        // copies ordered along the pillar's corner
    int32_t ext_order_optimize = 0;            // the printer's extruder order rule
    float raft_gap_mm = 0.0f;                  // `first_Z_gap_mm` with a raft, else 0
};

// What the merge hands back to the view.
struct LayerMergeResult {
    // Per extruder the highest layer key with its paths (kNoPathsZ when none).
    std::array<float, 4> last_z{kNoPathsZ, kNoPathsZ, kNoPathsZ, kNoPathsZ};
    // (x, y, 1) of the generated prime-pillar entry's placement when it takes part, else (0, 0, 0).
    Vector3d pillar_position;
};

// Rebuilds `bed` and `bed_order` from `entries` (those with copies and paths; the generated prime-pillar
// entry last when the pillar is on), and every passed entry's own stack and extruder order. Holds the
// toolkit lock for its whole run. Entries that are not current add no paths; a copy without its three
// placement values is left out; the pillar entry without a placement builds no pillar.
LayerMergeResult build_bed_layers(const std::vector<ModelEntry*>& entries, const LayerMergeOptions& options,
                                  LayerStack& bed, ExtruderOrderMap& bed_order);
