// The bed rebuild: the sliced entries are merged into the bed's layer stack, and the pause layers (tops of
// the hollow parts) are moved onto the layers they end in.
#include <algorithm>

#include "printjob/layer_merge.h"
#include "profiles/profile_lists.h"
#include "view/bed_model.h"
#include "view/internal/current_profiles.h"

namespace {

// Extruder slot of a hollow part (it prints nothing; the print pauses after its top).
constexpr uint8_t kVoidSlot = 4;

}  // namespace

void BedModel::rebuild_bed_paths() {
    if (busy() || running_ > 0) {
        // Deferred: a slice or export must not see the bed's layers change under it, and a rebuild asked
        // for while one runs follows it.
        rebuild_pending_ = true;
        return;
    }
    Running running(running_);
    rebuild_now();
}

void BedModel::rebuild_now() {
    rebuild_pending_ = false;
    pause_layer_z.clear();
    std::vector<ModelEntry*> collected;
    for (const auto& entry : entries_) {
        if (entry->copy_count == 0 || entry->layer_paths.empty()) continue;
        collected.push_back(entry.get());
        for (const MeshShell& shell : entry->geometry.shells)
            if (shell.extruder_slot == kVoidSlot) pause_layer_z.insert(float(shell.z_max));
    }
    if (collected.empty()) {
        ToolkitLock toolkit;
        bed_layers.clear();
    } else {
        if (pillar_mode == 1 || pillar_mode == 2) collected.push_back(pillar_entry_.get());
        ViewLock lock(view_mutex);
        merge_layers(collected);
        // Each pause goes after the last layer at or below the hollow part's top; none after the highest
        // layer or below the lowest.
        std::set<float> pauses;
        for (float z : pause_layer_z) {
            auto above = bed_layers.upper_bound(z);
            if (above == bed_layers.end() || above == bed_layers.begin()) continue;
            pauses.insert(std::prev(above)->first);
        }
        pause_layer_z.swap(pauses);
    }
    ++layers_generation;
    if (hooks.update_print_estimates) hooks.update_print_estimates();
    // The view shows the new layers (nothing else draws it again when only the layers changed).
    redraw(true);
}

void BedModel::merge_layers(const std::vector<ModelEntry*>& collected) {
    const SupportProfile& support = current_support_profile();
    LayerMergeOptions options;
    options.support = support;
    for (int k = 0; k < 4; ++k) {
        options.extruder_slots[size_t(k)] = std::clamp(role_extruder[size_t(k)], 0, 3);
        options.materials[size_t(k)] = merge_material(extruder_materials[size_t(k)]);
    }
    options.layer_thickness_mm = layer_thickness;
    options.base_layer_thickness_mm = raft_base_layer;
    options.prime_limit = prime_limit_for_mode(pillar_mode, layer_thickness);
    options.pillar_radius_mm = pillar_radius;
    options.wipe = true;
    options.sequential = print_order == kPrintOrderSequential;
    options.sorted =
        print_order == kPrintOrderSorted || print_order == kPrintOrderSequential || print_order < 0;
    options.ext_order_optimize = current_printer_profile().ext_order_optimize;
    options.raft_gap_mm = support.raft_mode >= 1 ? support.first_Z_gap_mm : 0.0f;
    const LayerMergeResult result = build_bed_layers(collected, options, bed_layers, bed_extruder_order);
    extruder_last_z = result.last_z;
    pillar_position = result.pillar_position;
}
