// The bed rebuild: the sliced entries are merged into the bed's layer stack, and the pause layers (tops of
// the hollow parts) are moved onto the layers they end in.
#include "view/bed_model.h"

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
}

void BedModel::merge_layers(const std::vector<ModelEntry*>& collected) {
    // Until the layer merge exists the bed holds no merged layers.
    (void)collected;
    bed_layers.clear();
}
